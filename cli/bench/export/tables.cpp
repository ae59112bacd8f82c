/*
 * Lays out strings as a CSV line, an aligned text table or a Markdown table, and splits a column
 * list into the headings and alignment flags the tables take. The functions keep no state between
 * calls. csvLine and markdownTable escape their cells themselves; alignedTable prints them as they
 * come, apart from filling empty ones.
 */
#include "cli/bench/export/tables.h"

#include <algorithm>

namespace {

// [+-]digits[.digits][e[+-]digits], or with the digits after the point only: what a number
// cell holds, and a spreadsheet takes as a number, not a formula.
bool decimalNumber(const std::string &s)
{
    // k moves past each part that matches, and the text is a number only if k reaches the end.
    // "-1.5e3" passes; "-" has no digits, "1e" has no exponent, and "-1+2" stops at the second
    // sign.
    size_t k = s[0] == '+' || s[0] == '-' ? 1 : 0;
    const auto digits = [&] {
        const size_t from = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') k++;
        return k - from;
    };
    size_t whole = digits(), fraction = 0;
    if (k < s.size() && s[k] == '.') k++, fraction = digits();
    if (whole + fraction == 0) return false;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        k++;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) k++;
        if (digits() == 0) return false;
    }
    return k == s.size();
}

}  // namespace

std::vector<std::string> headings(const std::vector<Column> &columns)
{
    std::vector<std::string> out;
    for (const Column &c : columns) out.push_back(c.heading);
    return out;
}

std::vector<bool> textColumns(const std::vector<Column> &columns)
{
    std::vector<bool> out;
    for (const Column &c : columns) out.push_back(c.text);
    return out;
}

std::string csvLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t c = 0; c < fields.size(); c++) {
        const std::string &s = fields[c];
        // The number test keeps "-12.5" a number, while "-x" becomes "'-x".
        const bool formula = !s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos && !decimalNumber(s);
        std::string field = formula ? "'" + s : s;
        if (s.find_first_of(",\"\n\r") != std::string::npos) {
            std::string quoted = "\"";
            // Quotes go around the field with its apostrophe: =A1,2 is written as "'=A1,2".
            for (char ch : field) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            field = quoted + "\"";
        }
        line += (c ? "," : "") + field;
    }
    return line + "\n";
}

std::string markdownText(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // One character at a time, so the "&" of an entity just written is not escaped again.
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (std::string("\\`*_[]|~#").find(c) != std::string::npos) out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

std::string alignedTable(std::vector<std::vector<std::string>> rows, const std::vector<bool> &left)
{
    // One width per flag in left, so no row may have more cells than left.
    std::vector<size_t> width(left.size(), 0);
    for (auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) {
            // Filled in before measuring, so the dash counts towards the width; rows is a copy,
            // and the caller's cells stay empty.
            if (row[c].empty()) row[c] = "-";
            width[c] = std::max(width[c], row[c].size());
        }
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            const std::string pad(width[c] - row[c].size(), ' ');
            line += (c ? "  " : "") + (left[c] ? row[c] + pad : pad + row[c]);
        }
        // Drops the padding after a left-aligned last cell.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

std::string markdownTable(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &left)
{
    std::string out;
    for (size_t r = 0; r < rows.size(); r++) {
        std::string line = "|";
        for (const std::string &f : rows[r]) {
            line += " " + (f.empty() ? std::string("-") : markdownText(f)) + " |";
        }
        out += line + "\n";
        // Only the heading row is followed by the alignment line, where "---:" aligns a column
        // right.
        if (r > 0) continue;
        out += "|";
        for (bool l : left) out += l ? "---|" : "---:|";
        out += "\n";
    }
    return out;
}
