// The bench report's four text forms (table, CSV, markdown, JSON) and the parts the other formats
// share with them: the heading, the table's cells, the warnings grouped, the marks of warned rows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/bench/record/report.h"

// The mark beside a warned row's name, and the line that explains it.
extern const char kWarnedMark[];
extern const char kWarnedLegend[];
// What the table's ratio columns hold, said under every table.
extern const char kRatioLegend[];

// The name as the table shows it: at most kShortName characters, a longer one cut with "...".
constexpr size_t kShortName = 30;
std::string shortName(const std::string &name);

enum class Format { Table, Csv, Json, Markdown };
// "table", "csv", "json" or "markdown"; a UsageError (with a suggestion) for anything else.
Format parseFormat(const std::string &text);

// Where the warnings go in the table: with it (a file), or elsewhere (standard error took them:
// the table then says how many there are and where).
enum class WarningsIn { Report, Elsewhere };

// Table: the heading, then one aligned line per row, the summary, then notes and warnings. Csv: a header line
// and one line per row. Markdown: the heading as a list, the rows as a table. Json: the whole
// record (reportJson). The warnings are the report's warningGroups.
std::string formatReport(const Report &report, Format format, WarningsIn warnings = WarningsIn::Report);

// The rows in the report's order.
std::vector<const Row *> tableRows(const Report &report);

// The report's title, and its heading as key and value lines (outside text as it came: shown
// through visible() or htmlText()).
extern const char kReportTitle[];
std::vector<std::pair<std::string, std::string>> headingLines(const Report &report);
// The table's header line and rows as text: the spread as a percentage, each ratio with its ±
// beside it, a warned row's name marked; names shortened to kShortName or whole; with bench
// --counts, instructions and last-level misses per pixel last. tableLeft says which columns are
// text (left-aligned), the others are numbers.
std::vector<std::vector<std::string>> tableCells(const Report &report, bool shorten);
std::vector<bool> tableLeft(const Report &report);
