// The chart as a person sees it: rendered by a real SVG renderer, then read back as pixels.
// The figures are chosen so that every bar, whisker end and the ceiling fall at distinct places.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/chart.h"

namespace {

// Colours match only when all three channels are equal, so pixels blended at an antialiased edge
// count as no colour at all.
struct RGB {
    int r, g, b;
    bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

RGB parseColour(const char *hex)
{
    // The first character is skipped and the rest read as six hex digits: "#102030" gives 16, 32,
    // 48.
    unsigned v = std::strtoul(hex + 1, nullptr, 16);
    return {int(v >> 16), int(v >> 8 & 255), int(v & 255)};
}

// Rows lie top to bottom without padding, three bytes to a pixel; at() does no range check, so
// callers keep x and y inside the picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    RGB at(int x, int y) const
    {
        const unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

bool readPicture(const std::string &path, Picture *pic)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format has to be set between the two libpng calls: the first fills in the size, and
    // PNG_IMAGE_SIZE and the final read both follow the format. A row stride of 0 means tightly
    // packed rows, which is what at() expects.
    image.format = PNG_FORMAT_RGB;
    pic->width = int(image.width), pic->height = int(image.height);
    pic->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pic->rgb.data(), 0, nullptr) != 0;
}

// A run of rows holding a horizontal stretch of one colour at least kMinBar pixels long.
struct Bar {
    // Both top and bottom belong to the bar; left and length come from its longest row.
    int top, bottom, left, length;
};
constexpr int kMinBar = 20;   // longer than a legend swatch, shorter than any bar here

// Takes the longest run of the colour in each row and joins neighbouring rows that have one of
// kMinBar pixels or more. Two bars of one colour are told apart only by a row between them without
// such a run.
std::vector<Bar> findBars(const Picture &pic, RGB colour)
{
    std::vector<Bar> bars;
    bool open = false;
    for (int y = 0; y < pic.height; y++) {
        int best = 0, bestLeft = 0;
        // There is no step in the loop head, because either branch moves x on: by one pixel, or
        // past the whole run.
        for (int x = 0; x < pic.width;) {
            if (!(pic.at(x, y) == colour)) {
                x++;
                continue;
            }
            const int from = x;
            while (x < pic.width && pic.at(x, y) == colour) x++;
            if (x - from > best) best = x - from, bestLeft = from;
        }
        if (best < kMinBar) {
            open = false;
            continue;
        }
        if (!open) bars.push_back({y, y, bestLeft, best});
        // There is a last element here: open is set only after a bar was pushed.
        Bar &b = bars.back();
        b.bottom = y;
        // A whisker drawn over a bar cuts the run short in the rows it covers, so the longest row
        // stands for the bar's true length.
        if (best > b.length) b.length = best, b.left = bestLeft;
        open = true;
    }
    return bars;
}

Row row(RowKind kind, int algo, const char *name, int threads, double median, double min, double max)
{
    return {kind, algo, name, threads, {median, min, max}};
}

// Each test gets a freshly rendered picture, and report stays at hand as the source of the
// expected lengths and positions.
class ChartPicture : public testing::Test {
protected:
    void SetUp() override
    {
        report.machine = {"Test CPU", 2, "Linux"};
        report.build = {"GNU 12", "Release", "-O3", "4.6.0", "0.42.2"};
        report.startupMs = 120;
        report.ceiling = row(RowKind::Ceiling, -1, "memcpy 4 MiB", 1, 1000, 950, 1040);
        // The medians are deliberately unsorted, 200, 600, 400, so a chart that reordered its rows
        // would fail. The tests take their scale from index 1, the longest bar.
        report.results = {
            row(RowKind::Algorithm, 1, "simple", 1, 200, 180, 230),
            row(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", 1, 600, 550, 640),
            row(RowKind::Algorithm, 0, "DC block", 1, 400, 370, 420),
            row(RowKind::Peer, -1, "OpenCV warpAffine, nearest", 1, 300, 280, 320),
            row(RowKind::Peer, -1, "pixman composite SRC, nearest", 1, 100, 95, 110),
        };
        // CTest runs each case as its own process, side by side: every case needs its own files.
        const std::string base = testing::TempDir() + "chart_test_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                                 std::to_string(getpid());
        const std::string svg = base + ".svg", png = base + ".png";
        FILE *fp = std::fopen(svg.c_str(), "w");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test looks
        // at an empty picture.
        ASSERT_NE(fp, nullptr);
        const std::string text = chartSVG(report);
        std::fwrite(text.data(), 1, text.size(), fp);
        // Closing flushes the text to disk before the converter, a separate process, opens the
        // file.
        std::fclose(fp);
        ASSERT_STRNE(RSVG_CONVERT, "RSVG_CONVERT-NOTFOUND") << "rsvg-convert is missing: install librsvg2-bin";
        // The command goes through a shell; the quotes keep a temporary path with spaces in one
        // piece.
        const std::string command = std::string(RSVG_CONVERT) + " -o '" + png + "' '" + svg + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(readPicture(png, &pic)) << png;
        // A failed assertion above returns before this point and leaves the files on disk.
        std::remove(svg.c_str());
        std::remove(png.c_str());
    }

    Report report;
    Picture pic;
};

TEST_F(ChartPicture, BarsInRowOrderColouredByKindWithLengthsInProportion)
{
    const std::vector<Bar> algorithms = findBars(pic, parseColour(kAlgorithmColour));
    const std::vector<Bar> peers = findBars(pic, parseColour(kPeerColour));
    ASSERT_EQ(algorithms.size(), 3u);
    ASSERT_EQ(peers.size(), 2u);
    // Algorithms first, then peers, is also the order of report.results, so one index serves both
    // lists below.
    std::vector<Bar> bars = algorithms;
    bars.insert(bars.end(), peers.begin(), peers.end());
    for (size_t k = 1; k < bars.size(); k++) {
        SCOPED_TRACE(testing::Message() << "bar " << k);
        EXPECT_GT(bars[k].top, bars[k - 1].bottom) << "rows drawn out of order, or peers above algorithms";
        EXPECT_NEAR(bars[k].left, bars[0].left, 1) << "bars do not start on one axis";
    }
    // Pixels per step per second, from the longest bar.
    const double scale = bars[1].length / report.results[1].rates.median;
    // Bar 1 fits by construction, as it set the scale; the others carry the check. Bar 0, for
    // example, must be 200/600, a third, of its length.
    for (size_t k = 0; k < bars.size(); k++)
        EXPECT_NEAR(bars[k].length, report.results[k].rates.median * scale, 2) << report.results[k].name;
}

TEST_F(ChartPicture, WhiskersSpanMinimumToMaximum)
{
    const RGB whisker = parseColour(kWhiskerColour);
    std::vector<Bar> bars = findBars(pic, parseColour(kAlgorithmColour));
    const std::vector<Bar> peers = findBars(pic, parseColour(kPeerColour));
    bars.insert(bars.end(), peers.begin(), peers.end());
    ASSERT_EQ(bars.size(), report.results.size());
    const double scale = bars[1].length / report.results[1].rates.median;
    for (size_t k = 0; k < bars.size(); k++) {
        SCOPED_TRACE(report.results[k].name);
        // Both start outside any real column, so the first match replaces them and hi stays -1
        // when no whisker pixel is found.
        int lo = pic.width, hi = -1;
        // Only the bar's own rows are searched, which keeps the whisker sample in the legend and
        // the whiskers of other rows out.
        for (int y = bars[k].top; y <= bars[k].bottom; y++)
            for (int x = 0; x < pic.width; x++)
                if (pic.at(x, y) == whisker) lo = std::min(lo, x), hi = std::max(hi, x);
        ASSERT_GE(hi, 0) << "no whisker";
        // A 2-pixel stroke centred on the value: its exact-colour pixels lie within a pixel of it.
        EXPECT_NEAR(lo, bars[k].left + report.results[k].rates.min * scale, 2);
        EXPECT_NEAR(hi, bars[k].left + report.results[k].rates.max * scale, 2);
    }
}

TEST_F(ChartPicture, CeilingLineCrossesEveryRowAtTheCeilingMedian)
{
    const RGB ceiling = parseColour(kCeilingColour);
    const std::vector<Bar> algorithms = findBars(pic, parseColour(kAlgorithmColour));
    const std::vector<Bar> peers = findBars(pic, parseColour(kPeerColour));
    ASSERT_FALSE(algorithms.empty());
    ASSERT_FALSE(peers.empty());
    // The line is located by its colour alone, as the column holding the most ceiling pixels; only
    // then is its place compared with the expected one.
    int column = -1, most = 0;
    for (int x = 0; x < pic.width; x++) {
        int n = 0;
        for (int y = 0; y < pic.height; y++) n += pic.at(x, y) == ceiling;
        if (n > most) most = n, column = x;
    }
    const double scale = algorithms[1].length / report.results[1].rates.median;
    // With medians of 1000 and 600, the line belongs at 1000/600 of the longest bar's length, to
    // the right of every bar.
    EXPECT_NEAR(column, algorithms[0].left + report.ceiling.rates.median * scale, 2);
    // Dashed 6 on, 4 off: well over half of the span from the first bar to the last is drawn.
    int drawn = 0;
    for (int y = algorithms.front().top; y <= peers.back().bottom; y++) drawn += pic.at(column, y) == ceiling;
    // Six of every ten pixels drawn is 60%, which leaves a margin over the half asked for,
    // wherever in the dash pattern the span begins.
    EXPECT_GT(drawn, (peers.back().bottom - algorithms.front().top) / 2);
}

TEST_F(ChartPicture, LegendShowsBothKindsAboveTheBars)
{
    const int firstBar = findBars(pic, parseColour(kAlgorithmColour)).front().top;
    for (const char *hex : {kAlgorithmColour, kPeerColour, kCeilingColour, kWhiskerColour}) {
        SCOPED_TRACE(hex);
        int n = 0;
        // Stopping at the top of the first bar leaves out the bars themselves, which would
        // otherwise supply the two bar colours.
        for (int y = 0; y < firstBar; y++)
            for (int x = 0; x < pic.width; x++) n += pic.at(x, y) == parseColour(hex);
        EXPECT_GT(n, 20) << "no legend sample above the bars";
    }
}

}  // namespace
