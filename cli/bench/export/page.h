// The bench's result as one page to share (--html FILE): the heading's facts, the summary, the
// table (sortable by clicking a column), both charts inline, the warnings and the notes.
#pragma once

#include <string>

#include "cli/bench/export/report_formats.h"

std::string reportPage(const Report &report);
