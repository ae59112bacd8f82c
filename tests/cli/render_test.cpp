// rotbench-cli render and verify as a user runs them: the files they write, the lines and
// statuses they answer a wrong command line with.
#include <png.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "rotation/tuned/band_kernels.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"

namespace {

// ROTBENCH_CLI must expand to something a string can be built from. The same path serves the cli
// helper and the tests that call runProgram themselves to set environment variables.
const std::string kCli = ROTBENCH_CLI;

// Puts the program's path in front of the arguments and runs it. The list is taken by value, so
// the insertion touches only this copy. An empty list is valid and runs the program with no
// arguments, which the last wrong command line relies on.
ProgramResult cli(std::vector<std::string> args)
{
    args.insert(args.begin(), kCli);
    return runProgram(args);
}

// Computes the reference picture inside the test process, to be compared with what the separate
// program wrote. The comparison means something only while both start from the same source
// picture, so no test here names one.
std::vector<Pixel> expected(int algo, int degrees)
{
    // The comma operator drops whatever startup gives back and yields true, so the static's
    // initialisation runs startup once, on the first call, however many references are asked for.
    static const bool started = (startup(nullptr), true);
    (void)started;
    // The result lands in the shared rotatedPixels buffer, so it is copied out before another call
    // can overwrite it.
    runAlgorithm(algo, degrees);
    return std::vector<Pixel>(rotatedPixels, rotatedPixels + kPixels);
}

// The file's rows bottom-up, so that element r * 1024 + c is the picture's row r from the bottom.
std::vector<Pixel> readPngBottomUp(const std::string &path, png_uint_32 *width, png_uint_32 *height)
{
    // libpng's simplified reader expects a zeroed structure with its version set before the first
    // call. If opening fails, the caller's width and height keep their values. The caller starts
    // them at 0, so its size assertions stop the test before the empty vector is compared.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set between the two read calls, because the first one fills in the file's own format and the
    // second converts to the one found here. RGBA has four one-byte components per pixel, so a row
    // 1024 wide has a stride of 4096.
    image.format = PNG_FORMAT_RGBA;
    *width = image.width, *height = image.height;
    // Widening to size_t before multiplying keeps the product from wrapping in 32 bits.
    std::vector<Pixel> pixels(size_t(image.width) * image.height);
    // A negative row stride stores the last file row first.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), -int(image.width) * 4, nullptr)) return {};
    return pixels;
}

TEST(Render, RawOutputIsTheBufferInIndexOrder)
{
    TempDir dir;
    const ProgramResult r = cli({"render", "--algo", "9", "--angle", "37", "--output", dir / "out.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(dir / "out.raw");
    // 1024 * 1024 pixels of 4 bytes make 4194304. This has to be an ASSERT: the comparison below
    // gets a bare pointer without a length, and a short file would let it read past the string.
    ASSERT_EQ(bytes.size(), 4194304u);
    EXPECT_TRUE(testimages::sameImage(reinterpret_cast<const Pixel *>(bytes.data()), expected(9, 37)));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.raw"});   // no temporary left behind
}

TEST(Render, PngOutputIsUpright)
{
    TempDir dir;
    // The algorithm is given by name here and compared with number 1 below, so this also ties the
    // name to its number. Names are matched with their case: 'Simple' is among the refused command
    // lines.
    const ProgramResult r = cli({"render", "--algo", "simple", "--angle", "30", "--output", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    png_uint_32 w = 0, h = 0;
    const std::vector<Pixel> got = readPngBottomUp(dir / "out.png", &w, &h);
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 1024u);
    EXPECT_TRUE(testimages::sameImage(got.data(), expected(1, 30))) << "the file's last row must be output row 0";
}

TEST(Render, SeveralAnglesFillTheFieldInTheGivenOrder)
{
    TempDir dir;
    // The list mixes a single angle with a range whose end is included: 359, then 1 and 2. The
    // field pads to three digits, so angle 2 goes to f-002.raw.
    const ProgramResult r = cli({"render", "--algo", "x", "--angle", "359,1-2", "--output", dir / "f-%03d.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The names are compared in ascending order, not in the order of the angles. The extra
    // parentheses are needed because the preprocessor would otherwise split the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"f-001.raw", "f-002.raw", "f-359.raw"}));
    const std::string bytes = readFile(dir / "f-002.raw");
    ASSERT_EQ(bytes.size(), 4194304u);
    EXPECT_TRUE(testimages::sameImage(reinterpret_cast<const Pixel *>(bytes.data()), expected(10, 2)));
}

// The tuned engine writes the plain engine's files at any thread count, "all" among them, with the
// options in either order and either form.
TEST(Render, TunedEngineWritesThePlainOutputs)
{
    TempDir dir;
    // The last row runs the plain engine with an explicit thread count of 1, which must be
    // accepted. A count of 4 without the tuned engine is refused in the table of wrong command
    // lines.
    const std::vector<std::vector<std::string>> engines = {
        {"--engine", "tuned"},
        {"--threads", "3", "--engine", "tuned"},
        {"--engine=tuned", "--threads=all"},
        {"--engine", "plain", "--threads", "1"},
    };
    for (int algo : {2, 5, 9, 10})
        for (std::size_t e = 0; e < engines.size(); e++) {
            // The name carries the engine row and the angle but not the algorithm: row 1 at 46
            // degrees is e1-46.raw for all four algorithms. Each later algorithm must therefore
            // replace the file, or the comparison would meet the previous one's picture.
            std::vector<std::string> args = {"render", "--algo", std::to_string(algo), "--angle", "0,46,359",
                                             "--output", dir / ("e" + std::to_string(e) + "-%d.raw")};
            args.insert(args.end(), engines[e].begin(), engines[e].end());
            const ProgramResult r = cli(args);
            ASSERT_EQ(r.status, 0) << r.err;
            for (int a : {0, 46, 359}) {
                const std::string bytes = readFile(dir / ("e" + std::to_string(e) + "-" + std::to_string(a) + ".raw"));
                ASSERT_EQ(bytes.size(), 4194304u);
                EXPECT_TRUE(testimages::sameImage(reinterpret_cast<const Pixel *>(bytes.data()), expected(algo, a)))
                    << "algo " << algo << " at " << a << " degrees with " << engines[e][0] << " " << engines[e].back();
            }
        }
}

// ROTBENCH_VECTORS: each path this processor runs renders the plain outputs and is the one the
// bench heading names; a path it lacks, and a value that is no path, stop every command with one
// line and status 2 before anything is written.
TEST(Render, VectorSwitchChoosesThePathOrSaysWhyNot)
{
    TempDir dir;
    for (const KernelSet &set : kernelSets()) {
        SCOPED_TRACE(std::string("ROTBENCH_VECTORS=") + set.value);
        RunOptions options;
        options.env["ROTBENCH_VECTORS"] = set.value;
        const std::string out = dir / (std::string(set.value) + "-%d.raw");
        const ProgramResult r = runProgram(
            {kCli, "render", "--engine", "tuned", "--threads", "3", "--algo", "1", "--angle", "46", "--output", out},
            options);
        // Asked only after the program has run, since a path the processor lacks must still be
        // tried to see it refused.
        if (!set.runsHere()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(std::string("this processor has no ") + set.name), std::string::npos) << r.err;
            // The directory is shared by the whole loop, so this counts on kernelSets() giving the
            // sets this processor lacks before those it runs.
            EXPECT_TRUE(filesIn(dir.path()).empty());
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = readFile(dir / (std::string(set.value) + "-46.raw"));
        ASSERT_EQ(bytes.size(), 4194304u);
        EXPECT_TRUE(testimages::sameImage(reinterpret_cast<const Pixel *>(bytes.data()), expected(1, 46)));
        // The same options carry the environment variable over to bench. The expected text stops
        // at "(available: ", so the list after it is left unchecked.
        const ProgramResult bench = runProgram(
            {kCli, "bench", "--quick", "--algo", "9", "--engine", "tuned", "--no-peers"}, options);
        ASSERT_EQ(bench.status, 0) << bench.err;
        EXPECT_NE(bench.out.find(std::string("tuned engine: ") + set.name + ", forced by ROTBENCH_VECTORS (available: "),
                  std::string::npos)
            << bench.out;
    }
    // An unknown name, a wrong case and a trailing space: the value has to match exactly. The
    // command below does not ask for the tuned engine, so the variable is checked for plain
    // renders too.
    for (const char *value : {"avx1024", "AVX2", "avx2 "}) {
        SCOPED_TRACE(std::string("ROTBENCH_VECTORS='") + value + "'");
        RunOptions options;
        options.env["ROTBENCH_VECTORS"] = value;
        const ProgramResult r = runProgram({kCli, "render", "--algo", "1", "--angle", "46", "--output", dir / "bad.raw"}, options);
        EXPECT_EQ(r.status, 2);
        const std::string said = "rotbench-cli render: ROTBENCH_VECTORS='" + std::string(value) +
                                 "' is not a vector path of this build (";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        // The first newline must be the last character. Empty output would pass this alone, as
        // npos equals 0 - 1 in size_t, so the prefix test above is needed with it.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_FALSE(std::ifstream(dir / "bad.raw").good());
    }
}

TEST(Render, WrongCommandLinesSayWhatIsWrong)
{
    TempDir dir;
    const std::string out = dir / "o.raw";
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    // A dash inside an angle marks a range, so "-5" is reported as angle '' because nothing stands
    // before the dash, just as "1,,2" has an empty middle entry. The text in says needs to be only
    // a part of the first line.
    const Case cases[] = {
        {{"render", "--algo", "11", "--angle", "1", "--output", out}, "unknown algorithm '11'"},
        {{"render", "--algo", "Simple", "--angle", "1", "--output", out}, "unknown algorithm 'Simple'"},
        {{"render", "--algo", "1", "--angle", "360", "--output", out}, "angle '360'"},
        {{"render", "--algo", "1", "--angle", "-5", "--output", out}, "angle ''"},
        {{"render", "--algo", "1", "--angle", "99999999999", "--output", out}, "angle '99999999999'"},
        {{"render", "--algo", "-1", "--angle", "1", "--output", out}, "unknown algorithm '-1'"},
        {{"render", "--algo=", "--angle", "1", "--output", out}, "unknown algorithm ''"},
        {{"render", "--algo", "1", "--angle", "1,,2", "--output", out}, "angle ''"},
        {{"render", "--algo", "1", "--angle", "20-10", "--output", out}, "runs backwards"},
        {{"render", "--algo", "1", "--angle", "1,2", "--output", out}, "several angles need"},
        {{"render", "--algo", "1", "--angle", "1", "--output", dir / "%s.raw"}, "integer field"},
        {{"render", "--algo", "1", "--angle", "1", "--output", dir / "%n.raw"}, "integer field"},
        {{"render", "--algo", "1", "--angle", "1", "--output", dir / "%123d.raw"}, "integer field"},
        {{"render", "--algo", "1", "--angle", "1,2", "--output", dir / "%d-%d.raw"}, "more than one % field"},
        {{"render", "--angle", "1", "--output", out}, "missing --algo"},
        {{"render", "--algo", "1", "--output", out}, "missing --angle"},
        {{"render", "--algo", "1", "--angle", "1"}, "missing --output"},
        {{"render", "--algo", "1", "--angle", "1", "--output"}, "--output needs a value"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--speed", "2"}, "unknown option --speed"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--format", "jpeg"}, "unknown format 'jpeg' (png or raw)"},
        {{"render", "stray"}, "unexpected argument 'stray'"},
        {{"verify", "--fast"}, "unknown option --fast"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "fast"}, "unknown engine 'fast'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine=Tuned"}, "unknown engine 'Tuned'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine"}, "--engine needs a value"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "tuned", "--threads", "0"},
         "thread count '0'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "tuned", "--threads", "1025"},
         "thread count '1025'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "tuned", "--threads", "-2"},
         "thread count '-2'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "tuned", "--threads", "ALL"},
         "thread count 'ALL'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--engine", "tuned", "--threads", "3x"},
         "thread count '3x'"},
        {{"render", "--algo", "1", "--angle", "1", "--output", out, "--threads", "4"}, "--threads needs --engine tuned"},
        {{"verify", "--engine", "both"}, "unknown engine 'both'"},
        {{"verify", "--engine", "tuned", "--threads="}, "thread count ''"},
        {{"rotate"}, "unknown command 'rotate'"},
        {{}, "no command given"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += " " + a;
        SCOPED_TRACE("rotbench-cli" + line);
        const ProgramResult r = cli(c.args);
        EXPECT_EQ(r.status, 2);
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find(c.says), std::string::npos) << r.err;
        // One line with where to read more, never the whole usage that would push it off the screen.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
        // A known command points to its own help; an absent or unknown one points to the general
        // help. The empty test must come first, as args[0] does not exist for the last case.
        const std::string help = c.args.empty() || c.args[0] == "rotate" ? "try 'rotbench-cli --help'"
                                                                          : "try 'rotbench-cli " + c.args[0] + " --help'";
        EXPECT_NE(first.find(help), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Checked once for the whole table, so a failure here does not tell which command line wrote
    // the file.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(Render, UnwritableOutputNamesThePathAndLeavesNothing)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "taken.png").c_str(), 0700), 0);   // a directory where the file would go
    // One path lacks its parent directory, which render must not create, and the other is already
    // a directory. Both end with status 1, where a wrong command line gives 2.
    const struct {
        std::string path;
    } cases[] = {{dir / "missing/out.raw"}, {dir / "taken.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramResult r = cli({"render", "--algo", "1", "--angle", "1", "--output", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"taken.png"});
}

// A failure at one angle keeps the outputs already written, each whole, and leaves no temporary.
TEST(Render, FailureAfterSomeOutputsLeavesOnlyWholeFiles)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "1").c_str(), 0700), 0);   // no directory for angle 2
    // The field sits in the directory part: angle 1 goes to 1/o.raw and succeeds, then angle 2
    // fails because 2/ does not exist.
    const ProgramResult r = cli({"render", "--algo", "1", "--angle", "1,2", "--output", dir / "%d/o.raw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "2/o.raw"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"1"});
    EXPECT_EQ(filesIn(dir / "1"), std::vector<std::string>{"o.raw"});
    EXPECT_EQ(readFile(dir / "1/o.raw").size(), 4194304u);
}

// The longest name a file system takes is written like any other.
TEST(Render, LongestFileNameIsWritten)
{
    TempDir dir;
    // A temporary file named by adding a suffix to the full output name would exceed a 255-byte
    // limit, so this case also restricts how temporaries may be named.
    const std::string name = std::string(251, 'n') + ".raw";   // 255 bytes
    const ProgramResult r = cli({"render", "--algo", "1", "--angle", "1", "--output", dir / name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{name});
}

TEST(Cli, HelpAndVersion)
{
    // The first element spells out its type because the loop cannot deduce one from bare braced
    // lists; the other two then convert to it.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"render", "--help"}, {"verify", "-h"}}) {
        const ProgramResult r = cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage:"), std::string::npos) << args[0];
    }
    const ProgramResult help = cli({"--help"});
    // Every registered algorithm name must appear in the general help, so a newly added one is
    // covered without changing this test.
    for (int i = 0; i < kAlgoCount; i++) EXPECT_NE(help.out.find(algos[i]), std::string::npos) << algos[i];
    const ProgramResult v = cli({"--version"});
    EXPECT_EQ(v.status, 0);
    // Only the prefix is fixed, so the version may change freely.
    EXPECT_EQ(v.out.rfind("rotbench-cli ", 0), 0u) << v.out;
}

}  // namespace
