#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "cli/text.h"
#include "image/buffers.h"

std::string rowLabel(const Row &r)
{
    if (r.kind == RowKind::Algorithm) return std::to_string(r.algo) + "  " + r.name;
    if (r.kind == RowKind::Ceiling) return r.name;
    return r.name + (r.threads == 1 ? ", 1 thread" : ", " + std::to_string(r.threads) + " threads");
}

double nsPerPixel(const Row &row)
{
    return 1e9 / (row.rates.median * kPixels);
}

std::optional<double> vsSimple(const Report &report, const Row &row)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Algorithm && r.algo == 1) return row.rates.median / r.rates.median;
    return std::nullopt;
}

double vsCeiling(const Report &report, const Row &row)
{
    return row.rates.median / report.ceiling.rates.median;
}

namespace {

std::string fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

const char *kindName(RowKind kind)
{
    switch (kind) {
    case RowKind::Ceiling: return "ceiling";
    case RowKind::Algorithm: return "algorithm";
    case RowKind::Peer: return "peer";
    case RowKind::Kernel: return "kernel";
    }
    return "";
}

enum Column { kKind, kAlgo, kName, kThreads, kMedian, kMin, kMax, kNsPerPixel, kVsSimple, kVsCeiling };

// One row's cells in column order; an absent value is the empty string.
std::vector<std::string> cells(const Report &report, const Row &row)
{
    const std::optional<double> simple = vsSimple(report, row);
    return {kindName(row.kind),
            row.algo >= 0 ? std::to_string(row.algo) : "",
            row.name,
            std::to_string(row.threads),
            fixed(row.rates.median, 1),
            fixed(row.rates.min, 1),
            fixed(row.rates.max, 1),
            fixed(nsPerPixel(row), 3),
            simple ? fixed(*simple, 3) : "",
            fixed(vsCeiling(report, row), 3)};
}

std::vector<std::vector<std::string>> allCells(const Report &report)
{
    std::vector<std::vector<std::string>> rows{cells(report, report.ceiling)};
    for (const Row &r : report.results) rows.push_back(cells(report, r));
    return rows;
}

const std::vector<std::string> kCsvHeader = {
    "kind", "algo", "name", "threads", "median_steps_per_s", "min_steps_per_s", "max_steps_per_s",
    "ns_per_pixel", "vs_simple", "vs_ceiling"};
const std::vector<std::string> kTextHeader = {
    "kind", "algo", "name", "threads", "median steps/s", "min steps/s", "max steps/s",
    "ns/pixel", "vs simple", "vs ceiling"};

std::string peersLine(const BuildInfo &b)
{
    const auto one = [](const char *name, const std::string &version) {
        return std::string(name) + (version.empty() ? " not found at build time" : " " + version);
    };
    return one("OpenCV", b.opencv) + ", " + one("pixman", b.pixman);
}

// Shown visibly: the machine's name and the source's come from outside.
std::vector<std::pair<std::string, std::string>> heading(const Report &r)
{
    std::vector<std::pair<std::string, std::string>> lines = {
        {"machine", r.machine.cpu + ", " + std::to_string(r.machine.cores) + " cores, " + r.machine.system},
        {"build", r.build.compiler + ", " + r.build.buildType + ": " + r.build.flags},
        {"peers", peersLine(r.build)},
        {"source", r.source},
        {"start-up", fixed(r.startupMs, 1) + " ms"},
        {"sampling", r.sampling}};
    for (auto &line : lines) line.second = visible(line.second);
    return lines;
}

const char kTitle[] = "rotbench-cli bench: rotation steps per second, 1024 x 1024 RGBA, one degree a step";

std::string table(const Report &report)
{
    std::string out = std::string(kTitle) + "\n\n";
    for (const auto &[key, value] : heading(report)) out += key + std::string(10 - key.size(), ' ') + value + "\n";
    out += "\n";

    std::vector<std::vector<std::string>> rows = allCells(report);
    rows.insert(rows.begin(), kTextHeader);
    std::vector<size_t> width(kTextHeader.size(), 0);
    for (auto &row : rows)
        for (size_t c = 0; c < row.size(); c++) {
            if (row[c].empty()) row[c] = "-";
            width[c] = std::max(width[c], row[c].size());
        }
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            const std::string pad(width[c] - row[c].size(), ' ');
            const bool left = c == kKind || c == kName;   // text; the rest are numbers
            line += (c ? "  " : "") + (left ? row[c] + pad : pad + row[c]);
        }
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    if (!report.notes.empty()) out += "\n";
    for (const std::string &n : report.notes) out += n + "\n";
    return out;
}

std::string csvField(const std::string &s)
{
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
}

std::string csvLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t c = 0; c < fields.size(); c++) line += (c ? "," : "") + csvField(fields[c]);
    return line + "\n";
}

std::string csv(const Report &report)
{
    std::string out = csvLine(kCsvHeader);
    for (const auto &row : allCells(report)) out += csvLine(row);
    return out;
}

std::string markdownLine(const std::vector<std::string> &fields)
{
    std::string line = "|";
    for (const std::string &f : fields) {
        std::string cell = f.empty() ? "-" : f;
        for (size_t p = 0; (p = cell.find('|', p)) != std::string::npos; p += 2) cell.insert(p, "\\");
        line += " " + cell + " |";
    }
    return line + "\n";
}

std::string markdown(const Report &report)
{
    std::string out = std::string("**") + kTitle + "**\n\n";
    for (const auto &[key, value] : heading(report)) out += "- " + key + ": " + value + "\n";
    out += "\n" + markdownLine(kTextHeader) + "|";
    for (size_t c = 0; c < kTextHeader.size(); c++) out += c == kKind || c == kName ? "---|" : "---:|";
    out += "\n";
    for (const auto &row : allCells(report)) out += markdownLine(row);
    if (!report.notes.empty()) out += "\n";
    for (const std::string &n : report.notes) out += "- " + n + "\n";
    return out;
}

// Controls (and DEL, the C1 controls and the marks that reorder a line) as \u escapes; a byte that
// is not valid UTF-8 as U+FFFD, since a JSON text must be UTF-8.
std::string jsonString(const std::string &s)
{
    std::string q = "\"";
    for (size_t at = 0; at < s.size();) {
        uint32_t cp;
        const size_t length = utf8Sequence(s, at, &cp);
        if (length == 0) {
            q += "\\ufffd";
            at++;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            q += '\\';
            q += char(cp);
        } else if (mustEscape(cp)) {
            char esc[12];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp));
            q += esc;
        } else {
            q.append(s, at, length);
        }
        at += length;
    }
    return q + "\"";
}

// A cell as JSON: the empty one is null, a text cell a string, the others numbers as they are.
std::string jsonCell(const std::string &cell, bool text)
{
    return cell.empty() ? "null" : text ? jsonString(cell) : cell;
}

std::string jsonRates(const std::vector<std::string> &c)
{
    return "{\"median\": " + c[kMedian] + ", \"min\": " + c[kMin] + ", \"max\": " + c[kMax] + "}";
}

std::string json(const Report &report)
{
    const MachineInfo &m = report.machine;
    const BuildInfo &b = report.build;
    std::string out = "{\n";
    out += "  \"machine\": {\"cpu\": " + jsonString(m.cpu) + ", \"cores\": " + std::to_string(m.cores) +
           ", \"system\": " + jsonString(m.system) + "},\n";
    out += "  \"build\": {\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
           ", \"flags\": " + jsonString(b.flags) + ", \"opencv\": " + jsonCell(b.opencv, true) +
           ", \"pixman\": " + jsonCell(b.pixman, true) + "},\n";
    out += "  \"startup_ms\": " + fixed(report.startupMs, 1) + ",\n";
    out += "  \"ceiling\": {\"name\": " + jsonString(report.ceiling.name) +
           ", \"steps_per_s\": " + jsonRates(cells(report, report.ceiling)) + "},\n";
    out += "  \"results\": [";
    for (size_t k = 0; k < report.results.size(); k++) {
        const std::vector<std::string> c = cells(report, report.results[k]);
        out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(c[kKind]) + ", \"algo\": " + jsonCell(c[kAlgo], false) +
               ", \"name\": " + jsonString(c[kName]) + ", \"threads\": " + c[kThreads] + ", \"steps_per_s\": " + jsonRates(c) +
               ", \"ns_per_pixel\": " + c[kNsPerPixel] + ", \"vs_simple\": " + jsonCell(c[kVsSimple], false) +
               ", \"vs_ceiling\": " + c[kVsCeiling] + "}";
    }
    out += report.results.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace

std::string formatReport(const Report &report, Format format)
{
    switch (format) {
    case Format::Table: return table(report);
    case Format::Csv: return csv(report);
    case Format::Json: return json(report);
    case Format::Markdown: return markdown(report);
    }
    return "";
}
