/*
 * Renders a finished comparison of benchmark runs as an aligned text table, Markdown, CSV, JSON or
 * an HTML page. Each match first becomes one row of strings in cellsOf, and both public functions
 * build on those rows, so the formats agree on rounding and on which figures stay blank. The
 * column order is shared state in effect: the two header lists and the numeric indices in the JSON
 * branch all depend on it. Nothing here computes statistics; medians, p values and verdicts arrive
 * ready in the Comparison.
 */
#include "cli/bench/export/comparison_report.h"

#include <cmath>
#include <functional>

#include "cli/bench/export/html.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/record/json.h"
#include "cli/text.h"

namespace {

// A match may have a row on one side only, so the identity cells come from the base row if there
// is one and otherwise from the new row; at least one must be non-null. Figures that need both
// sides stay empty when one is absent, and so does a change that is infinite or NaN. A change of
// 3.21 gives "+3.2"; a negative one brings its own minus sign.
std::vector<std::string> cellsOf(const Match &m)
{
    const ResultRow &r = m.base.row ? *m.base.row : *m.fresh.row;
    const bool both = m.base.row && m.fresh.row;
    return {r.kind, r.algo >= 0 ? std::to_string(r.algo) : "", r.name, r.engine, std::to_string(r.threads),
            m.base.row ? fixed(m.base.median, 1) : "", m.fresh.row ? fixed(m.fresh.median, 1) : "",
            both && std::isfinite(m.change) ? (m.change >= 0 ? "+" : "") + fixed(m.change, 1) : "", both ? fixed(m.p, 4) : "",
            both ? fixed(m.pHolm, 4) : "", m.verdict};
}

// Same order and count as the cells of cellsOf; a column added or moved there must change here, in
// kColumns and in the JSON indices.
const std::vector<std::string> kCsvHeader = {"kind", "algo", "name", "engine", "threads", "base_median",
                                             "new_median", "change_pct", "p", "p_holm", "verdict"};
// The flag marks a text column, as opposed to a numeric one.
const std::vector<Column> kColumns = {
    {"kind", true}, {"algo", false}, {"name", true}, {"engine", true}, {"threads", false}, {"base steps/s", false},
    {"new steps/s", false}, {"change %", false}, {"p", false}, {"p (Holm)", false}, {"verdict", true}};

// "base a.json: load average 1.20 at the start, 3.40 at the end", then its warnings.
std::vector<std::string> inputLines(const std::string &side, const std::vector<BenchResult> &runs)
{
    std::vector<std::string> out;
    for (const BenchResult &in : runs) {
        std::string line = side + " " + visible(in.path) + ": load average ";
        // A negative start load means that no load was recorded for the run.
        line += in.loadStart < 0 ? "not recorded" : fixed(in.loadStart, 2) + " at the start, " + fixed(in.loadEnd, 2) + " at the end";
        if (in.partial) line += "; partial (interrupted)";
        out.push_back(line + (in.warnings.empty() ? "; no warnings" : "; " + std::to_string(in.warnings.size()) + " warnings:"));
        for (const std::string &w : in.warnings) out.push_back("  warning: " + visible(w));
    }
    return out;
}

std::string pathsOf(const std::vector<BenchResult> &runs)
{
    std::string out;
    for (const BenchResult &in : runs) out += (out.empty() ? "" : " ") + visible(in.path);
    return out;
}

}  // namespace

std::string formatComparison(const Comparison &c, Format format)
{
    std::vector<std::vector<std::string>> rows;
    for (const Match &m : c.matches) rows.push_back(cellsOf(m));
    const std::string title = "rotbench-cli compare: base " + pathsOf(c.base) + ", new " + pathsOf(c.fresh);
    std::vector<std::string> notes = c.lines;
    notes.push_back(summaryLine(c));
    for (const std::string &l : inputLines("base", c.base)) notes.push_back(l);
    for (const std::string &l : inputLines("new", c.fresh)) notes.push_back(l);
    // Captures notes by reference, so the Markdown case can escape them in place before calling
    // this.
    const auto joined = [&](const std::string &prefix) {
        std::string out;
        for (const std::string &l : notes) out += prefix + l + "\n";
        return out;
    };
    switch (format) {
    case Format::Table:
        // The heading row goes in only inside the cases that print it, which keeps rows parallel
        // to c.matches for the JSON below.
        rows.insert(rows.begin(), headings(kColumns));
        return title + "\n\n" + alignedTable(rows, textColumns(kColumns)) + "\n" + joined("");
    case Format::Markdown:
        rows.insert(rows.begin(), headings(kColumns));
        for (std::string &l : notes) l = markdownText(l);
        return "**" + markdownText(title) + "**\n\n" + markdownTable(rows, textColumns(kColumns)) + "\n" + joined("- ");
    // Data rows only: title and notes would break a CSV reader.
    case Format::Csv: {
        std::string out = csvLine(kCsvHeader);
        for (const auto &r : rows) out += csvLine(r);
        return out;
    }
    case Format::Json: break;
    }
    const auto strings = [](const std::vector<BenchResult> &runs, const std::function<std::string(const BenchResult &)> &of) {
        std::string out;
        for (const BenchResult &in : runs) out += (out.empty() ? "" : ", ") + of(in);
        return "[" + out + "]";
    };
    const auto path = [](const BenchResult &in) { return jsonString(in.path); };
    const auto record = [](const BenchResult &in) {
        std::string warnings;
        for (const std::string &w : in.warnings) warnings += (warnings.empty() ? "" : ", ") + jsonString(w);
        const auto load = [](double v) { return v < 0 ? std::string("null") : jsonNumber(v, 2); };
        return "{\"path\": " + jsonString(in.path) + ", \"load_average\": {\"start\": " + load(in.loadStart) +
               ", \"end\": " + load(in.loadEnd) + "}, \"partial\": " + (in.partial ? "true" : "false") +
               ", \"warnings\": [" + warnings + "]}";
    };
    // One file a side keeps the shape it always had: "base" and "new" name the files.
    const bool single = c.base.size() == 1 && c.fresh.size() == 1;
    std::string out = "{\n  \"base\": " + (single ? path(c.base[0]) : strings(c.base, path)) +
                      ",\n  \"new\": " + (single ? path(c.fresh[0]) : strings(c.fresh, path)) +
                      ",\n  \"runs\": {\"base\": " + strings(c.base, record) + ",\n           \"new\": " +
                      strings(c.fresh, record) + "},\n  \"rows\": [";
    // rows was filled in the order of c.matches, so one index serves both.
    for (size_t k = 0; k < rows.size(); k++) {
        const std::vector<std::string> &r = rows[k];
        const Match &m = c.matches[k];
        const auto num = [](const std::string &cell) { return jsonNumber(cell); };
        // The change is taken from the match, not from its cell, because the cell's leading "+" is
        // not valid in a JSON number.
        out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(r[0]) + ", \"algo\": " + num(r[1]) +
               ", \"name\": " + jsonString(r[2]) + ", \"engine\": " + (r[3].empty() ? "null" : jsonString(r[3])) +
               ", \"threads\": " + r[4] + ", \"base_median\": " + num(r[5]) + ", \"new_median\": " + num(r[6]) +
               ", \"change_pct\": " + (m.base.row && m.fresh.row ? jsonNumber(m.change, 1) : "null") +
               ", \"p\": " + num(r[8]) + ", \"p_holm\": " + num(r[9]) + ", \"verdict\": " + jsonString(r[10]) + "}";
    }
    out += rows.empty() ? "]," : "\n  ],";
    // Only the comparison's own lines go here; the summary has its own key, and the warnings of
    // each file are under "runs".
    std::string lines;
    for (const std::string &l : c.lines) lines += (lines.empty() ? "" : ", ") + jsonString(l);
    // The band is held as a natural logarithm of a ratio, and expm1 turns it into a percentage:
    // 0.05 becomes 5.1. With several files on a side it is written as null.
    return out + "\n  \"drift_band_pct\": " + (single ? jsonNumber(std::expm1(c.band) * 100, 1) : "null") +
           ", \"noise_pct\": " + jsonNumber(c.noise, 1) + ",\n  \"notes\": [" + lines + "],\n  \"summary\": " +
           jsonString(summaryLine(c)) + "\n}\n";
}

// Shows the comparison's lines and summary, but not the load averages and warnings of each input.
std::string comparisonPage(const Comparison &c)
{
    HtmlPage page("rotbench-cli compare");
    page.facts({{"base", pathsOf(c.base)}, {"new", pathsOf(c.fresh)}});
    for (const std::string &l : c.lines) page.paragraph(l);
    page.paragraph(summaryLine(c));
    HtmlPage::Table table;
    table.header = headings(kColumns);
    for (const Match &m : c.matches) table.rows.push_back(cellsOf(m));
    // The page wants the opposite flag, numeric instead of text.
    for (bool left : textColumns(kColumns)) table.numeric.push_back(!left);
    page.table("Rows (click a column to sort)", table);
    return page.str();
}
