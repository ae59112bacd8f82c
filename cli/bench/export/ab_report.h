// ab's report: the heading, the verdicts, the summary, notes and warnings, then the table (the
// table and markdown), one line a row (CSV), the whole record with the samples (JSON), or one page.
#pragma once

#include <string>

#include "cli/bench/analysis/pairing.h"
#include "cli/bench/export/report_formats.h"

std::string formatAb(const AbRun &run, const AbFindings &findings, Format format);
// The report as one page: the heading, the verdicts and the summary, the table, notes, warnings.
std::string abPage(const AbRun &run, const AbFindings &findings);
