// Numbers and tables as text, for the reports and the comparison.
#pragma once

#include <string>
#include <vector>

// v with the given decimals, "12.50" (at most 6 decimals: the largest double has 309 digits).
std::string fixed(double v, int decimals);
// A fraction as a percentage with the given decimals: 0.125 and 1 give "12.5%".
std::string percent(double fraction, int decimals);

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

// The items shown one by one, separated by ", ".
template <class T, class Show>
std::string joined(const std::vector<T> &items, const Show &show)
{
    std::string out;
    for (size_t k = 0; k < items.size(); k++) out += (k ? ", " : "") + show(items[k]);
    return out;
}
