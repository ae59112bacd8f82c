/*
 * Turns a finished A/B run and its findings into text: formatAb gives an aligned table, Markdown,
 * CSV or JSON, and abPage gives HTML. Both pass every Pairing through cellsOf, so a figure is
 * rounded in one place and reads the same in each form. The cells are matched to their headings,
 * and to the JSON keys, by position alone. Nothing here measures or judges; verdicts, summary and
 * warnings arrive already worked out.
 */
#include "cli/bench/export/ab_report.h"

#include "cli/bench/export/html.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/record/json.h"
#include "cli/bench/stats/stats.h"

namespace {

// Gives one row's 14 cells in the order that kCsvHeader and kColumns list them. formatAb's JSON
// branch also picks cells by index, so a cell added or moved here means changing all three.
std::vector<std::string> cellsOf(const Pairing &r)
{
    // A row without pairs still gets its line: its pairs cell reads 0, the seven figures from the
    // A median to the Holm p stay empty, and the verdict is kept. This also keeps median from
    // being called on an empty list.
    const bool any = !r.rateA.empty();
    return {r.a.kind, r.a.algo >= 0 ? std::to_string(r.a.algo) : "", r.a.name, r.a.engine,
            std::to_string(r.a.threads), std::to_string(r.rateA.size()), any ? fixed(median(r.rateA), 1) : "",
            any ? fixed(median(r.rateB), 1) : "", any ? fixed(r.ratio, 4) : "", any ? fixed(r.low, 4) : "",
            any ? fixed(r.high, 4) : "", any ? fixed(r.p, 4) : "", any ? fixed(r.pHolm, 4) : "", r.verdict};
}

const std::vector<std::string> kCsvHeader = {"kind", "algo", "name", "engine", "threads", "pairs", "a_median",
                                             "b_median", "ratio", "low", "high", "p", "p_holm", "verdict"};
// The flag marks a text column. textColumns hands it to the table writers, and abPage inverts it
// to tell which columns are numeric.
const std::vector<Column> kColumns = {
    {"kind", true}, {"algo", false}, {"name", true}, {"engine", true}, {"threads", false}, {"pairs", false},
    {"A steps/s", false}, {"B steps/s", false}, {"B/A", false}, {"low", false}, {"high", false}, {"p", false},
    {"p (Holm)", false}, {"verdict", true}};

}  // namespace

std::string formatAb(const AbRun &run, const AbFindings &f, Format format)
{
    const AbSetup &s = run.setup;
    const std::vector<Pairing> &rows = run.rows;
    std::vector<std::vector<std::string>> table;
    for (const Pairing &r : rows) table.push_back(cellsOf(r));
    // Markdown's lines are bullets, their text escaped.
    const auto lines = [](const std::vector<std::string> &list, const std::string &prefix) {
        std::string out;
        for (const std::string &l : list) out += prefix + (prefix.empty() ? l : markdownText(l)) + "\n";
        return out;
    };
    // Only the table and Markdown put this prefix on; JSON and the page file warnings under a key
    // or title of their own and take them bare.
    std::vector<std::string> warned;
    for (const std::string &w : f.warnings) warned.push_back("warning: " + w);
    switch (format) {
    case Format::Table:
        // The headings become row 0 of the table here, which shifts the data rows by one. The JSON
        // code relies on this not having happened when it pairs table[k] with rows[k].
        table.insert(table.begin(), headings(kColumns));
        return "rotbench-cli ab\n" + lines(f.heading, "") + "\n" + lines(f.lines, "") + "\n" + f.summary + "\n" +
               lines(f.notes, "") + lines(warned, "") + "\n" + alignedTable(table, textColumns(kColumns));
    case Format::Markdown:
        table.insert(table.begin(), headings(kColumns));
        return "**rotbench-cli ab**\n\n" + lines(f.heading, "- ") + "\n" + lines(f.lines, "- ") + "\n" +
               markdownText(f.summary) + "\n\n" + lines(f.notes, "- ") + lines(warned, "- ") + "\n" +
               markdownTable(table, textColumns(kColumns));
    // Only the header and the rows are written, so that every line has the same columns; heading,
    // summary, notes and warnings are left out.
    case Format::Csv: {
        std::string out = csvLine(kCsvHeader);
        for (const auto &c : table) out += csvLine(c);
        return out;
    }
    // JSON leaves the switch and is built by the rest of the function.
    case Format::Json: break;
    }
    // The separator goes in only once something has been written, so an empty list comes out as
    // [].
    const auto numbers = [](const std::vector<double> &v, int decimals) {
        std::string out;
        for (double x : v) out += (out.empty() ? "" : ", ") + jsonNumber(x, decimals);
        return "[" + out + "]";
    };
    const auto strings = [](const std::vector<std::string> &v) {
        std::string out;
        for (const std::string &x : v) out += (out.empty() ? "" : ", ") + jsonString(x);
        return "[" + out + "]";
    };
    const auto build = [](const WorkerBuild &b) {
        return b.known ? "{\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
                             ", \"flags\": " + jsonString(b.flags) + "}"
                       : std::string("null");
    };
    // A run counts as partial exactly when stoppedBy is not empty. Of each load average only the
    // first figure is recorded.
    std::string out = "{\n  \"tool\": {\"name\": \"rotbench-cli ab\", \"version\": " + jsonString(s.toolVersion) +
                      "},\n  \"a\": {\"program\": " + jsonString(s.programA) + ", \"version\": " +
                      jsonString(s.versionA) + ", \"build\": " + build(s.buildA) + "},\n  \"b\": {\"program\": " +
                      jsonString(s.programB) + ", \"version\": " + jsonString(s.versionB) + ", \"build\": " +
                      build(s.buildB) + "},\n  \"placement\": " + jsonString(s.placement) +
                      ",\n  \"pairs_asked\": " + std::to_string(s.pairsAsked) + ", \"min_sample_s\": " +
                      jsonNumber(s.minSample, 3) + ", \"seed\": " + std::to_string(s.seed) + ", \"noise_pct\": " +
                      jsonNumber(s.noise, 2) + ",\n  \"load_average\": {\"start\": " + jsonNumber(s.loadStart[0], 2) +
                      ", \"end\": " + jsonNumber(s.loadEnd[0], 2) + "},\n  \"partial\": " +
                      (s.stoppedBy.empty() ? "false" : "true") + ", \"stopped_by\": " +
                      (s.stoppedBy.empty() ? "null" : jsonString(s.stoppedBy)) + ",\n  \"rows\": [";
    for (size_t k = 0; k < rows.size(); k++) {
        const Pairing &r = rows[k];
        const std::vector<std::string> c = table[k];
        // Ratio, bounds and p values reuse the cell text, so they carry the table's four decimals.
        // Cells 4 and 5 come from std::to_string and go in unquoted as numbers. The medians, cells
        // 6 and 7, are not written; they can be worked out from the samples in "a" and "b".
        out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(c[0]) + ", \"algo\": " + jsonNumber(c[1]) +
               ", \"name\": " + jsonString(c[2]) + ", \"engine\": " + (c[3].empty() ? "null" : jsonString(c[3])) +
               ", \"threads\": " + c[4] + ", \"steps\": " + std::to_string(r.steps) + ", \"pairs\": " + c[5] +
               ", \"ratio\": " + jsonNumber(c[8]) + ", \"low\": " + jsonNumber(c[9]) + ", \"high\": " + jsonNumber(c[10]) +
               ", \"p\": " + jsonNumber(c[11]) + ", \"p_holm\": " + jsonNumber(c[12]) + ", \"verdict\": " + jsonString(c[13]) +
               ", \"line\": " + jsonString(verdictLine(r)) + ",\n     \"a\": " + numbers(r.rateA, 2) +
               ", \"b\": " + numbers(r.rateB, 2) + ", \"steal_a\": " + numbers(r.stealA, 3) +
               ", \"steal_b\": " + numbers(r.stealB, 3) + "}";
    }
    // With no rows the bracket closes at once, giving "rows": [], else it goes on a line of its
    // own.
    out += rows.empty() ? "]," : "\n  ],";
    // The geometric mean is null when no row had pairs, since there is then nothing to average.
    out += "\n  \"left_out\": {\"a\": " + strings(s.leftOutA) + ", \"b\": " + strings(s.leftOutB) + "}," +
           "\n  \"only_in_a\": " + strings(run.onlyA) + ", \"only_in_b\": " + strings(run.onlyB) +
           ",\n  \"geometric_mean\": " + (f.rowsWithPairs ? jsonNumber(f.geometric, 4) : "null") +
           ", \"summary\": " + jsonString(f.summary) + ",\n  \"notes\": " + strings(f.notes) +
           ",\n  \"warnings\": " + strings(f.warnings) + "\n}\n";
    return out;
}

// Here the headings go in the table's own header field, so its rows hold data only.
std::string abPage(const AbRun &run, const AbFindings &f)
{
    const std::vector<Pairing> &rows = run.rows;
    HtmlPage page("rotbench-cli ab");
    page.list("Run", f.heading);
    page.list("Verdicts", f.lines);
    page.paragraph(f.summary);
    HtmlPage::Table table;
    table.header = headings(kColumns);
    for (const Pairing &r : rows) table.rows.push_back(cellsOf(r));
    for (bool left : textColumns(kColumns)) table.numeric.push_back(!left);
    page.table("Rows (click a column to sort)", table);
    page.list("Notes", f.notes);
    page.list("Warnings", f.warnings, "warnings");
    return page.str();
}
