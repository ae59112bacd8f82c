// The benchmark as SVG charts.
//
// The bar chart: one horizontal bar per measured row at its median steps per second, in the
// table's order, a whisker from its minimum to its maximum, coloured by what the row is (plain
// engine, tuned engine, peer library, kernel), pale where a warning concerns the row, its median
// in a column right of the plot. The axis is linear from 0 (twice as long is twice as fast) and
// fits the rows and every copy ceiling up to twice the fastest of them; each ceiling is a dashed
// outline on a line of its own above the bars, cut with an arrow where it passes the axis, and a
// dashed line across the bars where it falls within.
//
// The angle chart: small multiples, a panel per engine and thread count (then the peers and
// kernels at each count), each with its own logarithmic axis fitted to its rows, a line over 0 to
// 359 degrees for each of its three fastest rows (all of them when it has four), the others one
// grey band from their lowest to their highest figure at each degree; each point the median of
// the rounds' sweeps at that degree, the copy ceiling as a reference line, and the deepest dips
// of the lines named.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/export/report_formats.h"

// Fill and stroke colours, as "#rrggbb"; nothing else in the bar chart is drawn in them.
extern const char kPlainColour[];
extern const char kTunedColour[];
extern const char kPeerColour[];
extern const char kKernelColour[];
extern const char kLimitColour[];
extern const char kWhiskerColour[];
extern const char kCeilingColour[];

// A warned row's colour: the same hue, lighter.
std::string paleColour(const std::string &hex);

std::string chartSVG(const Report &report);

// Line colours of the angle chart: an algorithm's is kLineColours[algo] in every panel, so no two
// algorithms share one; a peer's or kernel's follows its place in its panel.
extern const char *const kLineColours[];
extern const int kLineColourCount;
const char *lineColour(const Row &row, int position);

// Steps per second of the row at each degree: the median over the rounds that ran a step there
// (the whole run's steps over its seconds where the rounds' figures are missing), 0 where none did.
std::vector<double> perAngleRates(const Row &row);

// A run of degrees at which a row took more than kDipFactor times its median time per step, over
// at least kDipMinDegrees degrees: the angles where its reads stop following memory order.
constexpr double kDipFactor = 1.5;
constexpr int kDipMinDegrees = 3;
struct Dip {
    int first, last;   // degrees, inclusive
    int deepest;       // where the rate is lowest
    double depth;      // the median rate over the rate there
};
std::vector<Dip> findDips(const std::vector<double> &rates);

std::string angleChartSVG(const Report &report);

// A scatter chart on linear axes from 0: one labelled mark per point, a legend of the colours.
struct ChartPoint {
    std::string label;
    double x, y;
    const char *colour;
};
std::string scatterSVG(const std::string &title, const std::string &subtitle, const std::string &xLabel,
                       const std::string &yLabel, const std::vector<std::pair<const char *, const char *>> &legend,
                       const std::vector<ChartPoint> &points);
