// Tables as text, for the reports and the comparison.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/numbers.h"

// A table's column: its heading, and whether it holds text (left-aligned) or numbers.
struct Column {
    const char *heading;
    bool text;
};
// The columns' headings, and which of them hold text, as the tables below take them.
std::vector<std::string> headings(const std::vector<Column> &columns);
std::vector<bool> textColumns(const std::vector<Column> &columns);

// One CSV line with its newline: a field holding a comma, a quote or a line break is quoted, and
// one that a spreadsheet would take for a formula (its first character =, +, -, @, a tab or a
// carriage return, and it is not a decimal number) starts with ' instead.
std::string csvLine(const std::vector<std::string> &fields);
// Text for Markdown that renders as itself: <, > and & as entities, so that a renderer that
// allows HTML runs none, and Markdown's own marks escaped with a backslash.
std::string markdownText(const std::string &text);
// Columns padded to their widest cell; those marked in left are left-aligned, the rest right.
// Empty cells print as "-".
std::string alignedTable(std::vector<std::vector<std::string>> rows, const std::vector<bool> &left);
// The first row is the heading; every cell goes through markdownText, empty cells print as "-".
std::string markdownTable(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &left);
