// The benchmark as SVG charts.
//
// The bar chart: one horizontal bar per row at its median steps per second, a whisker from its
// minimum to its maximum, coloured by what the row is (plain engine, tuned engine, peer library,
// kernel, copy ceiling), and the one-thread copy ceiling as a dashed vertical line. The axis is
// logarithmic, so that rows a factor apart stay readable beside a ceiling ten times faster: equal
// ratios are equal lengths.
//
// The angle chart: steps per second at each whole degree, one line per row over 0 to 359 degrees,
// on the same kind of logarithmic axis, with a legend naming each line.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/report.h"

// Fill and stroke colours, as "#rrggbb"; nothing else in the bar chart is drawn in them.
extern const char kPlainColour[];
extern const char kTunedColour[];
extern const char kPeerColour[];
extern const char kKernelColour[];
extern const char kCeilingBarColour[];
extern const char kWhiskerColour[];
extern const char kCeilingColour[];

std::string chartSVG(const Report &report);

// Line colours of the angle chart, taken in row order (and again from the start past the last).
extern const char *const kLineColours[];
extern const int kLineColourCount;

// Steps per second of the row at each degree, 0 where no timed step ran at it.
std::vector<double> perAngleRates(const Row &row);

std::string angleChartSVG(const Report &report);
