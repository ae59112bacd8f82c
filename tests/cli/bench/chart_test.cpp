// The chart as a person sees it: rendered by a real SVG renderer, then read back as pixels.
// The figures are chosen so that every bar, whisker end and the ceiling fall at distinct places.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/bench/export/chart.h"

namespace {

struct RGB {
    int r, g, b;
    bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

RGB parseColour(const char *hex)
{
    unsigned v = std::strtoul(hex + 1, nullptr, 16);
    return {int(v >> 16), int(v >> 8 & 255), int(v & 255)};
}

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
    image.format = PNG_FORMAT_RGB;
    pic->width = int(image.width), pic->height = int(image.height);
    pic->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pic->rgb.data(), 0, nullptr) != 0;
}

// A run of rows holding a horizontal stretch of one colour at least kMinBar pixels long.
struct Bar {
    int top, bottom, left, length;
};
constexpr int kMinBar = 20;   // longer than a legend swatch, shorter than any bar here

std::vector<Bar> findBars(const Picture &pic, RGB colour)
{
    std::vector<Bar> bars;
    bool open = false;
    for (int y = 0; y < pic.height; y++) {
        int best = 0, bestLeft = 0;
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
        Bar &b = bars.back();
        b.bottom = y;
        if (best > b.length) b.length = best, b.left = bestLeft;
        open = true;
    }
    return bars;
}

Row row(RowKind kind, int algo, const char *name, std::optional<Engine> engine, int threads, double median, double min,
        double max)
{
    return {kind, algo, name, engine, threads, {median, min, max, 0}, {}};
}

// Writes svg, renders it with rsvg-convert, reads the pixels back; every case its own files,
// as CTest runs the cases side by side.
void render(const std::string &svg, Picture *pic)
{
    const std::string base = testing::TempDir() + "chart_test_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(getpid());
    const std::string svgPath = base + ".svg", pngPath = base + ".png";
    FILE *fp = std::fopen(svgPath.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fwrite(svg.data(), 1, svg.size(), fp);
    std::fclose(fp);
    ASSERT_STRNE(RSVG_CONVERT, "RSVG_CONVERT-NOTFOUND") << "rsvg-convert is missing: install librsvg2-bin";
    const std::string command = std::string(RSVG_CONVERT) + " -o '" + pngPath + "' '" + svgPath + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(readPicture(pngPath, pic)) << pngPath;
    std::remove(svgPath.c_str());
    std::remove(pngPath.c_str());
}

void fillHeading(Report &report)
{
    report.machine = {"Test CPU", 2, "Linux", "AVX2"};
    report.build = {"GNU 12", "Release", "-O3", "4.6.0", "0.42.2", ""};
    report.startupMs = 120;
    report.run.roundsRun = 7;
    report.run.placement = "not pinned";
}

class ChartPicture : public testing::Test {
protected:
    void SetUp() override
    {
        fillHeading(report);
        // The one-thread ceiling within the rows' range, the two-thread one far beyond it: on an
        // axis the ceiling set, the rows would share its first eighth.
        report.results = {
            row(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, 200, 180, 230),
            row(RowKind::Algorithm, 1, "simple", Engine::Tuned, 1, 600, 550, 640),
            row(RowKind::Algorithm, 9, "boundary(int, pre, unroll)", Engine::Tuned, 2, 1100, 1000, 1150),
            row(RowKind::Peer, -1, "OpenCV warpAffine, nearest", std::nullopt, 1, 300, 280, 320),
            row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 2, 9000, 8500, 9200),
            row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, 1000, 950, 1050),
        };
        report.warnings = {{"high spread", rowLabel(report.results[3]), "spread ±9%", "OpenCV: high spread", true}};
        svg = chartSVG(report);
        render(svg, &pic);
    }

    // Every bar in row order, whatever its colour.
    std::vector<Bar> allBars() const
    {
        std::vector<Bar> bars;
        for (const std::string &c : {std::string(kPlainColour), std::string(kTunedColour), paleColour(kPeerColour)})
            for (const Bar &b : findBars(pic, parseColour(c.c_str()))) bars.push_back(b);
        std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) { return a.top < b.top; });
        return bars;
    }

    // Pixels per step a second, from the longest bar.
    double scale(const std::vector<Bar> &bars) const { return bars[2].length / report.results[2].rates.median; }
    // Where value v lies on a linear axis from 0 at the bars' left end.
    double xOf(const std::vector<Bar> &bars, double v) const { return bars[0].left + scale(bars) * v; }

    Report report;
    std::string svg;
    Picture pic;
};

TEST_F(ChartPicture, EachKindAndEngineInItsOwnColourAWarnedRowPale)
{
    EXPECT_EQ(findBars(pic, parseColour(kPlainColour)).size(), 1u);
    EXPECT_EQ(findBars(pic, parseColour(kTunedColour)).size(), 2u);
    EXPECT_EQ(findBars(pic, parseColour(kPeerColour)).size(), 0u) << "the warned peer is drawn solid";
    EXPECT_EQ(findBars(pic, parseColour(paleColour(kPeerColour).c_str())).size(), 1u);
    const std::vector<Bar> plain = findBars(pic, parseColour(kPlainColour)),
                           tuned = findBars(pic, parseColour(kTunedColour));
    EXPECT_LT(plain[0].bottom, tuned[0].top) << "plain simple is not drawn above tuned simple";
    EXPECT_NE(svg.find(">OpenCV warpAffine, nearest, 1 thread ~<"), std::string::npos);
    EXPECT_NE(svg.find(">pale: warned<"), std::string::npos);
}

// A row faster than the copy at its own thread count marks a mis-measured ceiling, beside its
// median; rows faster than the one-thread copy only are not marked.
TEST_F(ChartPicture, RowAboveItsCeilingIsMarked)
{
    EXPECT_EQ(svg.find("above its ceiling"), std::string::npos) << "no row passes its ceiling";
    report.results[4] = row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 2, 1000, 900, 9200);
    const std::string marked = chartSVG(report);
    const size_t mark = marked.find("above its ceiling"), label = marked.find(">1100</text>");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(marked.find("above its ceiling", mark + 1), std::string::npos) << "one row marked";
    ASSERT_NE(label, std::string::npos);
    EXPECT_EQ(marked.find("<text", label), marked.rfind("<text", mark)) << "the mark follows tuned 9's median";
}

// Twice as long is twice as fast: 300 steps/s beside 1100 looks a quarter of it, not two thirds.
TEST_F(ChartPicture, BarLengthsFollowALinearAxisFromZeroThatFitsTheRows)
{
    const std::vector<Bar> bars = allBars();
    ASSERT_EQ(bars.size(), 4u) << "a ceiling is drawn as a bar";
    for (size_t k = 1; k < bars.size(); k++) {
        SCOPED_TRACE(testing::Message() << "bar " << k);
        EXPECT_GT(bars[k].top, bars[k - 1].bottom) << "rows drawn out of order";
        EXPECT_NEAR(bars[k].left, bars[0].left, 1) << "bars do not start on one axis";
        EXPECT_NEAR(bars[k].left + bars[k].length, xOf(bars, report.results[k].rates.median), 2)
            << report.results[k].name;
    }
    // The axis ends at the 1-2-5 step above the fastest row's maximum (1200), not at the ceiling
    // of 9000: the fastest bar covers most of the 600-pixel plot.
    EXPECT_GT(bars[2].length, 500);
    EXPECT_NE(svg.find("linear scale from 0"), std::string::npos);
}

TEST_F(ChartPicture, WhiskersSpanMinimumToMaximum)
{
    const RGB whisker = parseColour(kWhiskerColour);
    const std::vector<Bar> bars = allBars();
    ASSERT_EQ(bars.size(), 4u);
    for (size_t k = 0; k < bars.size(); k++) {
        SCOPED_TRACE(report.results[k].name);
        int lo = pic.width, hi = -1;
        for (int y = bars[k].top; y <= bars[k].bottom; y++)
            for (int x = 0; x < pic.width; x++)
                if (pic.at(x, y) == whisker) lo = std::min(lo, x), hi = std::max(hi, x);
        ASSERT_GE(hi, 0) << "no whisker";
        // A 2-pixel stroke centred on the value: its exact-colour pixels lie within a pixel of it.
        EXPECT_NEAR(lo, xOf(bars, report.results[k].rates.min), 2);
        EXPECT_NEAR(hi, xOf(bars, report.results[k].rates.max), 2);
    }
}

// Nothing is written between a whisker's end and the end of the axis: the medians stand in a
// column of their own, where no whisker, bar or ceiling line can run through them.
TEST_F(ChartPicture, ValuesStandClearOfWhiskersAndLines)
{
    const std::vector<Bar> bars = allBars();
    ASSERT_EQ(bars.size(), 4u);
    const int axisEnd = int(std::round(xOf(bars, 1200))), ceilingX = int(std::round(xOf(bars, 1000)));
    for (size_t k = 0; k < bars.size(); k++) {
        SCOPED_TRACE(report.results[k].name);
        const int from = int(std::round(xOf(bars, report.results[k].rates.max))) + 4;
        for (int y = bars[k].top; y <= bars[k].bottom; y++)
            for (int x = from; x < axisEnd - 1; x++) {
                const RGB p = pic.at(x, y);
                const bool light = std::min({p.r, p.g, p.b}) >= 0xd0;   // white and the grid
                if (!light && std::abs(x - ceilingX) > 2) {
                    ADD_FAILURE() << "ink at " << x << "," << y << " right of the whisker";
                    return;
                }
            }
    }
    EXPECT_NE(svg.find(">1100</text>"), std::string::npos) << "no median written";
}

TEST_F(ChartPicture, CeilingsAreLabelledReferenceLines)
{
    const RGB ceiling = parseColour(kCeilingColour);
    const std::vector<Bar> bars = allBars();
    ASSERT_EQ(bars.size(), 4u);
    int column = -1, most = 0;
    for (int x = 0; x < pic.width; x++) {
        int n = 0;
        for (int y = 0; y < pic.height; y++) n += pic.at(x, y) == ceiling;
        if (n > most) most = n, column = x;
    }
    EXPECT_NEAR(column, xOf(bars, ceilingOf(report).rates.median), 2);
    // Dashed 6 on, 4 off: well over half of the span from the first bar to the last is drawn.
    int drawn = 0;
    for (int y = bars.front().top; y <= bars.back().bottom; y++) drawn += pic.at(column, y) == ceiling;
    EXPECT_GT(drawn, (bars.back().bottom - bars.front().top) / 2);
    EXPECT_NE(svg.find(">copy ceiling, 1 thread: 1000<"), std::string::npos) << svg;
    // Each ceiling also drawn in the plot as an outline on a line of its own above the bars: the
    // one-thread one ending at its median, the two-thread one running to the end of the axis.
    std::vector<int> ends;   // the rightmost ceiling pixel of each line above the bars
    for (int y = 0; y < bars.front().top; y++) {
        int right = -1;
        for (int x = bars[0].left + 10; x < pic.width; x++)
            if (pic.at(x, y) == ceiling) right = x;
        if (right >= 0) ends.push_back(right);
    }
    const auto near = [&](double x) {
        return std::any_of(ends.begin(), ends.end(), [&](int e) { return std::abs(e - x) <= 3; });
    };
    EXPECT_TRUE(near(xOf(bars, 1000))) << "no outline ending at the one-thread ceiling";
    EXPECT_TRUE(near(xOf(bars, 1200) + 9)) << "no outline and arrow at the end of the axis";
    EXPECT_NE(svg.find(">memcpy 4 MiB, 2 threads<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">9000, 7.5x the axis end<"), std::string::npos) << svg;
}

// A ceiling less than twice the fastest row takes the axis with it: drawn where it is, not cut.
TEST_F(ChartPicture, ANearCeilingWidensTheAxis)
{
    report.results[4] = row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 2, 1700, 1650, 1750);
    const std::string wide = chartSVG(report);
    render(wide, &pic);
    const std::vector<Bar> bars = allBars();
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(wide.find("the axis end"), std::string::npos) << "a ceiling is cut";
    EXPECT_NE(wide.find(">copy ceiling, 2 threads: 1700<"), std::string::npos);
    int drawn = 0;
    const int x = int(std::round(xOf(bars, 1700)));
    for (int y = bars.front().top; y <= bars.back().bottom; y++)
        for (int dx = -1; dx <= 1; dx++) drawn += pic.at(x + dx, y) == parseColour(kCeilingColour);
    EXPECT_GT(drawn, (bars.back().bottom - bars.front().top) / 2) << "no line at 1700 across the bars";
}

TEST_F(ChartPicture, LegendShowsEveryKindAboveTheBars)
{
    const int firstBar = allBars().front().top;
    for (const std::string &hex : {std::string(kPlainColour), std::string(kTunedColour), std::string(kPeerColour),
                                   paleColour(kPlainColour), std::string(kCeilingColour), std::string(kWhiskerColour)}) {
        SCOPED_TRACE(hex);
        int n = 0;
        for (int y = 0; y < firstBar; y++)
            for (int x = 0; x < pic.width; x++) n += pic.at(x, y) == parseColour(hex.c_str());
        EXPECT_GT(n, 20) << "no legend sample above the bars";
    }
}

TEST_F(ChartPicture, SubtitleNamesThePlanAndTheSource)
{
    EXPECT_NE(svg.find("full plan, 7 of 7 rounds run; source: test pattern"), std::string::npos) << svg;
}

// Rates at each degree over rounds: the figure is their median, so one slow sweep moves nothing.
TEST(PerAngle, MedianOfTheRoundsSweeps)
{
    Row r = row(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, 100, 100, 100);
    r.samples.angleRounds = {std::vector<float>(360, 100), std::vector<float>(360, 110), std::vector<float>(360, 5)};
    r.samples.angleRounds[1][7] = 0;   // a quarter-sweep round ran no step at 7 degrees
    const std::vector<double> rates = perAngleRates(r);
    EXPECT_EQ(rates[0], 100);
    EXPECT_EQ(rates[7], (100 + 5) / 2.0);
    // Without the rounds' figures: the run's steps over its seconds.
    Row whole = row(RowKind::Algorithm, 1, "simple", Engine::Plain, 1, 100, 100, 100);
    whole.samples.angleSteps[3] = 6, whole.samples.angleSeconds[3] = 0.02;
    EXPECT_DOUBLE_EQ(perAngleRates(whole)[3], 300);
    EXPECT_EQ(perAngleRates(whole)[4], 0);
}

TEST(PerAngle, DipsAreRunsFarBelowTheMedian)
{
    std::vector<double> rates(360, 500);
    for (int a = 80; a <= 95; a++) rates[a] = 230;   // 2.2x the median time
    rates[88] = 200;
    rates[200] = rates[201] = 100;                    // two degrees: too short to name
    for (int a = 300; a <= 310; a++) rates[a] = 400;  // 1.25x: not a dip
    const std::vector<Dip> dips = findDips(rates);
    ASSERT_EQ(dips.size(), 1u);
    EXPECT_EQ(dips[0].first, 80);
    EXPECT_EQ(dips[0].last, 95);
    EXPECT_EQ(dips[0].deepest, 88);
    EXPECT_DOUBLE_EQ(dips[0].depth, 2.5);
}

// The angle chart: three plain rows whose rates at each degree follow known curves, one with a
// dip, and a tuned row on two threads.
class AngleChartPicture : public testing::Test {
protected:
    void SetUp() override
    {
        fillHeading(report);
        report.run.threads = {2};
        report.results.push_back(row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, 2000, 2000, 2000));
        const double base[3] = {200, 800, 3000};
        for (int k = 0; k < 4; k++) {
            Row r = row(RowKind::Algorithm, k % 3, "algo", k == 3 ? Engine::Tuned : Engine::Plain, k == 3 ? 2 : 1, base[k % 3],
                        base[k % 3], base[k % 3]);
            for (int a = 0; a < 360; a++) {
                // Twice as fast near 0 and 180 degrees as near 90 and 270, as row-order reads are.
                double rate = base[k % 3] * (1.5 + 0.5 * std::cos(2 * a * M_PI / 180));
                if (k == 1 && a >= 120 && a <= 130) rate /= 3;
                r.samples.angleSteps[a] = 4;
                r.samples.angleSeconds[a] = 4 / rate;
            }
            report.results.push_back(r);
        }
        svg = angleChartSVG(report);
        render(svg, &pic);
    }

    // Rows (y) of the pixels of colour in column x, between top and bottom.
    std::vector<int> linePixels(int x, const char *colour, int top, int bottom) const
    {
        std::vector<int> ys;
        for (int y = top; y < bottom; y++)
            if (pic.at(x, y) == parseColour(colour)) ys.push_back(y);
        return ys;
    }

    Report report;
    std::string svg;
    Picture pic;
};

// The first panel's plot runs from y 150 to 340 and x 90 (0 degrees) to 700 (359 degrees).
constexpr int kPlainTop = 150, kPlainBottom = 340;

TEST_F(AngleChartPicture, APanelPerEngineEachRowInItsOwnColourFasterAbove)
{
    EXPECT_NE(svg.find(">plain engine, 1 thread<"), std::string::npos);
    EXPECT_NE(svg.find(">tuned engine, 2 threads<"), std::string::npos);
    for (int angle : {2, 45, 90, 180, 300, 357}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        const int x = int(std::round(90 + angle / 359.0 * 610));
        int previous = 1 << 30;
        for (int k = 0; k < 3; k++) {
            const std::vector<int> ys = linePixels(x, kLineColours[k], kPlainTop - 2, kPlainBottom + 2);
            ASSERT_FALSE(ys.empty()) << "row " << k << " has no line here";
            EXPECT_LT(ys.front(), previous) << "row " << k << " is not above the slower one";
            previous = ys.front();
        }
    }
    // Near 90 degrees each line lies lower than near 0, by the same distance for all: a log axis.
    const int x0 = 90 + 2, x90 = int(std::round(90 + 90 / 359.0 * 610));
    const auto at = [&](int x, int k) { return linePixels(x, kLineColours[k], kPlainTop - 2, kPlainBottom + 2).front(); };
    EXPECT_GT(at(x90, 0) - at(x0, 0), 20);
    EXPECT_NEAR(at(x90, 0) - at(x0, 0), at(x90, 2) - at(x0, 2), 3);
    // The tuned row, algorithm 0, keeps algorithm 0's colour in its own panel below.
    EXPECT_FALSE(linePixels(x0, kLineColours[0], kPlainBottom + 60, pic.height).empty());
}

TEST_F(AngleChartPicture, CeilingLineAndDipsNamed)
{
    // The ceiling of 2000 steps/s lies within the plain panel's axis: a dashed line across it.
    int longest = 0;
    for (int y = kPlainTop; y <= kPlainBottom; y++) {
        int n = 0;
        for (int x = 90; x < 700; x++) n += pic.at(x, y) == parseColour(kCeilingColour);
        longest = std::max(longest, n);
    }
    EXPECT_GT(longest, 300) << "no ceiling line in the plain panel";
    EXPECT_NE(svg.find(">copy ceiling, 1 thread: 2000<"), std::string::npos);
    EXPECT_NE(svg.find(">dip 1: 1 algo at 120-130\u00b0, "), std::string::npos) << svg;
    EXPECT_NE(svg.find(">angle (degrees)<"), std::string::npos);
    EXPECT_NE(svg.find(">1  algo, plain, 1 thread<"), std::string::npos);
}

// Six rows in one panel: the three fastest are lines, the other three one grey band between
// the lowest and the highest of them, under the lines.
TEST(AngleChart, TheFastestRowsAsLinesTheRestAsABand)
{
    Report report;
    fillHeading(report);
    report.results.push_back(row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, 5000, 5000, 5000));
    for (int k = 0; k < 6; k++) {
        const double rate = 100 * (k + 1);   // algorithm 5 fastest
        Row r = row(RowKind::Algorithm, k, "algo", Engine::Plain, 1, rate, rate, rate);
        for (int a = 0; a < 360; a++) r.samples.angleSteps[a] = 4, r.samples.angleSeconds[a] = 4 / rate;
        report.results.push_back(r);
    }
    const std::string svg = angleChartSVG(report);
    Picture pic;
    render(svg, &pic);
    const int x = 90 + 305;   // 180 degrees
    const auto rowsOf = [&](const std::string &hex) {
        std::vector<int> ys;
        for (int y = kPlainTop - 2; y < kPlainBottom + 2; y++)
            if (pic.at(x, y) == parseColour(hex.c_str())) ys.push_back(y);
        return ys;
    };
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(testing::Message() << "algorithm " << k);
        EXPECT_EQ(rowsOf(kLineColours[k]).empty(), k < 3) << (k < 3 ? "drawn as a line" : "not drawn");
    }
    const std::vector<int> band = rowsOf("#d4d4d4"), slowestLine = rowsOf(kLineColours[3]);
    ASSERT_FALSE(band.empty()) << "no band";
    ASSERT_FALSE(slowestLine.empty());
    EXPECT_GT(band.front(), slowestLine.back()) << "the band (300 steps/s at most) reaches above the line at 400";
    // From 300 down to 100 steps/s on the log axis: ln 3 over the ln(4/3) between the lines of 400 and 300.
    const std::vector<int> line5 = rowsOf(kLineColours[5]);
    ASSERT_FALSE(line5.empty());
    const double perLog = (slowestLine.front() - line5.front()) / std::log(600.0 / 400);
    EXPECT_NEAR(band.back() - band.front(), perLog * std::log(3.0), 4);
    EXPECT_NE(svg.find(">range of the other 3:<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">2, 1, 0<"), std::string::npos) << svg;
    // The ceiling of 5000, over 4 times the fastest row, is named above the panel; one of 1500
    // takes the axis with it and is drawn as its line.
    EXPECT_NE(svg.find(">copy ceiling, 1 thread: 5000, above the axis<"), std::string::npos);
    report.results[0] = row(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, 1, 1500, 1500, 1500);
    const std::string near = angleChartSVG(report);
    EXPECT_NE(near.find(">copy ceiling, 1 thread: 1500<"), std::string::npos);
    EXPECT_EQ(near.find("above the axis"), std::string::npos);
}

}  // namespace
