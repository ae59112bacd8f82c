// The companion's --image: the built rotbench-cli run on files of the table in png_fixtures.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/buffers.h"
#include "tests/support/png_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"

namespace {

// A refusal is at once, and one that waits on a FIFO must not hang the test: a minute, unless the
// caller knows the run is long.
ProgramResult runCli(const std::vector<std::string> &args, unsigned long long addressSpace = 0,
                     int timeoutMs = 60000)
{
    std::vector<std::string> argv = {ROTBENCH_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.addressSpace = addressSpace;
    options.timeoutMs = timeoutMs;
    return runProgram(argv, options);
}

// Runs render and verify on image; each must refuse it with exactly the one line, status 1,
// and leave nothing in the output directory.
void expectRefused(const TempDir &dir, const std::string &image, const std::string &message)
{
    SCOPED_TRACE(image);
    const std::string outDir = dir.path() + "/out";
    std::filesystem::create_directory(outDir);
    const std::vector<std::vector<std::string>> commands = {
        {"render", "--algo", "9", "--angle", "0-2", "--output", outDir + "/frame-%d.png", "--image", image},
        {"verify", "--image", image},
    };
    for (const auto &args : commands) {
        // A refusal comes before start-up; one that waits on a FIFO must not hang the test.
        const ProgramResult run = runCli(args, 0, 60000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "rotbench-cli " + args[0] + ": " + image + ": " + message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(filesIn(outDir), std::vector<std::string>());
    }
}

TEST(CliImage, RefusedFilesAreErrors)
{
    struct Refusal {
        const char *fileCase, *message;
    };
    const Refusal refusals[] = {
        {"text", "not a PNG file"},
        {"empty", "not a PNG file"},
        {"short-signature", "not a PNG file"},
        {"rgb-16bit", "16-bit samples; only 8-bit RGB or RGBA is read (to convert it: convert IN.png -depth 8 PNG32:OUT.png)"},
        {"rgba-16bit", "16-bit samples; only 8-bit RGB or RGBA is read (to convert it: convert IN.png -depth 8 PNG32:OUT.png)"},
        {"grey", "grey or palette colours; only RGB or RGBA is read (to convert it: convert IN.png -depth 8 PNG32:OUT.png)"},
        {"grey-alpha", "grey or palette colours; only RGB or RGBA is read (to convert it: convert IN.png -depth 8 PNG32:OUT.png)"},
        {"palette", "grey or palette colours; only RGB or RGBA is read (to convert it: convert IN.png -depth 8 PNG32:OUT.png)"},
        {"signature-only", "damaged or truncated"},
        {"truncated", "damaged or truncated"},
        {"crc-error", "damaged or truncated"},
        {"bad-deflate", "damaged or truncated"},
        {"missing-iend", "damaged or truncated"},
        {"at-size-limit", "damaged or truncated"},
        {"huge-header", "picture too large"},
        {"over-size-limit", "picture too large"},
    };
    TempDir dir;
    for (const Refusal &r : refusals)
        expectRefused(dir, writeFile(dir / std::string(r.fileCase) + ".png", fileCase(r.fileCase).bytes), r.message);
    expectRefused(dir, dir.path() + "/missing.png", "cannot open: No such file or directory");
    expectRefused(dir, dir.path(), "cannot open: Is a directory");
    // Opening a FIFO to read waits for a writer, and a device may never end: neither is read.
    const std::string fifo = dir / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    expectRefused(dir, fifo, "not a regular file");
    expectRefused(dir, "/dev/zero", "not a regular file");
}

// The conversion the refusal suggests gives a file the companion takes: run as written there.
TEST(CliImage, SuggestedConversionMakesAUsableFile)
{
    if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    for (const char *refused : {"rgb-16bit", "palette", "grey-alpha"}) {
        SCOPED_TRACE(refused);
        const std::string in = writeFile(dir / std::string(refused) + ".png", fileCase(refused).bytes);
        const std::string out = dir / std::string(refused) + "-rgba.png";
        const ProgramResult convert = runProgram({"/usr/bin/convert", in, "-depth", "8", "PNG32:" + out});
        ASSERT_EQ(convert.status, 0) << convert.err;
        const ProgramResult run = runCli({"render", "--algo", "1", "--angle", "0", "--output", dir / "o.raw", "--image", out});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliImage, OutOfMemoryIsAnError)
{
#ifdef UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space cap";
#endif
    TempDir dir;
    const std::string image = writeFile(dir / "at-size-limit.png", fileCase("at-size-limit").bytes);
    const ProgramResult run = runCli({"verify", "--image", image}, 512ull << 20);   // the block needs 1 GiB
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rotbench-cli verify: " + image + ": not enough memory to read it\n");
}

// At 0 degrees simple reproduces the source, so the output is the converted file.
TEST(CliImage, RenderUsesTheFile)
{
    TempDir dir;
    for (const char *name : {"rgba-300x200", "rgb-2000x1500"}) {
        SCOPED_TRACE(name);
        const FileCase &c = fileCase(name);
        const std::string image = writeFile(dir / std::string(name) + ".png", c.bytes);
        const std::string output = dir.path() + "/out.raw";
        const ProgramResult run = runCli({"render", "--algo", "1", "--angle", "0", "--output", output, "--image", image});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::string raw = readFile(output);
        ASSERT_EQ(raw.size(), sizeof(Pixel) * kPixels);
        EXPECT_TRUE(testimages::sameImage(reinterpret_cast<const Pixel *>(raw.data()), expectedSource(c.picture)));
    }
}

}  // namespace
