#include "cli/bench/export/tables.h"

#include <algorithm>

std::string csvLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t c = 0; c < fields.size(); c++) {
        const std::string &s = fields[c];
        std::string field = s;
        if (s.find_first_of(",\"\n\r") != std::string::npos) {
            field = "\"";
            for (char ch : s) field += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            field += "\"";
        }
        line += (c ? "," : "") + field;
    }
    return line + "\n";
}

std::string alignedTable(std::vector<std::vector<std::string>> rows, const std::vector<bool> &left)
{
    std::vector<size_t> width(left.size(), 0);
    for (auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) {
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
            std::string cell = f.empty() ? "-" : f;
            for (size_t p = 0; (p = cell.find('|', p)) != std::string::npos; p += 2) cell.insert(p, "\\");
            line += " " + cell + " |";
        }
        out += line + "\n";
        if (r > 0) continue;
        out += "|";
        for (bool l : left) out += l ? "---|" : "---:|";
        out += "\n";
    }
    return out;
}
