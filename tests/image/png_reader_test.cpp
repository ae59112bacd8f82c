// The PNG reader and the file side of start-up, over the table of files in png_fixtures.cpp.
#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include "image/buffers.h"
#include "image/png_reader.h"
#include "rotation/startup.h"
#include "tests/support/png_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"

namespace {

int openFds()
{
    DIR *d = opendir("/proc/self/fd");
    int n = 0;
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// What readPNG must leave alone on failure.
struct Outputs {
    unsigned char sentinel = 0;
    unsigned char *data = &sentinel;
    int height = -7, width = -7, rowBytes = -7;
    bool hasAlpha = true;

    void expectUntouched() const
    {
        EXPECT_EQ(data, &sentinel);
        EXPECT_EQ(height, -7);
        EXPECT_EQ(width, -7);
        EXPECT_EQ(rowBytes, -7);
        EXPECT_TRUE(hasAlpha);
    }
};

PngResult readStream(const std::string &path, Outputs &out)
{
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) throw std::runtime_error("cannot open " + path);
    const PngResult result = readPNGStream(fp, true, &out.data, &out.height, &out.width, &out.hasAlpha,
                                           &out.rowBytes);
    std::fclose(fp);
    return result;
}

std::vector<Pixel> testPattern()
{
    allocateBuffers();
    fillTestPattern();
    return std::vector<Pixel>(basePixels, basePixels + kPixels);
}

TEST(ReadPNG, EveryFileOfTheTable)
{
    TempDir dir;
    for (const FileCase &c : fileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir / c.name + ".png", c.bytes);
        const int fds = openFds();
        Outputs out;
        const int result = readPNG(path.c_str(), &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes);
        EXPECT_EQ(openFds(), fds) << "the file was left open";
        if (c.want != PngResult::ok) {
            EXPECT_EQ(result, -1);
            out.expectUntouched();
        } else {
            ASSERT_EQ(result, 0);
            const Picture &p = c.picture;
            const bool alpha = p.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
            EXPECT_EQ(out.width, p.width);
            EXPECT_EQ(out.height, p.height);
            EXPECT_EQ(out.hasAlpha, alpha);
            EXPECT_EQ(out.rowBytes, p.width * (alpha ? 4 : 3));
            const Bytes want = expectedBlock(p);
            if (out.width == p.width && out.height == p.height && out.rowBytes == p.width * (alpha ? 4 : 3)) {
                const auto diff = std::mismatch(want.begin(), want.end(), out.data);
                const size_t at = diff.first - want.begin(), k = alpha ? 4 : 3;
                EXPECT_EQ(at, want.size()) << "first wrong byte: file row " << at / out.rowBytes << ", column "
                                           << at % out.rowBytes / k << ", channel " << at % k;
            }
            delete[] out.data;
        }

        // The core underneath gives the reason, and likewise writes nothing on failure.
        Outputs again;
        EXPECT_EQ(readStream(path, again), c.want);
        if (c.want == PngResult::ok)
            delete[] again.data;
        else
            again.expectUntouched();
    }
}

TEST(ReadPNG, PathsThatAreNotFiles)
{
    TempDir dir;
    const int fds = openFds();
    Outputs out;
    const std::string missing = dir.path() + "/missing.png";
    EXPECT_EQ(readPNG(missing.c_str(), &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes), -1);
    EXPECT_EQ(readPNG(dir.path().c_str(), &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes), -1);
    out.expectUntouched();
    EXPECT_EQ(openFds(), fds);

    // A directory opens for reading; its first read fails, and errno says why.
    std::FILE *fp = std::fopen(dir.path().c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(readPNGStream(fp, true, &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes),
              PngResult::readFailed);
    EXPECT_EQ(errno, EISDIR);
    std::fclose(fp);
    out.expectUntouched();
}

// A FIFO or a device is never read: it could block start-up forever (a FIFO nobody writes) or
// feed it without end. The reader answers at once.
TEST(ReadPNG, SpecialFilesAnswerAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.path() + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fds = openFds();
    for (const std::string &path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        Outputs out;
        auto read = std::async(std::launch::async, [&] {
            return readPNG(path.c_str(), &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes);
        });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "readPNG still waits after 5 s";
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK));   // a writer lets a blocked open go on
        }
        EXPECT_EQ(read.get(), -1);
        EXPECT_EQ(readPNGFile(path.c_str(), true, &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes),
                  PngResult::notRegular);
        out.expectUntouched();
    }
    Outputs out;
    EXPECT_EQ(readPNGFile(dir.path().c_str(), true, &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes),
              PngResult::readFailed);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(openFds(), fds);
}

// The address space capped just above what the process uses, so a large block cannot be had.
void capAddressSpace(unsigned long long headroom)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long kb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) kb = std::stoull(line.substr(7));
    rlimit cap{};
    getrlimit(RLIMIT_AS, &cap);
    cap.rlim_cur = kb * 1024 + headroom;
    setrlimit(RLIMIT_AS, &cap);
}

TEST(ReadPNGDeathTest, FailedAllocationIsMinusOne)
{
#ifdef UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space cap";
#endif
    TempDir dir;
    const std::string path = writeFile(dir / "at-size-limit.png", fileCase("at-size-limit").bytes);
    // The child's status: the core's reason, plus 100 if readPNG did not give -1.
    EXPECT_EXIT(
        {
            capAddressSpace(256ull << 20);   // well below the 1 GiB block
            Outputs out;
            const int viaReadPNG =
                readPNG(path.c_str(), &out.data, &out.height, &out.width, &out.hasAlpha, &out.rowBytes);
            const PngResult reason = readStream(path, out);
            _exit(int(reason) + (viaReadPNG == -1 ? 0 : 100));
        },
        testing::ExitedWithCode(int(PngResult::outOfMemory)), "");
}

TEST(Source, FromEveryFileOfTheTable)
{
    const std::vector<Pixel> pattern = testPattern();
    ASSERT_EQ(pattern[0], 0xFF000000u);
    ASSERT_EQ(pattern[100 * kSide + 200], 0xFF10219Bu);
    TempDir dir;
    // A refused file follows a good one in the table: its source must be the pattern again,
    // not what the good file left.
    for (const FileCase &c : fileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir / c.name + ".png", c.bytes);
        const int fds = openFds();
        prepareSource(path.c_str());
        EXPECT_EQ(openFds(), fds);
        EXPECT_TRUE(testimages::sameImage(basePixels, c.want == PngResult::ok ? expectedSource(c.picture) : pattern));
    }
    prepareSource(nullptr);
    EXPECT_TRUE(testimages::sameImage(basePixels, pattern));
    prepareSource((dir.path() + "/missing.png").c_str());
    EXPECT_TRUE(testimages::sameImage(basePixels, pattern));
}

}  // namespace
