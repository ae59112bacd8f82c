// Tables as text, for the reports and the comparison.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/numbers.h"

// One CSV line with its newline: a field holding a comma, a quote or a line break is quoted.
std::string csvLine(const std::vector<std::string> &fields);
// Columns padded to their widest cell; those marked in left are left-aligned, the rest right.
// Empty cells print as "-".
std::string alignedTable(std::vector<std::vector<std::string>> rows, const std::vector<bool> &left);
// The first row is the heading; "|" in a cell is escaped, empty cells print as "-".
std::string markdownTable(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &left);
