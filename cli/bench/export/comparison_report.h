// compare's report on bench results: the table (and markdown) with what the inputs can tell, the
// summary and each run's load and warnings; CSV; JSON; or one page.
#pragma once

#include <string>

#include "cli/bench/analysis/comparison.h"
#include "cli/bench/export/report_formats.h"

std::string formatComparison(const Comparison &comparison, Format format);
// The comparison as a page: the runs, what they can tell, the verdicts counted, the table.
std::string comparisonPage(const Comparison &comparison);
