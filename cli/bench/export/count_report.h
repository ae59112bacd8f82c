// The counts' report: a table of figures per output pixel headed by the simulated machine, CSV,
// markdown and JSON (raw totals, pixels and steps, rows of kind "counts"), the counts of each
// step as CSV, and a chart of instructions against last-level misses per pixel (first-level
// misses when no row misses the last level).
#pragma once

#include <string>
#include <vector>

#include "cli/bench/analysis/count_compare.h"
#include "cli/bench/export/report_formats.h"
#include "cli/bench/record/counts.h"

std::string formatCounts(const CountReport &report, Format format);
std::string perAngleCounts(const CountReport &report);
std::string countChartSVG(const CountReport &report);
// The counts as one self-contained page: the heading, the table (sortable), the chart, the notes.
std::string countPage(const CountReport &report);

// compare's report on two counts files: the changed counts as a table (only those that changed)
// or markdown, every count as CSV or JSON, and the summary line.
std::string formatCountComparison(const CountComparison &comparison, const std::string &basePath,
                                  const std::string &freshPath, Format format);
