// How the companion writes its files, and what it echoes, probed as an attacker and as an unlucky
// user would: links planted at the temporary's name, devices and FIFOs as outputs, modes, links,
// signals and file-size limits in the middle of a run, escape sequences in names and arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/bench/export/report_formats.h"
#include "cli/text.h"
#include "image/png_writer.h"
#include "tests/support/run_program.h"

namespace {

const std::string kCli = ROTBENCH_CLI;
const char kHidden[] = ".rotbench-cli";   // the temporaries' common start

ProgramResult cli(std::vector<std::string> args, const RunOptions &options = {})
{
    args.insert(args.begin(), kCli);
    return runProgram(args, options);
}

std::vector<std::string> render(const std::string &output, const std::string &angles = "7")
{
    return {"render", "--algo", "1", "--angle", angles, "--output", output};
}

std::vector<std::string> hiddenIn(const std::string &dir)
{
    std::vector<std::string> hidden;
    for (const std::string &name : filesIn(dir))
        if (name.rfind(kHidden, 0) == 0) hidden.push_back(name);
    return hidden;
}

// Two files' bytes: equal, or where they first part ("first difference at byte 1234: got 0x00,
// want 0x7f; sizes 4194304 and 4194304"), since two 4 MiB strings printed whole help no one.
testing::AssertionResult sameBytes(const std::string &got, const std::string &want)
{
    if (got == want) return testing::AssertionSuccess();
    size_t k = 0;
    while (k < got.size() && k < want.size() && got[k] == want[k]) k++;
    char where[160];
    if (k < got.size() && k < want.size())
        std::snprintf(where, sizeof where, "first difference at byte %zu: got 0x%02x, want 0x%02x", k,
                      unsigned(got[k]) & 0xff, unsigned(want[k]) & 0xff);
    else
        std::snprintf(where, sizeof where, "equal up to byte %zu, where the shorter ends", k);
    return testing::AssertionFailure() << where << "; sizes " << got.size() << " and " << want.size();
}

TEST(SameBytes, NamesTheFirstDifferingByte)
{
    EXPECT_TRUE(sameBytes("abc", "abc"));
    EXPECT_EQ(std::string(sameBytes("abXd", "abcd").message()),
              "first difference at byte 2: got 0x58, want 0x63; sizes 4 and 4");
    EXPECT_EQ(std::string(sameBytes("ab", "abc").message()), "equal up to byte 2, where the shorter ends; sizes 2 and 3");
}

// The output the program writes to a regular file: what every other destination must receive.
std::string reference(const TempDir &dir, const std::string &name, const std::string &angle = "7")
{
    const ProgramResult r = cli(render(dir / name, angle));
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(dir / name);
}

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

void writeText(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// A link planted under the name the temporary would take, made between the program's start and
// its first file, must neither be followed nor be moved onto the output.
TEST(Output, PlantedLinkAtTheTemporaryNameIsNotFollowed)
{
    TempDir dir;
    const std::string victim = dir / "victim";
    writeText(victim, "precious\n", 0644);
    std::string planted;
    RunOptions options;
    options.started = [&](pid_t pid) {
        planted = std::string(kHidden) + "-" + std::to_string(pid) + ".part";
        ASSERT_EQ(symlink(victim.c_str(), (dir / planted).c_str()), 0);
    };
    const ProgramResult r = cli(render(dir / "out.raw"), options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_TRUE(S_ISREG(modeOf(dir / "out.raw")));
    EXPECT_EQ(readFile(dir / "out.raw").size(), 4194304u);
    EXPECT_TRUE(S_ISLNK(modeOf(dir / planted))) << "the planted link is left as it was";
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{planted, "out.raw", "victim"}));
}

// Under strace: the temporary is opened with O_CREAT | O_EXCL, and two runs use different names.
TEST(Output, TemporaryIsCreatedExclusivelyUnderAFreshName)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
    TempDir dir, logs;
    std::vector<std::string> names;
    for (int run = 0; run < 2; run++) {
        const std::string log = logs / std::to_string(run);
        std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log, kCli};
        for (const std::string &a : render(dir / "out.raw")) args.push_back(a);
        RunOptions options;
        const char *asan = std::getenv("ASAN_OPTIONS");   // the leak checker cannot run under ptrace
        options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
        const ProgramResult r = runProgram(args, options);
        const std::string trace = readFile(log);
        if (r.status != 0 && trace.empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const std::regex open("open(at)?\\(.*\"" + dir.path() + "/(\\.rotbench-cli[^\"]*)\", ([A-Z_|]+)");
        int opens = 0;
        for (auto m = std::sregex_iterator(trace.begin(), trace.end(), open); m != std::sregex_iterator(); ++m) {
            opens++;
            names.push_back((*m)[2]);
            const std::string flags = (*m)[3];
            EXPECT_NE(flags.find("O_CREAT"), std::string::npos) << flags;
            EXPECT_NE(flags.find("O_EXCL"), std::string::npos) << flags;
        }
        EXPECT_EQ(opens, 1) << trace;
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]) << "a name another user could predict";
    EXPECT_EQ(hiddenIn(dir.path()), std::vector<std::string>());
}

// Reads the FIFO at path while run() writes it, until the writer closes it; opened first, without
// waiting, so that the writer's open finds a reader. Gives up a second after run() ends with
// nothing read, as when the program never opened the FIFO.
std::string readFifoDuring(const std::string &path, const std::function<void()> &run)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        run();
        finished = true;
    });
    std::string got;
    auto idleSince = std::chrono::steady_clock::now();
    const auto deadline = idleSince + std::chrono::seconds(60);
    char buffer[65536];
    while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, size_t(n));
            continue;
        }
        if (n == 0 && !got.empty()) break;   // the writer closed it
        if (!finished) idleSince = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.join();
    if (fd >= 0) close(fd);
    return got;
}

// A memory device ("null" is minor 3, "full" minor 7): a node of the test's own when it may make
// one (as root), so that a writer that replaces devices harms only the test, else the system's.
std::string memoryDevice(const TempDir &dir, const char *name, unsigned minor)
{
    const std::string own = dir / name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
        const int fd = open(own.c_str(), O_WRONLY);   // a file system mounted nodev refuses it
        if (fd >= 0) return close(fd), own;
        unlink(own.c_str());
    }
    return std::string("/dev/") + name;
}

TEST(Output, SpecialFilesAreWrittenInPlace)
{
    TempDir dir;
    const std::string want = reference(dir, "ref.raw");

    const std::string device = memoryDevice(dir, "null", 3);
    SCOPED_TRACE(device);
    const ProgramResult toDevice = cli(render(device));
    EXPECT_EQ(toDevice.status, 0) << toDevice.err;
    EXPECT_TRUE(S_ISCHR(modeOf(device))) << "the device was replaced";

    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProgramResult toFifo;
    const std::string got = readFifoDuring(fifo, [&] { toFifo = cli(render(fifo)); });
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_TRUE(sameBytes(got, want)) << "read from the FIFO";
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo))) << "the FIFO was replaced";
    EXPECT_EQ(hiddenIn(dir.path()), std::vector<std::string>());
    if (device == "/dev/null") {
        EXPECT_EQ(hiddenIn("/dev"), std::vector<std::string>());
    }
}

// "-" is standard output: raw unless --format png, each the same bytes a file gets.
TEST(Output, DashIsStandardOutput)
{
    TempDir dir;
    const std::string raw = reference(dir, "ref.raw");
    const std::string png = reference(dir, "ref.png");
    struct Case {
        std::vector<std::string> extra;
        const std::string &want;
    };
    const Case cases[] = {{{}, raw}, {{"--format", "raw"}, raw}, {{"--format", "png"}, png}};
    for (const Case &c : cases) {
        std::string command = "{ " + kCli;
        for (const std::string &a : render("-")) command += " " + a;
        for (const std::string &a : c.extra) command += " " + a;
        command += "; echo $? >" + dir / "status" + "; } | cat >" + dir / "piped";
        SCOPED_TRACE(command);
        const ProgramResult r = runProgram({"/bin/sh", "-c", command});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(dir / "status"), "0\n");
        EXPECT_TRUE(sameBytes(readFile(dir / "piped"), c.want));
    }
    // --format decides whatever the name says.
    const ProgramResult r = cli({"render", "--algo", "1", "--angle", "7", "--format", "raw", "--output", dir / "named.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(readFile(dir / "named.png"), raw));
}

// Pixels never go to a terminal, whose escape sequences they would be read as.
TEST(Output, PixelsAreNotWrittenToATerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const std::string terminal = ptsname(master);
    const ProgramResult r = cli(render(terminal));
    close(master);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rotbench-cli render: cannot write " + terminal + ": pixels are not written to a terminal\n");
}

TEST(Output, ReplacedFileKeepsItsModeNewFileFollowsTheUmask)
{
    struct Case {
        int existing;   // the file's mode before, -1 for no file
        int umask;
        mode_t want;
    };
    const Case cases[] = {{0600, 022, 0600}, {0640, 077, 0640}, {0604, 0, 0604},
                          {-1, 022, 0644}, {-1, 077, 0600}, {-1, 0, 0666}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "existing " << std::oct << c.existing << ", umask " << c.umask);
        TempDir dir;
        const std::string out = dir / "out.raw";
        if (c.existing >= 0) writeText(out, "old", mode_t(c.existing));
        RunOptions options;
        options.umask = c.umask;
        const ProgramResult r = cli(render(out), options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(modeOf(out) & 07777, c.want) << std::oct << (modeOf(out) & 07777);
        EXPECT_EQ(readFile(out).size(), 4194304u);
    }
}

// Run as root, a file that belongs to another user stays theirs when it is replaced.
TEST(Output, ReplacedFileKeepsItsOwner)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    TempDir dir;
    const std::string out = dir / "theirs.raw";
    writeText(out, "old", 0640);
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    const ProgramResult r = cli(render(out));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// What held before the writer changed: a full disk is one line and status 1; runs writing one
// name at once leave one of their outputs whole; an output may be the image it was made from.
TEST(Output, FullDiskRacesAndOutputOverInput)
{
    TempDir devices, dir;
    const std::string device = memoryDevice(devices, "full", 7);
    const ProgramResult full = cli(render(device));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "rotbench-cli render: cannot write " + device + ": No space left on device\n");

    std::vector<std::string> wants;
    for (int a = 0; a < 4; a++) wants.push_back(reference(dir, "ref" + std::to_string(a) + ".raw", std::to_string(7 + a)));
    for (int a = 0; a < 4; a++) unlink((dir / ("ref" + std::to_string(a) + ".raw")).c_str());
    std::vector<std::thread> runs;
    std::vector<ProgramResult> results(4);
    for (int a = 0; a < 4; a++)
        runs.emplace_back([&, a] { results[a] = cli(render(dir / "shared.raw", std::to_string(7 + a))); });
    for (std::thread &t : runs) t.join();
    for (const ProgramResult &r : results) EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"shared.raw"});
    const std::string shared = readFile(dir / "shared.raw");
    EXPECT_NE(std::find(wants.begin(), wants.end(), shared), wants.end()) << "a mixture of outputs";

    const std::string image = dir / "shared.png";
    ASSERT_EQ(cli(render(image)).status, 0);
    const ProgramResult over = cli({"render", "--algo", "1", "--angle", "0", "--image", image, "--output", image});
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_TRUE(sameBytes(readFile(image), reference(dir, "again.png"))) << "simple at 0 degrees reproduces its source";
}

// A symbolic link to a regular file, however long the chain: the final target is replaced, in
// its own directory; the links stay. A link to a name that does not exist yet creates it.
TEST(Output, LinkTargetIsReplacedAndTheLinkKept)
{
    TempDir dir;
    const std::string want = reference(dir, "ref.raw");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    writeText(dir / "sub/target.raw", "old", 0600);
    ASSERT_EQ(symlink("sub/target.raw", (dir / "link.raw").c_str()), 0);
    ASSERT_EQ(symlink((dir / "link.raw").c_str(), (dir / "chain.raw").c_str()), 0);
    ASSERT_EQ(symlink("sub/new.raw", (dir / "dangling.raw").c_str()), 0);
    for (const char *link : {"link.raw", "chain.raw", "dangling.raw"}) {
        SCOPED_TRACE(link);
        const ProgramResult r = cli(render(dir / link));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(S_ISLNK(modeOf(dir / link)));
    }
    EXPECT_TRUE(sameBytes(readFile(dir / "sub/target.raw"), want));
    EXPECT_EQ(modeOf(dir / "sub/target.raw") & 0777, 0600u);
    EXPECT_TRUE(sameBytes(readFile(dir / "sub/new.raw"), want));
    EXPECT_EQ(filesIn(dir / "sub"), (std::vector<std::string>{"new.raw", "target.raw"}));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"chain.raw", "dangling.raw", "link.raw", "ref.raw", "sub"}));
}

bool wholePng(const std::string &bytes)
{
    static const std::string trailer("IEND\xae\x42\x60\x82", 8);
    return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
           bytes.compare(bytes.size() - trailer.size(), trailer.size(), trailer) == 0;
}

// A signal while a temporary is being written: the temporary goes, the outputs finished before
// stay whole, and the program ends by the signal.
TEST(Output, SignalMidRenderLeavesNoTemporary)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        bool sent = false;
        RunOptions options;
        options.whileRunning = [&](pid_t pid) {
            if (!sent && !hiddenIn(dir.path()).empty()) sent = kill(pid, sig) == 0;
        };
        const ProgramResult r = cli({"render", "--algo", "1", "--angle", "0-359", "--output", dir / "f-%03d.png"}, options);
        ASSERT_TRUE(sent) << "no temporary seen: " << r.err;
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(hiddenIn(dir.path()), std::vector<std::string>());
        for (const std::string &name : filesIn(dir.path())) EXPECT_TRUE(wholePng(readFile(dir / name))) << name;
    }
}

// A stop signal while a frame waits for its FIFO's reader, after one frame was written: render
// ends with the signal's status and says how far it got, the frame written whole.
TEST(Output, SignalWhileAFrameWaitsForItsReaderEndsTheRender)
{
    for (const int sig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "f-000.raw").c_str(), 0600), 0);
        bool sent = false;
        RunOptions options;
        options.timeoutMs = 30000;
        options.whileRunning = [&](pid_t pid) {
            if (sent) return;
            // Blocked in the open of the FIFO, as the shell's > would be.
            const std::string wchan = readFile("/proc/" + std::to_string(pid) + "/wchan");
            if (wchan == "wait_for_partner" || wchan == "fifo_open") sent = kill(pid, sig) == 0;
        };
        const ProgramResult r = cli({"render", "--algo", "1", "--angle", "1,0", "--output", dir / "f-%03d.raw"}, options);
        ASSERT_TRUE(sent) << "render never waited for the FIFO's reader: " << r.err;
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(r.err, "rotbench-cli render: interrupted by SIG" + std::string(sigabbrev_np(sig)) + " after 1 of 2 frames\n");
        EXPECT_EQ(readFile(dir / "f-001.raw").size(), size_t(4 << 20));
        EXPECT_EQ(hiddenIn(dir.path()), std::vector<std::string>());
    }
}

// ulimit -f: a write beyond the limit is an ordinary failure, said in one line, with no temporary
// left; the outputs written before it stay.
TEST(Output, FileSizeLimitIsAnError)
{
    struct Case {
        const char *name;
        unsigned long long limit;
    };
    for (const Case &c : {Case{"out.raw", 1 << 20}, Case{"out.png", 16 << 10}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options;
        options.fileSize = c.limit;
        const ProgramResult r = cli(render(dir / c.name), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rotbench-cli render: cannot write " + dir / c.name + ": File too large\n");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>());
    }
}

// The bench finds an output it could not write before it starts: at once, not after minutes.
TEST(Output, BenchChecksItsOutputsBeforeItRuns)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "taken").c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> args;
        std::string path, why;
    };
    const Case cases[] = {
        {{"--output", dir / "nodir/x"}, dir / "nodir/x", "No such file or directory"},
        {{"--chart", dir / "nodir/c.svg"}, dir / "nodir/c.svg", "No such file or directory"},
        {{"--output", dir / "taken"}, dir / "taken", "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> args = {"bench"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.timeoutMs = 30000;   // a full bench takes minutes
        const ProgramResult r = cli(args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rotbench-cli bench: cannot write " + c.path + ": " + c.why + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// Outside text carrying escape sequences, controls or invalid UTF-8 reaches stderr only in its
// visible form: no retitled or cleared terminal, no forged second line.
TEST(Output, EscapesInNamesAndArgumentsAreShownVisibly)
{
    TempDir dir;
    const std::string esc = "\x1b]0;owned\x07\x1b[2J\x9b\xff";
    const std::string out = dir / "o.raw";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--image", dir / ("pic" + esc + ".png")}, 1},
        {{"render", "--algo", esc, "--angle", "1", "--output", out}, 2},
        {{"render", "--algo", "1", "--angle", esc, "--output", out}, 2},
        {{"render", "--algo", "1", "--angle", "1", "--output", dir / ("no\nrotbench-cli render: forged" + esc + "/o.raw")}, 1},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--" + esc, "1"}, 2},
        {{"render", esc}, 2},
        {{"verify", "--image", dir / esc}, 1},
        {{"bench", "--algo", "1," + esc}, 2},
        {{"bench", "--chart", dir / (esc + "/c.svg")}, 1},
        {{esc}, 2},
    };
    for (const Case &c : cases) {
        const ProgramResult r = cli(c.args);
        SCOPED_TRACE(visible(c.args.back()));
        EXPECT_EQ(r.status, c.status);
        for (unsigned char ch : r.err)
            if ((ch < 0x20 && ch != '\n') || ch >= 0x7f) {
                ADD_FAILURE() << "raw byte " << int(ch) << " in: " << visible(r.err);
                break;
            }
        EXPECT_NE(r.err.find("\\x1b]0;owned\\x07\\x1b[2J\\x9b\\xff"), std::string::npos) << visible(r.err);
        if (c.status == 1) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << visible(r.err);
        }
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>());
    }
}

// The bench's source heading names the image file visibly.
TEST(Output, BenchSourceHeadingIsVisible)
{
    TempDir dir;
    const std::string image = dir / "pic\x1b[31m.png";
    std::vector<Pixel> pixels(kPixels, 0xff336699u);
    std::string error;
    ASSERT_TRUE(writePNG(image.c_str(), pixels.data(), &error)) << error;
    const ProgramResult r = cli({"bench", "--quick", "--no-peers", "--algo", "1", "--image", image});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nsource     " + dir.path() + "/pic\\x1b[31m.png (1024 x 1024)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(Visible, ControlsAndInvalidUtf8AreShownUnambiguously)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"frame-001.png", "frame-001.png"},
        {"dir/sp ace", "dir/sp ace"},
        {"back\\slash", "back\\\\slash"},
        {"\\x1b", "\\\\x1b"},   // the text itself, told apart from an escape
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},   // é, €, an emoji
        {"\xc2\x9b" "31m", "\\u009b31m"},                        // C1 CSI
        {"abc\xe2\x80\xaegnp.exe", "abc\\u202egnp.exe"},         // right-to-left override
        {"line\xe2\x80\xa8two", "line\\u2028two"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},            // beyond U+10FFFF
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"\x80z", "\\x80z"},
    };
    for (const auto &c : cases) EXPECT_EQ(visible(c.in), c.out) << c.out;
}

// JSON strings escape what JSON must (and the controls a terminal would act on) and never carry
// invalid UTF-8; the text forms show the source visibly.
TEST(Visible, ReportsEscapeOutsideText)
{
    Report report;
    report.machine.cpu = "cpu\x1b[31m\"q\"\\\n\xff\xc2\x9b";
    report.run.sourcePath = "pic\x1b]0;t\x07.png";
    report.results = {{RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, {1, 1, 1, 0}, {}}};
    const std::string json = formatReport(report, Format::Json);
    EXPECT_NE(json.find("\"cpu\": \"cpu\\u001b[31m\\\"q\\\"\\\\\\u000a\\ufffd\\u009b\""), std::string::npos) << json;
    for (unsigned char ch : json) EXPECT_TRUE(ch >= 0x20 ? ch < 0x7f : ch == '\n') << int(ch);
    // Markdown escapes its own marks besides: its backslashes and the bracket.
    for (const auto &[f, shown] : {std::pair{Format::Table, "pic\\x1b]0;t\\x07.png"},
                                   std::pair{Format::Markdown, "pic\\\\x1b\\]0;t\\\\x07.png"}}) {
        const std::string text = formatReport(report, f);
        EXPECT_NE(text.find(shown), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
    }
}

}  // namespace
