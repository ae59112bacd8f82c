// The benchmark as an SVG bar chart: one horizontal bar per row at its median steps per second,
// a whisker from its minimum to its maximum, algorithms, peers and kernels in three colours, and the copy
// ceiling as a dashed vertical line. The scale starts at 0 and is linear, so bar lengths compare.
#pragma once

#include <string>

#include "cli/report.h"

// Fill and stroke colours, as "#rrggbb"; nothing else in the chart is drawn in them.
extern const char kAlgorithmColour[];
extern const char kPeerColour[];
extern const char kKernelColour[];
extern const char kWhiskerColour[];
extern const char kCeilingColour[];

std::string chartSVG(const Report &report);
