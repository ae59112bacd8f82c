#include "cli/bench/export/report_formats.h"

#include <algorithm>
#include <tuple>

#include "cli/bench/analysis/noise.h"
#include "cli/bench/analysis/speeds.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/record/json.h"
#include "cli/options.h"
#include "cli/text.h"

const char kWarnedMark[] = "~";
const char kWarnedLegend[] = "~ a warning concerns the row: its figures are less sure";
const char kRatioLegend[] = "vs simple, vs ceiling, vs limit: the median of the rounds' paired ratios (each round's two samples "
                            "taken close in time) ± their median absolute deviation";

bool warned(const Report &report, const Row &row)
{
    const std::string label = rowLabel(row);
    for (const Warning &w : report.warnings)
        if (w.marks && w.row == label) return true;
    return false;
}

std::string shortName(const std::string &name)
{
    if (name.size() <= kShortName) return name;
    std::string cut = name.substr(0, kShortName - 3);
    cut.erase(cut.find_last_not_of(", ") + 1);
    return cut + "...";
}

Format parseFormat(const std::string &text)
{
    static const std::vector<std::string> names = {"table", "csv", "json", "markdown"};
    for (size_t k = 0; k < names.size(); k++)
        if (text == names[k]) return Format(k);
    throw UsageError("unknown format '" + text + "' (table, csv, json or markdown)" + didYouMean(text, names));
}

namespace {

enum Cell {
    kKind, kAlgo, kName, kEngine, kThreads, kMedian, kMin, kMax, kSpread, kNsPerPixel,
    kVsSimple, kVsSimplePm, kVsCeiling, kVsCeilingPm, kVsLimit, kVsLimitPm, kColumns
};
const std::vector<std::string> kCsvHeader = {
    "kind", "algo", "name", "engine", "threads", "median_steps_per_s", "min_steps_per_s", "max_steps_per_s",
    "spread", "ns_per_pixel", "vs_simple", "vs_simple_pm", "vs_ceiling", "vs_ceiling_pm", "vs_limit", "vs_limit_pm"};

}  // namespace

std::vector<const Row *> tableRows(const Report &report)
{
    std::vector<const Row *> rows;
    for (const Row &r : report.results) rows.push_back(&r);
    if (report.order == RowOrder::Speed)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row *a, const Row *b) { return a->rates.median > b->rates.median; });
    if (report.order == RowOrder::Name)
        std::stable_sort(rows.begin(), rows.end(), [](const Row *a, const Row *b) {
            return std::tie(a->name, a->engine, a->threads) < std::tie(b->name, b->engine, b->threads);
        });
    return rows;
}

namespace {

// One row's cells in column order, as numbers to print; an absent value is the empty string.
std::vector<std::string> cells(const Report &report, const Row &row)
{
    const std::optional<Ratio> simple = vsSimple(report, row);
    const Ratio ceiling = vsCeiling(report, row);
    const std::optional<Ratio> limit = vsLimit(report, row);
    return {kindName(row.kind),
            row.algo >= 0 ? std::to_string(row.algo) : "",
            row.name,
            engineOf(row),
            std::to_string(row.threads),
            fixed(row.rates.median, 1),
            fixed(row.rates.min, 1),
            fixed(row.rates.max, 1),
            fixed(row.rates.spread, 4),
            fixed(nsPerPixel(row), 3),
            simple ? fixed(simple->value, 3) : "",
            simple ? fixed(simple->pm, 3) : "",
            fixed(ceiling.value, 3),
            fixed(ceiling.pm, 3),
            limit ? fixed(limit->value, 3) : "",
            limit ? fixed(limit->pm, 3) : ""};
}

// With bench --counts, two more columns: instructions and last-level misses per pixel.
bool counted(const Report &report)
{
    for (const Row &r : report.results)
        if (r.instructionsPerPixel >= 0) return true;
    return false;
}

std::vector<std::string> countCells(const Row &row)
{
    if (row.instructionsPerPixel < 0) return {"", ""};
    return {fixed(row.instructionsPerPixel, 4), fixed(row.llMissesPerPixel, 6)};
}

// The table's columns; with bench --counts, instructions and last-level misses per pixel last.
std::vector<Column> tableColumns(const Report &report)
{
    std::vector<Column> columns = {
        {"kind", true},          {"algo", false},        {"name", true},        {"engine", true},
        {"threads", false},      {"median steps/s", false}, {"min steps/s", false}, {"max steps/s", false},
        {"spread", false},       {"ns/pixel", false},    {"vs simple", false},  {"vs ceiling", false},
        {"vs limit", false}};
    if (counted(report)) columns.insert(columns.end(), {{"instr/pixel", false}, {"LL misses/pixel", false}});
    return columns;
}

}  // namespace

std::vector<std::vector<std::string>> tableCells(const Report &report, bool shorten)
{
    std::vector<std::vector<std::string>> out = {headings(tableColumns(report))};
    for (const Row *row : tableRows(report)) {
        const std::vector<std::string> c = cells(report, *row);
        const auto pm = [&](int value, int pm) { return c[value].empty() ? "" : c[value] + " ± " + c[pm]; };
        const std::string name = (shorten ? shortName(c[kName]) : c[kName]) +
                                 (warned(report, *row) ? std::string(" ") + kWarnedMark : "");
        out.push_back({c[kKind], c[kAlgo], name, c[kEngine], c[kThreads], c[kMedian], c[kMin], c[kMax],
                       "±" + percent(row->rates.spread, 1), c[kNsPerPixel], pm(kVsSimple, kVsSimplePm),
                       pm(kVsCeiling, kVsCeilingPm), pm(kVsLimit, kVsLimitPm)});
        if (counted(report)) out.back().insert(out.back().end(), {countCells(*row)[0], countCells(*row)[1]});
    }
    return out;
}

std::vector<bool> tableLeft(const Report &report)
{
    return textColumns(tableColumns(report));
}

namespace {

std::string peersLine(const BuildInfo &b)
{
    const auto one = [](const char *name, const std::string &version) {
        return std::string(name) + (version.empty() ? " not found at build time" : " " + version);
    };
    return one("OpenCV", b.opencv) + ", " + one("pixman", b.pixman) + ", " + one("Halide", b.halide);
}

std::string loadLine(const RunRecord &run)
{
    return fixed(run.loadStart[0], 2) + " at start, " + fixed(run.loadEnd[0], 2) + " at end (1-minute load average; " +
           fixed(run.ownThreads, 1) + " CPUs kept busy by this run)";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> headingLines(const Report &r)
{
    const RunRecord &run = r.run;
    std::vector<std::pair<std::string, std::string>> lines = {{"tool", "rotbench-cli " + run.version + ", run at " + run.timeUtc},
            {"machine", r.machine.cpu + ", " + std::to_string(r.machine.cores) + " cores, " + r.machine.system},
            {"vectors", "tuned engine: " + r.machine.vectorPaths},
            {"placement", run.placement},
            {"load", loadLine(run)},
            {"build", r.build.compiler + ", " + r.build.buildType + ": " + r.build.flags},
            {"peers", peersLine(r.build)},
            {"source", sourceLine(run)},
            {"start-up", fixed(r.startupMs, 1) + " ms"},
            {"plan", planLine(run)},
            {"sampling", describePlan(run.plan)},
            {"engines", joined(run.engines, [](Engine e) { return std::string(engineName(e)); }) + "; threads " +
                            joined(run.threads, [](int t) { return std::to_string(t); })}};
    return lines;
}

const char kReportTitle[] = "rotbench-cli bench: rotation steps per second, 1024 x 1024 RGBA, one degree a step";

namespace {

// Shown visibly: the machine's name and the source's come from outside.
std::vector<std::pair<std::string, std::string>> heading(const Report &r)
{
    std::vector<std::pair<std::string, std::string>> lines = headingLines(r);
    for (auto &line : lines) line.second = visible(line.second);
    return lines;
}

// "summary", with how its ratios were taken in parentheses where they have intervals.
std::string summaryHeading(const Summary &summary)
{
    return summary.method.empty() ? "summary" : "summary (" + summary.method + ")";
}

bool anyWarned(const Report &report)
{
    for (const Row *r : tableRows(report))
        if (warned(report, *r)) return true;
    return false;
}

std::string table(const Report &report, WarningsIn where)
{
    std::string out = std::string(kReportTitle) + "\n\n";
    for (const auto &[key, value] : heading(report)) out += key + std::string(11 - key.size(), ' ') + value + "\n";
    out += "\n" + alignedTable(tableCells(report, true), tableLeft(report));
    out += kRatioLegend + std::string("\n");
    if (anyWarned(report)) out += kWarnedLegend + std::string("\n");
    if (!report.summary.findings.empty()) out += "\n" + summaryHeading(report.summary) + "\n";
    for (const Finding &f : report.summary.findings) out += "  " + visible(f.text) + "\n";
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += visible(n) + "\n";
    const std::vector<std::string> lines = noiseLines(report);
    if (where == WarningsIn::Elsewhere && !lines.empty())
        out += std::to_string(lines.size()) + (lines.size() == 1 ? " warning" : " warnings") +
               " on standard error; the JSON lists each of the " + std::to_string(report.warnings.size()) +
               " findings behind them\n";
    if (where == WarningsIn::Report)
        for (const std::string &w : lines) out += "warning: " + visible(w) + "\n";
    return out;
}

std::string csv(const Report &report)
{
    std::vector<std::string> header = kCsvHeader;
    if (counted(report)) header.insert(header.end(), {"instructions_per_pixel", "ll_misses_per_pixel"});
    std::string out = csvLine(header);
    for (const Row *row : tableRows(report)) {
        std::vector<std::string> c = cells(report, *row);
        if (counted(report)) c.insert(c.end(), {countCells(*row)[0], countCells(*row)[1]});
        out += csvLine(c);
    }
    return out;
}

std::string markdown(const Report &report)
{
    std::string out = std::string("**") + kReportTitle + "**\n\n";
    for (const auto &[key, value] : heading(report)) out += "- " + key + ": " + markdownText(value) + "\n";
    out += "\n" + markdownTable(tableCells(report, false), tableLeft(report));
    out += "\n" + markdownText(kRatioLegend) + "\n";
    if (anyWarned(report)) out += "\n" + markdownText(kWarnedLegend) + "\n";
    if (!report.summary.findings.empty()) out += "\n**" + markdownText(summaryHeading(report.summary)) + "**\n\n";
    for (const Finding &f : report.summary.findings) out += "- " + markdownText(visible(f.text)) + "\n";
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += "- " + markdownText(visible(n)) + "\n";
    for (const std::string &w : noiseLines(report)) out += "- warning: " + markdownText(visible(w)) + "\n";
    return out;
}

// A cell as JSON: the empty one is null, a text cell a string, the others numbers as they are.
std::string jsonCell(const std::string &cell, bool text)
{
    return text ? (cell.empty() ? "null" : jsonString(cell)) : jsonNumber(cell);
}

std::string jsonNumbers(const std::vector<double> &values, int decimals)
{
    return "[" + joined(values, [&](double v) { return jsonNumber(v, decimals); }) + "]";
}

std::string jsonStrings(const std::vector<std::string> &values)
{
    return "[" + joined(values, jsonString) + "]";
}

std::string jsonEngines(const std::vector<Engine> &engines)
{
    return "[" + joined(engines, [](Engine e) { return jsonString(engineName(e)); }) + "]";
}

// Where the row's samples split into two speeds: the slow rounds and what the machine did in
// them, each figure as [the slow rounds, the others]; null where they did not.
std::string jsonTwoSpeeds(const Samples &samples)
{
    const std::optional<TwoSpeeds> split = twoSpeeds(samples);
    if (!split) return "null";
    const auto both = [](const double v[2]) { return jsonNumbers({v[0], v[1]}, 3); };
    return "{\"slow_rounds\": [" + joined(split->slowRounds, [](int r) { return std::to_string(r); }) +
           "], \"slow\": " + jsonNumber(split->slow, 2) + ", \"fast\": " + jsonNumber(split->fast, 2) +
           ", \"cpu_share\": " + both(split->share) + ", \"others\": " + both(split->others) +
           ", \"steal\": " + both(split->steal) + "}";
}

std::string jsonRow(const Report &report, const Row &row)
{
    const std::vector<std::string> c = cells(report, row);
    return "{\"kind\": " + jsonString(c[kKind]) + ", \"algo\": " + jsonCell(c[kAlgo], false) +
           ", \"name\": " + jsonString(c[kName]) + ", \"engine\": " + jsonCell(c[kEngine], true) +
           ", \"threads\": " + c[kThreads] + ", \"steps_per_s\": {\"median\": " + jsonCell(c[kMedian], false) +
           ", \"min\": " + jsonCell(c[kMin], false) + ", \"max\": " + jsonCell(c[kMax], false) +
           "}, \"spread\": " + jsonCell(c[kSpread], false) +
           ", \"samples\": " + jsonNumbers(row.samples.rates, 2) +
           ", \"cpu_share\": " + jsonNumbers(row.samples.cpuShare, 3) +
           ", \"steal\": " + jsonNumbers(row.samples.steal, 3) + ", \"others\": " + jsonNumbers(row.samples.others, 3) +
           ", \"two_speeds\": " + jsonTwoSpeeds(row.samples) + ", \"ns_per_pixel\": " + jsonCell(c[kNsPerPixel], false) +
           ", \"vs_simple\": " + jsonCell(c[kVsSimple], false) + ", \"vs_simple_pm\": " + jsonCell(c[kVsSimplePm], false) +
           ", \"vs_ceiling\": " + jsonCell(c[kVsCeiling], false) + ", \"vs_ceiling_pm\": " + jsonCell(c[kVsCeilingPm], false) +
           ", \"vs_limit\": " + jsonCell(c[kVsLimit], false) + ", \"vs_limit_pm\": " + jsonCell(c[kVsLimitPm], false) +
           (counted(report) ? ", \"instructions_per_pixel\": " + jsonCell(countCells(row)[0], false) +
                                  ", \"ll_misses_per_pixel\": " + jsonCell(countCells(row)[1], false)
                            : "") +
           ", \"warned\": " + (warned(report, row) ? "true" : "false") + "}";
}

std::vector<std::string> warningLines(const std::vector<Warning> &warnings)
{
    std::vector<std::string> lines;
    for (const Warning &w : warnings) lines.push_back(w.text);
    return lines;
}

// A ratio with its interval as JSON: ratio, low, high, confidence and pairs (0: the rounds').
std::string jsonMargin(double ratio, double low, double high, double confidence, int pairs)
{
    return "{\"ratio\": " + jsonNumber(ratio, 4) + ", \"low\": " + jsonNumber(low, 4) + ", \"high\": " + jsonNumber(high, 4) +
           ", \"confidence\": " + jsonNumber(confidence, 4) + ", \"pairs\": " + std::to_string(pairs) + "}";
}

// The findings with their figures: what, the two rows' labels, the ratio and its interval; for
// a ranking question, the rows it ties with or the next row and the margin over it.
std::string jsonSummary(const Report &report)
{
    const std::vector<Finding> &found = report.summary.findings;
    const auto label = [&](int k) { return jsonString(rowLabel(report.results[size_t(k)])); };
    const auto margin = [](const Margin &m) { return jsonMargin(m.ratio, m.low, m.high, m.confidence, m.pairs); };
    return "[" + joined(found, [&](const Finding &f) {
               const bool ratio = f.base >= 0;
               std::string out = "\n    {\"what\": " + jsonString(f.what) + ", \"row\": " + label(f.row) +
                      ", \"over\": " + (ratio ? label(f.base) : "null") +
                      ", \"ratio\": " + (ratio ? jsonNumber(f.ratio.value, 4) : "null") +
                      ", \"low\": " + (ratio && f.ratio.rounds > 1 ? jsonNumber(f.ratio.low, 4) : "null") +
                      ", \"high\": " + (ratio && f.ratio.rounds > 1 ? jsonNumber(f.ratio.high, 4) : "null") +
                      ", \"confidence\": " + (ratio ? jsonNumber(f.ratio.confidence, 4) : "null") +
                      ", \"rounds\": " + std::to_string(f.ratio.rounds);
               if (f.ranked) {
                   std::string tie;
                   for (size_t k = 0; k < f.tie.size(); k++)
                       tie += std::string(k ? ", " : "") + "{\"row\": " + label(f.tie[k].first) +
                              ", \"vs_winner\": " + margin(f.tie[k].second) + "}";
                   out += ",\n     \"tie\": [" + tie + "], \"next\": " + (f.next >= 0 ? label(f.next) : "null") +
                          ", \"margin\": " + (f.next >= 0 ? margin(f.margin) : "null");
               }
               return out + ", \"text\": " + jsonString(f.text) + "}";
           }) + (found.empty() ? "]" : "\n  ]");
}

// The pairs the ranking took: each question, its final leader, and each rival's pairs and verdict.
std::string jsonRanking(const Report &report)
{
    const auto label = [&](int k) { return jsonString(rowLabel(report.results[size_t(k)])); };
    const auto verdict = [](PairedVerdict v) {
        return v == PairedVerdict::Faster ? "faster" : v == PairedVerdict::Slower ? "slower"
                                               : v == PairedVerdict::Unclear ? "no clear difference" : "no pairs";
    };
    return "[" + joined(report.decisions, [&](const Decision &d) {
               return "\n    {\"what\": " + jsonString(d.contest.what) + ", \"leader\": " + label(d.contest.leader) +
                      ", \"settled\": " + (d.settled ? "true" : "false") + ", \"seconds\": " + jsonNumber(d.seconds, 2) +
                      ", \"cpu_time\": " + (d.contest.cpuTime ? "true" : "false") +
                      ", \"duels\": [" + joined(d.duels, [&](const Duel &u) {
                          const PairedJudgement &j = u.judged;
                          return "\n      {\"row\": " + label(u.rival) + ", \"verdict\": " + jsonString(verdict(j.verdict)) +
                                 ", \"ratio\": " + jsonNumber(j.ratio, 4) + ", \"low\": " + jsonNumber(j.low, 4) +
                                 ", \"high\": " + jsonNumber(j.high, 4) + ", \"confidence\": " + jsonNumber(j.confidence, 4) +
                                 ", \"p\": " + jsonNumber(j.p, 6) + ", \"p_holm\": " + jsonNumber(j.pHolm, 6) +
                                 ", \"steps\": " + std::to_string(u.steps) +
                                 ", \"leader_rates\": " + jsonNumbers(u.leaderRates, 2) +
                                 ", \"rates\": " + jsonNumbers(u.rivalRates, 2) + "}";
                      }) + "]}";
           }) + (report.decisions.empty() ? "]" : "\n  ]");
}

std::string json(const Report &report)
{
    const MachineInfo &m = report.machine;
    const BuildInfo &b = report.build;
    const RunRecord &run = report.run;
    const Plan &p = run.plan;
    const auto load = [](const double *l) { return "[" + jsonNumber(l[0], 2) + ", " + jsonNumber(l[1], 2) + ", " + jsonNumber(l[2], 2) + "]"; };
    std::string out = "{\n";
    out += "  \"tool\": {\"name\": \"rotbench-cli\", \"version\": " + jsonString(run.version) + "},\n";
    out += "  \"time_utc\": " + jsonString(run.timeUtc) + ",\n";
    out += "  \"partial\": " + std::string(run.interruptedBy.empty() ? "false" : "true") +
           ", \"interrupted_by\": " + jsonCell(run.interruptedBy, true) + ",\n";
    out += "  \"machine\": {\"cpu\": " + jsonString(m.cpu) + ", \"cores\": " + std::to_string(m.cores) +
           ", \"system\": " + jsonString(m.system) + ", \"vector_paths\": " + jsonString(m.vectorPaths) +
           ", \"pinned_cpu\": " + (run.pinnedCpu < 0 ? "null" : std::to_string(run.pinnedCpu)) +
           ", \"placement\": " + jsonString(run.placement) + ",\n              \"load_average\": {\"start\": " +
           load(run.loadStart) + ", \"end\": " + load(run.loadEnd) + "}, \"own_threads\": " + jsonNumber(run.ownThreads, 2) +
           "},\n";
    out += "  \"build\": {\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
           ", \"flags\": " + jsonString(b.flags) + ", \"opencv\": " + jsonCell(b.opencv, true) +
           ", \"pixman\": " + jsonCell(b.pixman, true) + ", \"halide\": " + jsonCell(b.halide, true) + "},\n";
    out += "  \"source\": {\"kind\": " + std::string(run.sourcePath.empty() ? "\"test pattern\"" : "\"image\"") +
           ", \"path\": " + jsonCell(run.sourcePath, true) + ", \"width\": " + std::to_string(run.sourceWidth) +
           ", \"height\": " + std::to_string(run.sourceHeight) + "},\n";
    out += "  \"plan\": {\"preset\": " + jsonString(p.preset) + ", \"customised\": " +
           (run.planCustomised ? "true" : "false") + ", \"warmup_steps\": " + std::to_string(p.warmupSteps) +
           ", \"unit_steps\": " + std::to_string(p.unitSteps) + ", \"min_sample_s\": " + jsonNumber(p.minSampleSeconds, 3) +
           ", \"rounds\": " + std::to_string(p.rounds) + ", \"min_rounds\": " + std::to_string(p.minRounds) +
           ", \"max_time_s\": " + jsonNumber(p.capSeconds, 1) + ", \"decide_s\": " + jsonNumber(p.decideSeconds, 1) +
           ", \"rounds_run\": " + std::to_string(run.roundsRun) +
           ", \"seed\": " + std::to_string(run.seed) + "},\n";
    out += "  \"engines\": " + jsonEngines(run.engines) + ", \"threads\": [" +
           joined(run.threads, [](int t) { return std::to_string(t); }) + "],\n";
    out += "  \"startup_ms\": " + jsonNumber(report.startupMs, 1) + ",\n";
    out += "  \"peer_checks\": [" + joined(report.checks, [](const PeerCheckRecord &c) {
               return "{\"name\": " + jsonString(c.name) + ", \"threads\": " + std::to_string(c.threads) +
                      ", \"equal\": " + jsonNumber(c.equal, 6) + ", \"nearby\": " + jsonNumber(c.nearby, 6) +
                      ", \"passed\": " + (c.passed ? "true" : "false") + ", \"prepare_ms\": " + jsonNumber(c.prepareMs, 1) + "}";
           }) + "],\n";
    out += "  \"ceiling\": " + jsonRow(report, ceilingOf(report)) + ",\n";
    out += "  \"results\": [";
    for (size_t k = 0; k < report.results.size(); k++)
        out += std::string(k ? "," : "") + "\n    " + jsonRow(report, report.results[k]);
    out += report.results.empty() ? "],\n" : "\n  ],\n";
    out += "  \"notes\": " + jsonStrings(report.notes) + ",\n";
    out += "  \"summary\": " + jsonSummary(report) + ",\n";
    out += "  \"ranking\": " + jsonRanking(report) + ",\n";
    out += "  \"warnings\": " + jsonStrings(warningLines(report.warnings)) + ",\n";
    out += "  \"warning_groups\": " + jsonStrings(noiseLines(report)) + "\n}\n";
    return out;
}

}  // namespace

std::string formatReport(const Report &report, Format format, WarningsIn warnings)
{
    switch (format) {
    case Format::Table: return table(report, warnings);
    case Format::Csv: return csv(report);
    case Format::Json: return json(report);
    case Format::Markdown: return markdown(report);
    }
    return "";
}
