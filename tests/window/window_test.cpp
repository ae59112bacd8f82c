// The window program as a user meets it: started under its own X server, driven by XTest keys
// and mouse, judged by its caption, screenshots and exit status.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/window/harness.h"
#include "image/buffers.h"
#include "image/png_writer.h"
#include "tests/window/reference.h"
#include "rotation/registry.h"
#include "rotation/startup.h"

namespace {

constexpr int kImageX = 2;             // the image's column 0 in the window
constexpr int kImageBottomRow = 1043;  // its row 0, counted from the top of a 1046-row window

// Case tables name their rows, and the name is what test names and messages show.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

bool consistent(const StatusLine &s)
{
    // The frame rate is the step rate over stepsPerDraw, truncated to hundredths.
    return s.valid && s.fps == s.pps / (s.skip + 1);
}

// Polls screenshots (some 7 s at most) for one that differs from before.
bool contentChanges(WindowProgram &p, const Shot &before)
{
    for (int i = 0; i < 100; i++)
        if (p.shot() != before) return true;
    return false;
}

void expectQuitWith(WindowProgram &p, const std::string &key)
{
    p.key(key);
    const std::optional<int> status = p.waitExit();
    ASSERT_TRUE(status) << "still running after " << key;
    EXPECT_EQ(*status, 0) << p.errors();
}

// Selects algo, lets at least one frame of its own output be drawn, then switches painting off
// and returns the frame that stays. The frame drawn right after the key still shows the previous
// step, made by the old algorithm, so the wait goes on to the next change of the rates.
Shot lastFrameOf(WindowProgram &p, int algo)
{
    p.waitRates();
    p.key(algo == 10 ? "x" : std::to_string(algo));
    const std::string first = p.waitCaption([&](const std::string &c) { return parseStatus(c).algo == algo; },
                                            "algo-" + std::to_string(algo));
    p.waitCaption([&](const std::string &c) { return c != first; }, "a newer rate of algo-" + std::to_string(algo));
    p.key("p");
    return p.waitStill();
}

void expectShowsOutput(const Shot &shot, int algo, int originX, int bottomRow)
{
    const Match m = findAngle(shot, algo, originX, bottomRow);
    EXPECT_GE(m.angle, 0) << algos[algo] << " at no angle; closest " << m.closestAngle << " with "
                          << m.mismatches << " differing pixels, first at " << m.firstDiff;
    EXPECT_EQ(strayPixels(shot, originX, bottomRow), 0) << "lit pixels outside the image";
    EXPECT_TRUE(bandHoldsText(shot)) << "no status line above the image";
}

TEST(Start, CaptionThenRates)
{
    WindowProgram p;
    p.waitWindow();
    EXPECT_EQ(p.firstCaption(), "0.00 pps 0.00 fps (skip 0) algo-9(boundary(int, pre, unroll))");
    const StatusLine s = p.waitRates();
    EXPECT_TRUE(consistent(s)) << p.caption();
    EXPECT_EQ(s.skip, 0);
    EXPECT_EQ(s.name, "boundary(int, pre, unroll)");
    expectQuitWith(p, "q");
}

struct SizeCase {
    const char *name;
    std::vector<std::string> args;
    int width, height;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class WindowSize : public testing::TestWithParam<SizeCase> {};

TEST_P(WindowSize, FromCommandLine)
{
    WindowProgram p(GetParam().args);
    p.waitWindow();
    EXPECT_EQ(p.size(), std::make_pair(GetParam().width, GetParam().height));
    expectQuitWith(p, "q");
}

INSTANTIATE_TEST_SUITE_P(Window, WindowSize,
                         testing::Values(SizeCase{"Default", {}, 1028, 1046},
                                         SizeCase{"W800x600", {"-w", "800x600"}, 800, 600},
                                         SizeCase{"W800IsAPath", {"-w", "800"}, 1028, 1046}),
                         caseName<SizeCase>);

TEST(Keys, SelectAlgorithms)
{
    WindowProgram p;
    p.waitWindow();
    const char *keys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"};
    for (int algo = 0; algo < kAlgoCount; algo++) {
        p.key(keys[algo]);
        const StatusLine s = p.waitStatus([&](const StatusLine &st) { return st.algo == algo; },
                                      "algo-" + std::to_string(algo));
        EXPECT_EQ(s.name, algos[algo]);
    }
    // Keypad digits are other keys. Events are handled in order, so once the u shows, the
    // keypad 1 before it has been handled too.
    p.key("5");
    p.waitStatus([](const StatusLine &s) { return s.algo == 5; }, "algo-5");
    p.key("KP_1");
    p.key("u");
    EXPECT_EQ(p.waitStatus([](const StatusLine &s) { return s.skip == 1; }, "skip 1").algo, 5);
    expectQuitWith(p, "Escape");
}

TEST(Keys, SkipNeverBelowZero)
{
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    // Had d gone below one, the u after it would show skip 0 again.
    p.key("d");
    p.key("u");
    StatusLine s = p.waitStatus([](const StatusLine &st) { return st.skip == 1; }, "skip 1");
    EXPECT_TRUE(consistent(s)) << p.caption();
    p.key("u");
    p.key("u");
    s = p.waitStatus([](const StatusLine &st) { return st.skip == 3; }, "skip 3");
    EXPECT_TRUE(consistent(s)) << p.caption();
    p.key("d");
    s = p.waitStatus([](const StatusLine &st) { return st.skip == 2; }, "skip 2");
    EXPECT_TRUE(consistent(s)) << p.caption();
    expectQuitWith(p, "q");
}

TEST(Painting, FreezesAndResumes)
{
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    ASSERT_TRUE(contentChanges(p, p.shot())) << "the image does not turn";

    p.key("p");
    const Shot frozen = p.waitStill();   // neither caption nor content moves while it steps on
    const std::string frozenCaption = p.caption();
    EXPECT_FALSE(blackBelowBand(frozen)) << "the last image should stay";

    p.key("p");
    p.waitCaption([&](const std::string &c) { return c != frozenCaption; }, "new rates after painting resumed");
    EXPECT_TRUE(contentChanges(p, frozen)) << "the image does not turn again";
    expectQuitWith(p, "q");
}

// f asks for one frame with the status line alone, with painting off; asked while painting is
// on, it waits for painting to go off.
class StatusLineAlone : public testing::TestWithParam<bool> {};

TEST_P(StatusLineAlone, OnClearedWindow)
{
    const bool fFirst = GetParam();
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    if (fFirst) {
        p.key("f");
        p.key("p");
    } else {
        p.key("p");
        const Shot frozen = p.waitStill();
        EXPECT_FALSE(blackBelowBand(frozen)) << "painting off alone should keep the image";
        const std::string frozenCaption = p.caption();
        p.key("f");
        p.waitCaption([&](const std::string &c) { return c != frozenCaption; }, "the requested status line");
    }
    // Each key takes a loop step to arrive, so the frame is read once the window has settled;
    // it is the only one: nothing changes after it.
    const Shot still = p.waitStill();
    const std::string shown = p.caption();
    p.waitStill(600);
    EXPECT_EQ(p.caption(), shown);
    EXPECT_TRUE(blackBelowBand(still)) << "the window was not cleared";
    EXPECT_TRUE(bandHoldsText(still)) << "no status line";
    EXPECT_TRUE(consistent(parseStatus(shown))) << shown;
    expectQuitWith(p, "q");
}

INSTANTIATE_TEST_SUITE_P(Keys, StatusLineAlone, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "FThenP" : "PThenF"; });

// Painting off keeps the last frame: one output of the selected algorithm at 1:1, row 0 at the
// bottom, pixel for pixel the library's own at some angle.
class ShownOutput : public testing::TestWithParam<int> {};

TEST_P(ShownOutput, EqualsLibraryOutput)
{
    const int algo = GetParam();
    WindowProgram p;
    p.waitWindow();
    const Shot shot = lastFrameOf(p, algo);
    startup(nullptr);
    expectShowsOutput(shot, algo, kImageX, kImageBottomRow);
    expectQuitWith(p, "q");
}

INSTANTIATE_TEST_SUITE_P(Window, ShownOutput, testing::Range(0, kAlgoCount),
                         [](const testing::TestParamInfo<int> &i) { return "Algo" + std::to_string(i.param); });

TEST(Mouse, DragMovesImage)
{
    constexpr int dx = 37, dy = 23;   // right and down
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    p.drag(dx, dy);
    const Shot shot = lastFrameOf(p, 9);
    startup(nullptr);
    expectShowsOutput(shot, 9, kImageX + dx, kImageBottomRow + dy);
    expectQuitWith(p, "q");
}

struct QuitCase {
    const char *name;
    const char *key;   // null: the window manager's close message
};
void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class Quit : public testing::TestWithParam<QuitCase> {};

TEST_P(Quit, EndsWithStatusZero)
{
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    if (GetParam().key) {
        expectQuitWith(p, GetParam().key);
        return;
    }
    p.closeByWindowManager();
    const std::optional<int> status = p.waitExit();
    ASSERT_TRUE(status) << "still running after the close message";
    EXPECT_EQ(*status, 0) << p.errors();
}

INSTANTIATE_TEST_SUITE_P(Window, Quit,
                         testing::Values(QuitCase{"q", "q"}, QuitCase{"Escape", "Escape"},
                                         QuitCase{"ShiftQ", "shift+q"}, QuitCase{"WindowManager", nullptr}),
                         caseName<QuitCase>);

struct FailureCase {
    const char *name;
    EnvChanges env;          // applied over the program's usual environment
    bool withServer;         // DISPLAY names a running Xvfb
    std::vector<std::string> args;
    const char *message;
    int status;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, MessageAndStatus)
{
    const FailureCase &c = GetParam();
    TempDir dir;
    std::optional<Xvfb> server;
    if (c.withServer) server.emplace(dir);
    EnvChanges env = programEnv(server ? server->display() : "");
    if (!server) env["DISPLAY"] = std::nullopt;
    for (const auto &[k, v] : c.env) env[k] = v;
    std::vector<std::string> argv = {ROTBENCH_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t pid = spawn(argv, env, (dir / "stderr"));
    const std::optional<int> status = waitExit(pid, 20000);
    if (!status) stop(pid);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(readFile((dir / "stderr")), std::string(c.message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Window, StartupFailure,
    testing::Values(FailureCase{"NoDisplay", {}, false, {}, "SDL Initialization failed.", 255},
                    FailureCase{"NoOpenGL", {{"SDL_VIDEODRIVER", "dummy"}}, false, {}, "Window Creation failed.", 254},
                    FailureCase{"NegativeSize", {}, true, {"-w", "-5x-5"}, "Window Creation failed.", 254}),
    caseName<FailureCase>);

// An 8-bit grey PNG: a sound file the program does not take.
void writeGreyPNG(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 16, 16, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(16, 200);
    for (int i = 0; i < 16; i++) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A picture unlike the test pattern: bands of colour by row and column.
void writePicture(const std::string &path)
{
    std::vector<Pixel> pixels(kPixels);
    for (int r = 0; r < kSide; r++)
        for (int c = 0; c < kSide; c++)
            pixels[r * kSide + c] = 0xFF000000u | Pixel(r / 4) << 16 | Pixel((c * 7) & 255) << 8 | Pixel((r + c) & 255);
    std::string error;
    ASSERT_TRUE(writePNG(path.c_str(), pixels.data(), &error)) << error;
}

struct FileCase {
    const char *name;
    void (*make)(const std::string &path);   // null: the file does not exist
    bool usable;                              // shown as itself, else the test pattern
};
void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class ImageFile : public testing::TestWithParam<FileCase> {};

TEST_P(ImageFile, ShownOrTestPattern)
{
    const FileCase &c = GetParam();
    TempDir files;
    const std::string path = (files / "x.png");
    if (c.make) c.make(path);
    WindowProgram p({path});
    p.waitWindow();
    const Shot shot = lastFrameOf(p, 9);
    startup(c.usable ? path.c_str() : nullptr);
    expectShowsOutput(shot, 9, kImageX, kImageBottomRow);
    expectQuitWith(p, "q");
}

INSTANTIATE_TEST_SUITE_P(
    Window, ImageFile,
    testing::Values(FileCase{"Text", [](const std::string &path) { std::ofstream(path) << "not a picture\n"; }, false},
                    FileCase{"Missing", nullptr, false},
                    FileCase{"Empty", [](const std::string &path) { std::ofstream{path}; }, false},
                    FileCase{"Directory", [](const std::string &path) { std::filesystem::create_directory(path); }, false},
                    FileCase{"GreyPNG", writeGreyPNG, false},
                    // Nobody writes it: opening it to read would wait for ever.
                    FileCase{"Fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
                    FileCase{"Picture", writePicture, true}),
    caseName<FileCase>);

// Command lines a user got wrong. Each gives a window of a size showing the test pattern, a
// window, or the failure line with status 254; never an X error, a crash or a hang. A negative
// size is among the start-up failures above, a directory among the image files.
enum class Outcome { testPattern, window, failure, windowOrFailure };

struct BadLineCase {
    const char *name;
    std::vector<std::string> args;
    Outcome outcome;
    int width = 0, height = 0;   // the window's, when one must open
};
void PrintTo(const BadLineCase &c, std::ostream *os) { *os << c.name; }

// Twenty thousand arguments: sizes, unknown options and missing files, ending with a size and a
// path longer than the system takes.
std::vector<std::string> manyArguments()
{
    std::vector<std::string> args;
    for (int i = 0; i < 5000; i++) {
        args.insert(args.end(), {"-w", "640x480", "-q" + std::to_string(i)});
        args.push_back("missing-" + std::to_string(i) + ".png");
    }
    args.insert(args.end(), {"-w", "1100x1050", "/tmp/" + std::string(5000, 'p') + ".png"});
    return args;
}

class BadCommandLine : public testing::TestWithParam<BadLineCase> {};

TEST_P(BadCommandLine, DefinedOutcome)
{
    const BadLineCase &c = GetParam();
    WindowProgram p(c.args);
    if (!p.waitWindowOrExit()) {
        EXPECT_TRUE(c.outcome == Outcome::failure || c.outcome == Outcome::windowOrFailure) << "no window";
        EXPECT_EQ(p.waitExit(0), 254);
        EXPECT_EQ(p.errors(), "Window Creation failed.\n");
        return;
    }
    ASSERT_NE(c.outcome, Outcome::failure) << "a window opened";
    if (c.outcome != Outcome::windowOrFailure) {
        EXPECT_EQ(p.size(), std::make_pair(c.width, c.height));
    }
    if (c.outcome == Outcome::testPattern) {
        const Shot shot = lastFrameOf(p, 9);
        startup(nullptr);
        // Row 0 lies leftTopY = 2 rows above the window's bottom edge.
        expectShowsOutput(shot, 9, kImageX, c.height - 3);
    }
    expectQuitWith(p, "q");
}

// The Xvfb screen is 1280 x 1100: a size of 0 asks SDL for the desktop's, while the viewport
// and the projection keep the 0 they were given, so nothing is drawn in that window.
INSTANTIATE_TEST_SUITE_P(
    Window, BadCommandLine,
    testing::Values(BadLineCase{"HugeSize", {"-w", "100000x100000"}, Outcome::failure},
                    BadLineCase{"SizeOf65536", {"-w", "65536x600"}, Outcome::failure},   // 0 in X's 16 bits
                    // glibc's atoi gives -1 for a number beyond int
                    BadLineCase{"OverflowingSize", {"-w", "99999999999x99999999999"}, Outcome::failure},
                    BadLineCase{"LargestXSize", {"-w", "32767x32767"}, Outcome::windowOrFailure},
                    BadLineCase{"ZeroSize", {"-w", "0x0"}, Outcome::window, 1280, 1100},
                    BadLineCase{"NoNumbers", {"-w", "x"}, Outcome::window, 1280, 1100},
                    BadLineCase{"SizeNotANumber", {"-w", "abc"}, Outcome::testPattern, 1028, 1046},
                    BadLineCase{"DevNull", {"/dev/null"}, Outcome::testPattern, 1028, 1046},
                    BadLineCase{"DevZero", {"/dev/zero"}, Outcome::testPattern, 1028, 1046},
                    BadLineCase{"EmptyArgument", {""}, Outcome::testPattern, 1028, 1046},
                    BadLineCase{"LoneDash", {"-"}, Outcome::testPattern, 1028, 1046},
                    BadLineCase{"ManyArguments", manyArguments(), Outcome::testPattern, 1100, 1050}),
    caseName<BadLineCase>);

}  // namespace
