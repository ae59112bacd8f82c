// compare: two bench results side by side, row by row, with a rank test on their samples.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/bench/tables.h"
#include "cli/commands.h"
#include "cli/bench/html.h"
#include "cli/bench/json.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/bench/report.h"
#include "cli/bench/stats.h"

const char kCompareUsage[] =
    "usage: rotbench-cli compare BASE.json NEW.json [--format table|csv|json|markdown]\n"
    "                            [--output FILE] [--html FILE.html] [--fail-on-slower PCT]\n"
    "\n"
    "Sets two results of 'rotbench-cli bench --format json' (or --json FILE) side by side. Rows are\n"
    "matched by kind, algorithm, engine and thread count (peers and ceilings by name and thread\n"
    "count); for each the two medians, the change in percent of steps per second, the two-sided\n"
    "p value of a Mann-Whitney U test on the two rows' samples, and a verdict: \"faster\" or\n"
    "\"slower\" when p < 0.05, otherwise \"no clear change\". With fewer than four samples a row\n"
    "(two rounds, as --quick takes) no difference can reach p < 0.05. Rows found in one file only\n"
    "are listed as such.\n"
    "\n"
    "  --format FORMAT      table (the default), csv, json or markdown\n"
    "  --output FILE        the comparison goes to FILE instead of standard output\n"
    "  --html FILE          the comparison as one self-contained page as well, its table sortable\n"
    "                       by clicking a column\n"
    "  --fail-on-slower PCT exit status 1 when a matched row is significantly slower by more than\n"
    "                       PCT percent (for CI)\n"
    "\n"
    "Exit status 1 also when a file cannot be read or is not a bench result (one line saying why,\n"
    "nothing else printed); 2 for a command line to correct.\n";

namespace {

struct ResultRow {
    std::string kind, name, engine;
    int algo = -1, threads = 1;
    std::vector<double> samples;
    std::string key() const
    {
        return kind + "|" + engine + "|" + std::to_string(threads) + "|" + (algo >= 0 ? std::to_string(algo) : name);
    }
};

struct Input {
    std::string path;
    std::vector<ResultRow> rows;
};

// Reads one bench result; false with one line naming the file and what is wrong with it.
bool readResult(const std::string &path, Input *input, std::string *error)
{
    input->path = path;
    const std::string shown = visible(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return *error = shown + ": cannot open", false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return *error = shown + ": cannot read", false;
    Json doc;
    std::string why;
    if (!parseJson(text.str(), &doc, &why)) return *error = shown + ": not JSON (" + why + ")", false;
    const Json *tool = doc.find("tool"), *results = doc.find("results");
    const Json *name = tool ? tool->find("name") : nullptr;
    if (!name || name->type != Json::String || name->text != "rotbench-cli" || !results ||
        results->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli bench'", false;
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *kind = r.find("kind"), *rowName = r.find("name"), *threads = r.find("threads");
        const Json *algo = r.find("algo"), *engine = r.find("engine"), *samples = r.find("samples");
        RowKind known;
        if (!kind || kind->type != Json::String || !parseKind(kind->text, &known) || !rowName ||
            rowName->type != Json::String || !threads || threads->type != Json::Number)
            return *error = where + " lacks its kind, name or thread count", false;
        ResultRow row;
        row.kind = kind->text, row.name = rowName->text, row.threads = int(threads->number);
        if (algo && algo->type == Json::Number) row.algo = int(algo->number);
        if (engine && engine->type == Json::String) row.engine = engine->text;
        if (!samples || samples->type != Json::Array || samples->items.empty())
            return *error = where + " (" + visible(row.name) + ") has no samples", false;
        for (const Json &s : samples->items) {
            if (s.type != Json::Number || !(s.number > 0) || !std::isfinite(s.number))
                return *error = where + " (" + visible(row.name) + ") has a sample that is not a positive number", false;
            row.samples.push_back(s.number);
        }
        for (const ResultRow &seen : input->rows)
            if (seen.key() == row.key()) return *error = where + " (" + visible(row.name) + ") appears twice", false;
        input->rows.push_back(row);
    }
    return true;
}

struct Match {
    const ResultRow *base, *fresh;   // one of them null for a row found in one file only
    double baseMedian = 0, newMedian = 0, change = 0, p = 1;
    std::string verdict;
};

std::vector<Match> matchRows(const Input &base, const Input &fresh)
{
    std::vector<Match> out;
    for (const ResultRow &b : base.rows) {
        Match m{&b, nullptr, 0, 0, 0, 1, ""};
        for (const ResultRow &n : fresh.rows)
            if (n.key() == b.key()) m.fresh = &n;
        if (!m.fresh) {
            m.verdict = "only in base";
            out.push_back(m);
            continue;
        }
        m.baseMedian = median(b.samples), m.newMedian = median(m.fresh->samples);
        m.change = (m.newMedian - m.baseMedian) / m.baseMedian * 100;
        m.p = mannWhitney(m.fresh->samples, b.samples).p;
        m.verdict = m.p >= 0.05 ? "no clear change" : m.newMedian > m.baseMedian ? "faster" : "slower";
        out.push_back(m);
    }
    for (const ResultRow &n : fresh.rows) {
        bool found = false;
        for (const ResultRow &b : base.rows) found |= b.key() == n.key();
        if (!found) out.push_back({nullptr, &n, 0, 0, 0, 1, "only in new"});
    }
    return out;
}

std::vector<std::string> cellsOf(const Match &m)
{
    const ResultRow &r = m.base ? *m.base : *m.fresh;
    const bool both = m.base && m.fresh;
    return {r.kind, r.algo >= 0 ? std::to_string(r.algo) : "", r.name, r.engine, std::to_string(r.threads),
            m.base ? fixed(median(m.base->samples), 1) : "", m.fresh ? fixed(median(m.fresh->samples), 1) : "",
            both ? (m.change >= 0 ? "+" : "") + fixed(m.change, 1) : "", both ? fixed(m.p, 4) : "", m.verdict};
}

const std::vector<std::string> kCsvHeader = {"kind", "algo", "name", "engine", "threads", "base_median",
                                             "new_median", "change_pct", "p", "verdict"};
const std::vector<std::string> kTextHeader = {"kind", "algo", "name", "engine", "threads", "base steps/s",
                                              "new steps/s", "change %", "p", "verdict"};
const std::vector<bool> kLeft = {true, false, true, true, false, false, false, false, false, true};

std::string formatComparison(const Input &base, const Input &fresh, const std::vector<Match> &matches, Format format)
{
    std::vector<std::vector<std::string>> rows;
    for (const Match &m : matches) rows.push_back(cellsOf(m));
    const std::string title = "rotbench-cli compare: base " + visible(base.path) + ", new " + visible(fresh.path);
    switch (format) {
    case Format::Table:
        rows.insert(rows.begin(), kTextHeader);
        return title + "\n\n" + alignedTable(rows, kLeft);
    case Format::Markdown:
        rows.insert(rows.begin(), kTextHeader);
        return "**" + title + "**\n\n" + markdownTable(rows, kLeft);
    case Format::Csv: {
        std::string out = csvLine(kCsvHeader);
        for (const auto &r : rows) out += csvLine(r);
        return out;
    }
    case Format::Json: {
        std::string out = "{\n  \"base\": " + jsonString(base.path) + ",\n  \"new\": " + jsonString(fresh.path) +
                          ",\n  \"rows\": [";
        for (size_t k = 0; k < rows.size(); k++) {
            const std::vector<std::string> &c = rows[k];
            const auto num = [](const std::string &s) { return s.empty() ? std::string("null") : s; };
            out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(c[0]) + ", \"algo\": " + num(c[1]) +
                   ", \"name\": " + jsonString(c[2]) + ", \"engine\": " + (c[3].empty() ? "null" : jsonString(c[3])) +
                   ", \"threads\": " + c[4] + ", \"base_median\": " + num(c[5]) + ", \"new_median\": " + num(c[6]) +
                   ", \"change_pct\": " + num(c[7].empty() || c[7][0] != '+' ? c[7] : c[7].substr(1)) +
                   ", \"p\": " + num(c[8]) + ", \"verdict\": " + jsonString(c[9]) + "}";
        }
        return out + (rows.empty() ? "]\n}\n" : "\n  ]\n}\n");
    }
    }
    return "";
}

// The comparison as a page: the two files, the verdicts counted, the table.
std::string comparisonPage(const Input &base, const Input &fresh, const std::vector<Match> &matches)
{
    HtmlPage page("rotbench-cli compare");
    page.facts({{"base", base.path}, {"new", fresh.path}});
    int faster = 0, slower = 0, unclear = 0;
    for (const Match &m : matches)
        faster += m.verdict == "faster", slower += m.verdict == "slower", unclear += m.verdict == "no clear change";
    page.paragraph(std::to_string(matches.size()) + " rows: " + std::to_string(faster) + " faster, " +
                   std::to_string(slower) + " slower, " + std::to_string(unclear) +
                   " with no clear change (Mann-Whitney U test, p < 0.05), the rest in one file only.");
    HtmlPage::Table table;
    table.header = kTextHeader;
    for (const Match &m : matches) table.rows.push_back(cellsOf(m));
    for (bool left : kLeft) table.numeric.push_back(!left);
    page.table("Rows (click a column to sort)", table);
    return page.str();
}

}  // namespace

int compareCommand(int argc, char **argv)
{
    std::vector<std::string> files;
    Format format = Format::Table;
    std::string output, html;
    std::optional<double> failOnSlower;
    ArgWalker args(argc, argv);
    while (args.next()) {
        if (args.name() == "--format") {
            format = parseFormat(args.value());
        } else if (args.name() == "--output") {
            output = args.value();
        } else if (args.name() == "--html") {
            html = args.value();
        } else if (args.name() == "--fail-on-slower") {
            const std::string v = args.value();
            char *end = nullptr;
            const double pct = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(pct >= 0) || !std::isfinite(pct))
                throw UsageError("--fail-on-slower takes a percentage of 0 or more, not '" + v + "'");
            failOnSlower = pct;
        } else if (args.name().rfind("-", 0) == 0 && args.name() != "-") {
            args.unknown();
        } else {
            files.push_back(args.name());
        }
    }
    if (files.size() != 2)
        throw UsageError("compare takes two result files, BASE.json and NEW.json; " + std::to_string(files.size()) +
                         " given");

    Input base, fresh;
    std::string error;
    for (const std::string &path : {output, html})
        if (!path.empty() && !checkOutputPath(path, &error)) {
            std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(path).c_str(), error.c_str());
            return 1;
        }
    if (!readResult(files[0], &base, &error) || !readResult(files[1], &fresh, &error)) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", error.c_str());
        return 1;
    }
    const std::vector<Match> matches = matchRows(base, fresh);
    const std::string text = formatComparison(base, fresh, matches, format);
    if (!html.empty() && !writeText(html, comparisonPage(base, fresh, matches), &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(html).c_str(), error.c_str());
        return 1;
    }
    if (output.empty()) {
        std::fputs(text.c_str(), stdout);
    } else if (!writeText(output, text, &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(output).c_str(), error.c_str());
        return 1;
    }
    if (!failOnSlower) return 0;
    std::vector<std::string> slower;
    for (const Match &m : matches)
        if (m.verdict == "slower" && -m.change > *failOnSlower) {
            const ResultRow &r = *m.base;
            slower.push_back(visible(r.name) + (r.engine.empty() ? "" : ", " + visible(r.engine)) + ", " +
                             std::to_string(r.threads) + (r.threads == 1 ? " thread" : " threads"));
        }
    if (slower.empty()) return 0;
    std::string list;
    for (const std::string &s : slower) list += (list.empty() ? "" : "; ") + s;
    std::fprintf(stderr, "rotbench-cli compare: %zu rows significantly slower by more than %s%%: %s\n", slower.size(),
                 fixed(*failOnSlower, 1).c_str(), list.c_str());
    return 1;
}
