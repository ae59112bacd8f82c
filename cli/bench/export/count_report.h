// The counts' report: a table of figures per output pixel headed by the simulated machine, CSV,
// markdown and JSON (raw totals, pixels and steps, rows of kind "counts"), the counts of each
// step as CSV, and a chart of instructions against last-level misses per pixel (first-level
// misses when no row misses the last level).
#pragma once

#include <string>
#include <vector>

#include "cli/bench/count/count_run.h"
#include "cli/bench/system/machine.h"
#include "cli/bench/record/report.h"

struct CountReport {
    MachineInfo machine;
    BuildInfo build;
    std::string version, timeUtc;
    std::string sourcePath;   // empty for the test pattern
    int sourceWidth = 0, sourceHeight = 0;
    CacheModel cache;
    std::string timedVectors;   // the tuned engine's path here, which bench times: rows counted on another say so
    std::vector<int> angles;
    CountOutcome outcome;
    double kernelTimeout = 0;   // --kernel-timeout's seconds when kernels are counted, else 0
};

// Per output pixel over the row's steps.
double perPixel(const CountResult &row, uint64_t count);
double instructionsPerPixel(const CountResult &row);
double llMissesPerPixel(const CountResult &row);   // data reads and writes that miss the last level

std::string formatCounts(const CountReport &report, Format format);
std::string perAngleCounts(const CountReport &report);
std::string countChartSVG(const CountReport &report);
// The counts as one self-contained page: the heading, the table (sortable), the chart, the notes.
std::string countPage(const CountReport &report);
