// compare: bench results taken at different times side by side, row by row: one run a side, or
// several, each run then one observation of each row.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/bench/analysis/count_compare.h"
#include "cli/bench/export/count_report.h"
#include "cli/bench/export/tables.h"
#include "cli/commands.h"
#include "cli/bench/export/html.h"
#include "cli/bench/record/json.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/bench/export/report_formats.h"
#include "cli/bench/stats/stats.h"
#include "rotation/registry.h"

const char kCompareUsage[] =
    "usage: rotbench-cli compare BASE.json NEW.json [--format table|csv|json|markdown]\n"
    "       rotbench-cli compare BASE1.json BASE2.json... -- NEW1.json NEW2.json...\n"
    "                            [--output FILE] [--html FILE.html] [--noise PCT]\n"
    "                            [--fail-on-slower PCT] [--fail-on-more PCT]\n"
    "\n"
    "Sets results of 'rotbench-cli bench --format json' (or --json FILE) taken at different times\n"
    "side by side. Rows are matched by kind, algorithm, engine and thread count (peers and ceilings\n"
    "by name and thread count); for each the two medians, the change in percent of steps per\n"
    "second, a two-sided p value of a Mann-Whitney U test, the same corrected by Holm's method over\n"
    "the matched rows, and a verdict: \"faster\" or \"slower\" when the corrected p is below 0.05\n"
    "and the change passes the noise floor, otherwise \"no clear change\". Rows found on one side\n"
    "only are listed as such.\n"
    "\n"
    "Several files a side: each run is one observation of each row (its median), since the samples\n"
    "of one run share that run's state of the machine and are no evidence about another run. Three\n"
    "runs a side cannot give p below 0.1; the report says what the runs given can reach.\n"
    "\n"
    "One file a side: the test is on the two runs' samples, which measures how steady each run was,\n"
    "not the drift between them. So a change gets no verdict while it lies within twice what the\n"
    "runs' reference rows (the copy ceilings and simple) moved, on a log scale, and the noise floor\n"
    "beyond that: a machine whose speed drifted between the runs moves every row, and not alike.\n"
    "For two builds, 'rotbench-cli ab' times both in one run and measures what this cannot.\n"
    "\n"
    "The warnings and load averages recorded in the inputs are carried into the report, and a\n"
    "summary line gives the geometric mean of the matched rows' changes.\n"
    "\n"
    "Two results of 'rotbench-cli count' are compared count by count instead: for each row found\n"
    "in both, every count that differs, with its exact difference and the change in percent (the\n"
    "CSV and JSON hold every count), then a summary line. Counts do not drift, so any change is\n"
    "real. A counts file against a timing file is an error.\n"
    "\n"
    "  --format FORMAT      table (the default), csv, json or markdown\n"
    "  --output FILE        the comparison goes to FILE instead of standard output\n"
    "  --html FILE          the comparison as one self-contained page as well, its table sortable\n"
    "                       by clicking a column\n"
    "  --noise PCT          no verdict for a change smaller than PCT percent (default: 50 with one\n"
    "                       run a side, beyond the reference rows' drift; 0 with several)\n"
    "  --fail-on-slower PCT exit status 1 when a matched row is called slower by more than PCT\n"
    "                       percent (for CI)\n"
    "  --fail-on-more PCT   for counts files: exit status 1 when a count of a matched row grows by\n"
    "                       more than PCT percent\n"
    "\n"
    "Exit status 1 also when a file cannot be read or is not a bench result (one line saying why,\n"
    "nothing else printed): a result is a regular file or a pipe (<(...), /dev/stdin, a FIFO) of at\n"
    "most 64 MiB; 2 for a command line to correct, also when an output names a compared file, both\n"
    "outputs name one or both are -, however spelt. With --html -, the table goes to standard error.\n";

namespace {

// One run a side: no verdict for a change within twice the reference rows' largest move (on a log
// scale) and the noise floor beyond it. Six back-to-back full runs of one build on this shared
// machine (load 4 to 42), compared two by two, moved their rows by up to 2 times the log of the
// reference rows' largest move where that was large (+134% against +442%), and by up to 58%
// where it was small (+12%): hence the factor, and the floor's default with one run a side.
constexpr double kDriftFactor = 2.0;
constexpr double kSingleRunNoise = 50;   // percent
constexpr double kLevel = 0.05;

struct ResultRow {
    std::string kind, name, engine;
    int algo = -1, threads = 1;
    std::vector<double> samples;
    std::string key() const { return matchKey(kind, algo, name, engine, threads); }
    // The copy ceiling and simple: code that is the same in both sides' builds.
    bool reference() const { return kind == "ceiling" || (kind == "algorithm" && algo == 1); }
};

struct Input {
    std::string path;
    std::vector<ResultRow> rows;
    std::vector<std::string> warnings;
    double loadStart = -1, loadEnd = -1;   // 1-minute load averages; -1 where not recorded
    bool partial = false;
};

// The 1-minute figure of a load average array, or -1.
double loadOf(const Json *load)
{
    if (!load || load->type != Json::Array || load->items.empty() || load->items[0].type != Json::Number) return -1;
    const double v = load->items[0].number;
    return std::isfinite(v) && v >= 0 ? v : -1;
}

// One bench result, as read; false with one line naming the file and what is wrong with it.
bool readResult(const InputText &in, Input *input, std::string *error)
{
    const std::string &path = in.path, &text = in.text;
    input->path = path;
    const std::string shown = visible(path);
    std::string why;
    Json doc;
    if (!parseJson(text, &doc, &why)) return *error = shown + ": not JSON (" + visible(why) + ")", false;
    const Json *tool = doc.find("tool"), *results = doc.find("results");
    const Json *name = tool ? tool->find("name") : nullptr;
    if (!name || name->type != Json::String || name->text != "rotbench-cli" || !results ||
        results->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli bench'", false;
    std::unordered_set<std::string> keys;
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *kind = r.find("kind"), *rowName = r.find("name"), *threads = r.find("threads");
        const Json *algo = r.find("algo"), *engine = r.find("engine"), *samples = r.find("samples");
        RowKind known;
        if (!kind || kind->type != Json::String || !parseKind(kind->text, &known) || !rowName ||
            rowName->type != Json::String || !threads || threads->type != Json::Number)
            return *error = where + " lacks its kind, name or thread count", false;
        // Names shown as bench shows them, whatever the file holds: controls made visible.
        ResultRow row;
        row.kind = kind->text, row.name = visible(rowName->text);
        // Each number checked before it is converted: a double beyond int's range is undefined there.
        const auto whole = [](const Json *v, int low, int high) {
            return v->type == Json::Number && v->number >= low && v->number <= high && v->number == std::floor(v->number);
        };
        if (!whole(threads, 1, 1024))
            return *error = where + " (" + row.name + ") has a thread count that is not a whole number from 1 to 1024", false;
        row.threads = int(threads->number);
        if (algo && algo->type != Json::Null) {
            if (!whole(algo, 0, kAlgoCount - 1))
                return *error = where + " (" + row.name + ") has an algorithm that is not a whole number from 0 to " +
                                std::to_string(kAlgoCount - 1), false;
            row.algo = int(algo->number);
        }
        if (engine && engine->type == Json::String) row.engine = visible(engine->text);
        if (!samples || samples->type != Json::Array || samples->items.empty())
            return *error = where + " (" + row.name + ") has no samples", false;
        for (const Json &s : samples->items) {
            if (s.type != Json::Number || !(s.number > 0) || !std::isfinite(s.number))
                return *error = where + " (" + row.name + ") has a sample that is not a positive number", false;
            row.samples.push_back(s.number);
        }
        if (!keys.insert(row.key()).second) return *error = where + " (" + row.name + ") appears twice", false;
        input->rows.push_back(row);
    }
    // What the run recorded about its own noise, carried into the comparison.
    if (const Json *warnings = doc.find("warnings"); warnings && warnings->type == Json::Array)
        for (const Json &w : warnings->items)
            if (w.type == Json::String) input->warnings.push_back(w.text);
    const Json *machine = doc.find("machine");
    const Json *load = machine ? machine->find("load_average") : nullptr;
    if (load) input->loadStart = loadOf(load->find("start")), input->loadEnd = loadOf(load->find("end"));
    const Json *partial = doc.find("partial");
    input->partial = partial && partial->type == Json::Bool && partial->boolean;
    return true;
}

// One row on one side: the first run's row for its names, and the observations.
struct Observed {
    const ResultRow *row = nullptr;
    std::vector<double> values;   // run medians with several runs, the samples with one
    double median = 0;
};

struct Match {
    std::string key;
    Observed base, fresh;   // row null on the side that lacks it
    double change = 0, p = 1, pHolm = 1;
    std::string verdict;
};

// Every row of a side, keyed, in the order first seen: with several runs each run gives its
// median, with one the run's samples stand.
std::vector<std::pair<std::string, Observed>> observe(const std::vector<Input> &runs)
{
    std::vector<std::pair<std::string, Observed>> out;
    std::unordered_map<std::string, size_t> at;
    for (const Input &run : runs)
        for (const ResultRow &r : run.rows) {
            const auto [it, added] = at.emplace(r.key(), out.size());
            if (added) out.push_back({r.key(), Observed{&r, {}, 0}});
            Observed &o = out[it->second].second;
            if (runs.size() == 1) o.values = r.samples;
            else o.values.push_back(median(r.samples));
        }
    for (auto &entry : out) entry.second.median = median(entry.second.values);
    return out;
}

struct Comparison {
    std::vector<Input> base, fresh;
    std::vector<Match> matches;
    double drift = 0;          // the reference rows' largest |log change|, one run a side
    std::string driftRows;     // "memcpy 4 MiB, 1 thread +12.6%, simple, plain, 1 thread +67.0%"
    double band = 0;           // |log change| within which one run a side gives no verdict
    double noise = -1;         // percent; -1 until set, then the default for the runs given
    std::vector<std::string> lines;   // what the comparison can and cannot tell
};

std::string signedPercent(double change)
{
    if (!std::isfinite(change)) return "beyond the range of a double";
    return (change >= 0 ? "+" : "") + fixed(change, 1) + "%";
}

std::string labelOf(const ResultRow &r)
{
    return rowLabel(r.algo, r.name, r.engine, r.threads);
}

void compareRows(Comparison &c)
{
    const auto base = observe(c.base), fresh = observe(c.fresh);
    std::unordered_map<std::string, size_t> inFresh;
    for (size_t k = 0; k < fresh.size(); k++) inFresh.emplace(fresh[k].first, k);
    std::vector<bool> used(fresh.size(), false);
    for (const auto &[key, b] : base) {
        Match m{key, b, Observed{}, 0, 1, 1, "only in base"};
        const auto found = inFresh.find(key);
        if (found != inFresh.end()) {
            used[found->second] = true;
            m.fresh = fresh[found->second].second;
            m.change = (m.fresh.median - b.median) / b.median * 100;
            m.p = mannWhitney(m.fresh.values, b.values).p;
            m.verdict.clear();
        }
        c.matches.push_back(m);
    }
    for (size_t k = 0; k < fresh.size(); k++)
        if (!used[k]) c.matches.push_back({fresh[k].first, Observed{}, fresh[k].second, 0, 1, 1, "only in new"});

    std::vector<double> p;
    std::vector<Match *> matched;
    for (Match &m : c.matches)
        if (m.base.row && m.fresh.row) matched.push_back(&m), p.push_back(m.p);
    const std::vector<double> adjusted = holm(p);
    const bool single = c.base.size() == 1 && c.fresh.size() == 1;
    for (const Match *m : matched)
        if (single && m->base.row->reference()) {
            const double moved = std::fabs(std::log(m->fresh.median / m->base.median));
            c.drift = std::max(c.drift, moved);
            c.driftRows += (c.driftRows.empty() ? "" : ", ") + labelOf(*m->base.row) + " " + signedPercent(m->change);
        }
    c.band = single ? kDriftFactor * c.drift + std::log1p(c.noise / 100) : std::log1p(c.noise / 100);
    for (size_t k = 0; k < matched.size(); k++) {
        Match &m = *matched[k];
        m.pHolm = adjusted[k];
        const bool beyond = std::fabs(std::log(m.fresh.median / m.base.median)) > c.band;
        m.verdict = m.pHolm < kLevel && beyond ? (m.change > 0 ? "faster" : "slower") : "no clear change";
    }

    // What the inputs can tell.
    const int n1 = int(c.base.size()), n2 = int(c.fresh.size());
    if (single) {
        c.lines.push_back("one run a side: separate runs share no state of the machine, so the drift between them is "
                          "not measured; the test is on each run's own samples");
        size_t fewest[2] = {SIZE_MAX, SIZE_MAX};
        for (const Match *m : matched)
            fewest[0] = std::min(fewest[0], m->base.values.size()), fewest[1] = std::min(fewest[1], m->fresh.values.size());
        if (!matched.empty()) {
            const std::string counts = fewest[0] == fewest[1] ? std::to_string(fewest[0]) + " samples a side"
                                                              : std::to_string(fewest[0]) + " and " +
                                                                    std::to_string(fewest[1]) + " samples";
            const std::string reach = unreachableLine(counts, smallestMannWhitneyP(int(fewest[0]), int(fewest[1])),
                                                      matched.size(), kLevel);
            if (!reach.empty()) c.lines.push_back(reach);
        }
        if (!c.driftRows.empty() && !std::isfinite(c.band))
            c.lines.push_back("reference rows moved: " + c.driftRows + ": no verdict for any change");
        else if (!c.driftRows.empty())
            c.lines.push_back("reference rows moved: " + c.driftRows + "; no verdict for a change from " +
                              signedPercent(std::expm1(-c.band) * 100) + " to " +
                              signedPercent(std::expm1(c.band) * 100) + " (twice their move and the " +
                              fixed(c.noise, 0) + "% noise floor)");
        else
            c.lines.push_back("no reference row (copy ceiling, simple) on both sides: the drift between the runs is "
                              "unknown");
    } else {
        const std::string runs = n1 == n2 ? std::to_string(n1) + " runs a side"
                                          : std::to_string(n1) + " and " + std::to_string(n2) + " runs";
        const std::string reach = unreachableLine(runs, smallestMannWhitneyP(n1, n2), matched.size(), kLevel);
        c.lines.push_back(reach.empty() ? runs + ": each run's median is one observation of its row" : reach);
    }
    if (!single && c.noise > 0) c.lines.push_back("noise floor: no verdict for a change under " + fixed(c.noise, 1) + "%");
}

std::vector<std::string> cellsOf(const Match &m)
{
    const ResultRow &r = m.base.row ? *m.base.row : *m.fresh.row;
    const bool both = m.base.row && m.fresh.row;
    return {r.kind, r.algo >= 0 ? std::to_string(r.algo) : "", r.name, r.engine, std::to_string(r.threads),
            m.base.row ? fixed(m.base.median, 1) : "", m.fresh.row ? fixed(m.fresh.median, 1) : "",
            both && std::isfinite(m.change) ? (m.change >= 0 ? "+" : "") + fixed(m.change, 1) : "", both ? fixed(m.p, 4) : "",
            both ? fixed(m.pHolm, 4) : "", m.verdict};
}

const std::vector<std::string> kCsvHeader = {"kind", "algo", "name", "engine", "threads", "base_median",
                                             "new_median", "change_pct", "p", "p_holm", "verdict"};
const std::vector<std::string> kTextHeader = {"kind", "algo", "name", "engine", "threads", "base steps/s",
                                              "new steps/s", "change %", "p", "p (Holm)", "verdict"};
const std::vector<bool> kLeft = {true, false, true, true, false, false, false, false, false, false, true};

// "base a.json: load average 1.20 at the start, 3.40 at the end", then its warnings.
std::vector<std::string> inputLines(const std::string &side, const std::vector<Input> &runs)
{
    std::vector<std::string> out;
    for (const Input &in : runs) {
        std::string line = side + " " + visible(in.path) + ": load average ";
        line += in.loadStart < 0 ? "not recorded" : fixed(in.loadStart, 2) + " at the start, " + fixed(in.loadEnd, 2) + " at the end";
        if (in.partial) line += "; partial (interrupted)";
        out.push_back(line + (in.warnings.empty() ? "; no warnings" : "; " + std::to_string(in.warnings.size()) + " warnings:"));
        for (const std::string &w : in.warnings) out.push_back("  warning: " + visible(w));
    }
    return out;
}

std::string summaryLine(const Comparison &c)
{
    std::vector<double> ratios;
    int faster = 0, slower = 0;
    for (const Match &m : c.matches) {
        if (!m.base.row || !m.fresh.row) continue;
        ratios.push_back(m.fresh.median / m.base.median);
        faster += m.verdict == "faster", slower += m.verdict == "slower";
    }
    if (ratios.empty()) return "summary: no row on both sides";
    const double g = geometricMean(ratios);
    const std::string change = std::isfinite(g) && g > 0 ? "new is " + signedPercent((g - 1) * 100) + " in steps per second"
                                                         : "the change in steps per second is beyond the range of a double";
    return "summary: over " + std::to_string(ratios.size()) + " matched rows, " + change + " (geometric mean); " +
           std::to_string(faster) + " faster, " + std::to_string(slower) + " slower, " +
           std::to_string(ratios.size() - faster - slower) + " no clear change";
}

std::string pathsOf(const std::vector<Input> &runs)
{
    std::string out;
    for (const Input &in : runs) out += (out.empty() ? "" : " ") + visible(in.path);
    return out;
}

std::string formatComparison(const Comparison &c, Format format)
{
    std::vector<std::vector<std::string>> rows;
    for (const Match &m : c.matches) rows.push_back(cellsOf(m));
    const std::string title = "rotbench-cli compare: base " + pathsOf(c.base) + ", new " + pathsOf(c.fresh);
    std::vector<std::string> notes = c.lines;
    notes.push_back(summaryLine(c));
    for (const std::string &l : inputLines("base", c.base)) notes.push_back(l);
    for (const std::string &l : inputLines("new", c.fresh)) notes.push_back(l);
    const auto joined = [&](const std::string &prefix) {
        std::string out;
        for (const std::string &l : notes) out += prefix + l + "\n";
        return out;
    };
    switch (format) {
    case Format::Table:
        rows.insert(rows.begin(), kTextHeader);
        return title + "\n\n" + alignedTable(rows, kLeft) + "\n" + joined("");
    case Format::Markdown:
        rows.insert(rows.begin(), kTextHeader);
        for (std::string &l : notes) l = markdownText(l);
        return "**" + markdownText(title) + "**\n\n" + markdownTable(rows, kLeft) + "\n" + joined("- ");
    case Format::Csv: {
        std::string out = csvLine(kCsvHeader);
        for (const auto &r : rows) out += csvLine(r);
        return out;
    }
    case Format::Json: break;
    }
    const auto strings = [](const std::vector<Input> &runs, const std::function<std::string(const Input &)> &of) {
        std::string out;
        for (const Input &in : runs) out += (out.empty() ? "" : ", ") + of(in);
        return "[" + out + "]";
    };
    const auto path = [](const Input &in) { return jsonString(in.path); };
    const auto record = [](const Input &in) {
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
    for (size_t k = 0; k < rows.size(); k++) {
        const std::vector<std::string> &r = rows[k];
        const auto num = [](const std::string &cell) { return jsonNumber(cell); };
        out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(r[0]) + ", \"algo\": " + num(r[1]) +
               ", \"name\": " + jsonString(r[2]) + ", \"engine\": " + (r[3].empty() ? "null" : jsonString(r[3])) +
               ", \"threads\": " + r[4] + ", \"base_median\": " + num(r[5]) + ", \"new_median\": " + num(r[6]) +
               ", \"change_pct\": " + num(r[7].empty() || r[7][0] != '+' ? r[7] : r[7].substr(1)) +
               ", \"p\": " + num(r[8]) + ", \"p_holm\": " + num(r[9]) + ", \"verdict\": " + jsonString(r[10]) + "}";
    }
    out += rows.empty() ? "]," : "\n  ],";
    std::string lines;
    for (const std::string &l : c.lines) lines += (lines.empty() ? "" : ", ") + jsonString(l);
    return out + "\n  \"drift_band_pct\": " + (single ? jsonNumber(std::expm1(c.band) * 100, 1) : "null") +
           ", \"noise_pct\": " + jsonNumber(c.noise, 1) + ",\n  \"notes\": [" + lines + "],\n  \"summary\": " +
           jsonString(summaryLine(c)) + "\n}\n";
}

// The comparison as a page: the runs, what they can tell, the verdicts counted, the table.
std::string comparisonPage(const Comparison &c)
{
    HtmlPage page("rotbench-cli compare");
    page.facts({{"base", pathsOf(c.base)}, {"new", pathsOf(c.fresh)}});
    for (const std::string &l : c.lines) page.paragraph(l);
    page.paragraph(summaryLine(c));
    HtmlPage::Table table;
    table.header = kTextHeader;
    for (const Match &m : c.matches) table.rows.push_back(cellsOf(m));
    for (bool left : kLeft) table.numeric.push_back(!left);
    page.table("Rows (click a column to sort)", table);
    return page.str();
}

// compare on two counts files: to standard output or output; the exit status: 1 when a file cannot
// be read or is not a counts result, the two count different steps, the output cannot be written,
// or (with failOnMore) a count of a matched row grows by more than that percentage.
int compareCounts(const InputText &baseInput, const InputText &freshInput, Format format, const std::string &output,
                  std::optional<double> failOnMore)
{
    const std::string &basePath = baseInput.path, &freshPath = freshInput.path;
    CountFile base, fresh;
    std::string error;
    const auto fail = [](const std::string &line) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", line.c_str());
        return 1;
    };
    if (!readCountsFile(baseInput, &base, &error) || !readCountsFile(freshInput, &fresh, &error)) return fail(error);
    if (base.angles != fresh.angles)
        return fail("the two files count different steps (degrees " + base.angles + " and " + fresh.angles +
                    "): their totals cannot be compared");
    const CountComparison comparison = compareCountFiles(base, fresh);
    const std::string text = formatCountComparison(comparison, basePath, freshPath, format);
    if (output.empty()) std::fputs(text.c_str(), stdout);
    else if (!writeText(output, text, &error)) return fail("cannot write " + visible(output) + ": " + error);
    if (!failOnMore) return 0;
    const std::vector<CountChange> grown = grownBeyond(comparison, *failOnMore);
    if (grown.empty()) return 0;
    std::string list;
    for (const CountChange &c : grown)
        list += (list.empty() ? "" : "; ") + c.base->label() + ": " + kCountNames[c.event] + " " + percentText(c.percent());
    return fail(std::to_string(grown.size()) + " counts grew by more than " + fixed(*failOnMore, 2) + "%: " + list);
}

}  // namespace

int compareCommand(int argc, char **argv)
{
    std::vector<std::string> files[2];
    bool split = false;
    Format format = Format::Table;
    std::string output, html;
    std::optional<double> failOnSlower, failOnMore;
    Comparison c;
    const auto percentage = [](const std::string &name, const std::string &v) {
        return parseNumber(name, v, 0, 1e6, "a percentage of 0 or more");
    };
    ArgWalker args(argc, argv);
    while (args.next()) {
        if (args.name() == "--format") {
            format = parseFormat(args.value());
        } else if (args.name() == "--output") {
            output = args.value();
        } else if (args.name() == "--fail-on-slower") {
            failOnSlower = percentage("--fail-on-slower", args.value());
        } else if (args.name() == "--html") {
            html = args.value();
        } else if (args.name() == "--fail-on-more") {
            failOnMore = percentage("--fail-on-more", args.value());
        } else if (args.name() == "--noise") {
            c.noise = percentage("--noise", args.value());
        } else if (args.name() == "--") {
            if (split) throw UsageError("'--' given twice: it separates the base runs from the new ones");
            split = true;
        } else if (args.name().rfind("-", 0) == 0 && args.name() != "-") {
            args.unknown();
        } else {
            files[split].push_back(args.name());
        }
    }
    if (!split) {
        if (files[0].size() != 2)
            throw UsageError("compare takes two result files, BASE.json and NEW.json, or runs on each side of '--'; " +
                             std::to_string(files[0].size()) + " given");
        files[1] = {files[0][1]};
        files[0].pop_back();
    } else if (files[0].empty() || files[1].empty()) {
        throw UsageError(std::string("no result file ") + (files[0].empty() ? "before" : "after") + " '--'");
    }

    std::vector<std::string> outputs;
    std::vector<InputFile> inputs;
    for (const std::string &path : {output, html})
        if (!path.empty()) outputs.push_back(path);
    for (const std::vector<std::string> &side : files)
        for (const std::string &f : side) inputs.push_back({"compared", f});
    checkOutputs(outputs, inputs);

    std::string error;
    if (const std::string unwritable = firstUnwritable(outputs); !unwritable.empty()) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", unwritable.c_str());
        return 1;
    }
    // Each file read once, in the order given: a pipe cannot be read again.
    std::vector<InputText> texts[2];
    for (int side = 0; side < 2; side++)
        for (const std::string &f : files[side]) {
            texts[side].push_back({f, ""});
            std::string why;
            if (!readJsonFile(f, &texts[side].back().text, &why)) {
                std::fprintf(stderr, "rotbench-cli compare: %s: %s\n", visible(f).c_str(), why.c_str());
                return 1;
            }
        }
    // Counts do not drift: one file a side, compared exactly.
    if (isCountsText(texts[0][0].text) || isCountsText(texts[1][0].text)) {
        if (files[0].size() != 1 || files[1].size() != 1) throw UsageError("counts are compared one file with one");
        if (failOnSlower) throw UsageError("--fail-on-slower is for timing files; counts take --fail-on-more");
        if (!html.empty()) throw UsageError("--html is for timing files");
        return compareCounts(texts[0][0], texts[1][0], format, output, failOnMore);
    }
    if (failOnMore) throw UsageError("--fail-on-more is for counts files; timing files take --fail-on-slower");
    for (int side = 0; side < 2; side++)
        for (const InputText &in : texts[side]) {
            std::vector<Input> &runs = side ? c.fresh : c.base;
            runs.emplace_back();
            if (!readResult(in, &runs.back(), &error)) {
                std::fprintf(stderr, "rotbench-cli compare: %s\n", error.c_str());
                return 1;
            }
        }
    if (c.noise < 0) c.noise = c.base.size() == 1 && c.fresh.size() == 1 ? kSingleRunNoise : 0;
    compareRows(c);
    const std::string text = formatComparison(c, format);
    if (!html.empty() && !writeText(html, comparisonPage(c), &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(html).c_str(), error.c_str());
        return 1;
    }
    // Figures beyond the range of a double (medians of samples near its top) cannot be shown.
    for (const Match &m : c.matches)
        if (m.base.row && m.fresh.row && !(std::isfinite(m.base.median) && std::isfinite(m.fresh.median) && std::isfinite(m.change)))
            std::fprintf(stderr, "rotbench-cli compare: warning: %s: a median or the change is beyond the range of a double%s\n",
                         labelOf(*m.base.row).c_str(), format == Format::Json ? " (null in the JSON)" : "");
    if (output.empty()) {
        std::fputs(text.c_str(), tableStream(outputs));
    } else if (!writeText(output, text, &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(output).c_str(), error.c_str());
        return 1;
    }
    if (!failOnSlower) return 0;
    std::vector<std::string> slower;
    for (const Match &m : c.matches)
        if (m.verdict == "slower" && -m.change > *failOnSlower) slower.push_back(labelOf(*m.base.row));
    if (slower.empty()) return 0;
    std::string list;
    for (const std::string &s : slower) list += (list.empty() ? "" : "; ") + s;
    std::fprintf(stderr, "rotbench-cli compare: %zu rows significantly slower by more than %s%%: %s\n", slower.size(),
                 fixed(*failOnSlower, 1).c_str(), list.c_str());
    return 1;
}
