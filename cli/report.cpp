/*
 * Turns a benchmark's finished record into text in one of four forms. formatReport() picks the
 * writer, and each writer takes its rows from cells(), which formats the numbers once; the table
 * and markdown forms reshape those cells through textCells() and share heading(). Ratios are
 * worked out on demand from the rows in report.results, against the first one-thread ceiling row
 * and the first row of algorithm 1. The report itself is only read.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "cli/bench/tables.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/stats.h"
#include "cli/text.h"
#include "image/buffers.h"

// The first ceiling row run on one thread. The reference points into the report, so it must not
// outlive it.
const Row &ceilingOf(const Report &report)
{
    // Static, so that the reference returned when no ceiling row exists stays valid after the
    // call.
    static const Row none;
    for (const Row &r : report.results)
        if (r.kind == RowKind::Ceiling && r.threads == 1) return r;
    return none;
}

// The path is returned as it is; heading() passes it through visible() before it is shown.
std::string sourceLine(const RunRecord &run)
{
    if (run.sourcePath.empty()) return "test pattern";
    return run.sourcePath + " (" + std::to_string(run.sourceWidth) + " x " + std::to_string(run.sourceHeight) +
           ")";
}

// An interrupted run might end in "3 of 5 rounds run, partial: interrupted by SIGINT".
std::string planLine(const RunRecord &run)
{
    std::string line = std::string(run.plan.preset) + " plan" + (run.planCustomised ? " (changed)" : "") + ", " +
                       std::to_string(run.roundsRun) + " of " + std::to_string(run.plan.rounds) + " rounds run";
    if (!run.interruptedBy.empty()) line += ", partial: interrupted by " + run.interruptedBy;
    return line;
}

// The median is in steps per second and a step covers kPixels pixels. At 1,000 steps per second
// and 1,048,576 pixels, 1e9 / 1,048,576,000 gives about 0.954 ns.
double nsPerPixel(const Row &row)
{
    return 1e9 / (row.rates.median * kPixels);
}

namespace {

// The value divides the two medians, while its ± comes from ratios taken round by round, so that a
// slowdown hitting both rows in the same round largely cancels out. Samples are paired by index
// and the longer list's extra ones are ignored: rates 200, 210, 190 against 100, 100 give the
// ratios 2.0 and 2.1.
Ratio ratio(const Row &row, const Row &base)
{
    const std::vector<double> &a = row.samples.rates, &b = base.samples.rates;
    std::vector<double> perRound;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++) perRound.push_back(a[k] / b[k]);
    return {row.rates.median / base.rates.median, medianDeviation(perRound)};
}

}  // namespace

// The base is the first row of algorithm 1, whatever its engine or thread count, so the order of
// report.results decides it when there are several. With no such row the result is empty, and so
// are both of its cells.
std::optional<Ratio> vsSimple(const Report &report, const Row &row)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Algorithm && r.algo == 1) return ratio(row, r);
    return std::nullopt;
}

// Rows run on several threads are also held against the one-thread ceiling; nothing is divided by
// the thread count.
Ratio vsCeiling(const Report &report, const Row &row)
{
    return ratio(row, ceilingOf(report));
}

Format parseFormat(const std::string &text)
{
    // The position found is cast straight to Format, so this list must keep the order of that
    // enum's values.
    static const std::vector<std::string> names = {"table", "csv", "json", "markdown"};
    for (size_t k = 0; k < names.size(); k++)
        if (text == names[k]) return Format(k);
    throw UsageError("unknown format '" + text + "' (table, csv, json or markdown)" + didYouMean(text, names));
}

namespace {

// Indexes into what cells() returns. This enum, kCsvHeader and cells() must keep one order, so a
// new column goes into all three at the same place. kColumns stays last and so equals their
// number, 14.
enum Column {
    kKind, kAlgo, kName, kEngine, kThreads, kMedian, kMin, kMax, kSpread, kNsPerPixel,
    kVsSimple, kVsSimplePm, kVsCeiling, kVsCeilingPm, kColumns
};
const std::vector<std::string> kCsvHeader = {
    "kind", "algo", "name", "engine", "threads", "median_steps_per_s", "min_steps_per_s", "max_steps_per_s",
    "spread", "ns_per_pixel", "vs_simple", "vs_simple_pm", "vs_ceiling", "vs_ceiling_pm"};

// One row's cells in column order, as numbers to print; an absent value is the empty string.
std::vector<std::string> cells(const Report &report, const Row &row)
{
    // When algorithm 1 was not run, both of its cells are empty strings: blank in CSV and the text
    // tables, null in JSON.
    const std::optional<Ratio> simple = vsSimple(report, row);
    const Ratio ceiling = vsCeiling(report, row);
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
            fixed(ceiling.pm, 3)};
}

// Table and markdown cells: the spread as a percentage, each ratio with its ± beside it.
std::vector<std::vector<std::string>> textCells(const Report &report)
{
    // The header row comes first. Each ± joins its ratio's cell, so the 14 cells of a row become
    // 12 columns here.
    std::vector<std::vector<std::string>> out = {{"kind", "algo", "name", "engine", "threads", "median steps/s",
                                                  "min steps/s", "max steps/s", "spread", "ns/pixel", "vs simple",
                                                  "vs ceiling"}};
    for (const Row &row : report.results) {
        const std::vector<std::string> c = cells(report, row);
        // "2.000" and "0.050" become "2.000 ± 0.050". An empty value gives an empty cell and not a
        // lone ±.
        const auto pm = [&](int value, int pm) { return c[value].empty() ? "" : c[value] + " ± " + c[pm]; };
        // The spread is taken from the row again, as c[kSpread] already holds it as a rounded
        // fraction.
        out.push_back({c[kKind], c[kAlgo], c[kName], c[kEngine], c[kThreads], c[kMedian], c[kMin], c[kMax],
                       "±" + percent(row.rates.spread, 1), c[kNsPerPixel], pm(kVsSimple, kVsSimplePm),
                       pm(kVsCeiling, kVsCeilingPm)});
    }
    return out;
}
// One flag for each of the 12 columns of textCells(), in their order; a column added there needs
// one here.
const std::vector<bool> kTextLeft = {true, false, true, true, false, false, false, false, false, false, false, false};

std::string peersLine(const BuildInfo &b)
{
    const auto one = [](const char *name, const std::string &version) {
        return std::string(name) + (version.empty() ? " not found at build time" : " " + version);
    };
    return one("OpenCV", b.opencv) + ", " + one("pixman", b.pixman) + ", " + one("Halide", b.halide);
}

// Only the first of the three load figures is shown; json() writes all three.
std::string loadLine(const RunRecord &run)
{
    return fixed(run.loadStart[0], 2) + " at start, " + fixed(run.loadEnd[0], 2) + " at end (1-minute load average; " +
           fixed(run.ownThreads, 1) + " CPUs kept busy by this run)";
}

// Shown visibly: the machine's name and the source's come from outside.
std::vector<std::pair<std::string, std::string>> heading(const Report &r)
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
    // Done in one place after the list is built, so that a line added above is covered too. The
    // keys are literals and need no such step.
    for (auto &line : lines) line.second = visible(line.second);
    return lines;
}

const char kTitle[] = "rotbench-cli bench: rotation steps per second, 1024 x 1024 RGBA, one degree a step";

std::string table(const Report &report)
{
    std::string out = std::string(kTitle) + "\n\n";
    // Pads each key to 11 columns: "load" gets 7 spaces, "placement" 2. A key longer than 11
    // characters would wrap the unsigned subtraction and make std::string throw, so it would need
    // a larger width here.
    for (const auto &[key, value] : heading(report)) out += key + std::string(11 - key.size(), ' ') + value + "\n";
    out += "\n" + alignedTable(textCells(report), kTextLeft);
    // The blank line parts the rows from the remarks, and is left out when there are none.
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += visible(n) + "\n";
    for (const std::string &w : report.warnings) out += "warning: " + visible(w) + "\n";
    return out;
}

// Header and rows only, so that each line has the same columns; the heading, notes and warnings
// appear in the other three forms.
std::string csv(const Report &report)
{
    std::string out = csvLine(kCsvHeader);
    for (const Row &row : report.results) out += csvLine(cells(report, row));
    return out;
}

std::string markdown(const Report &report)
{
    std::string out = std::string("**") + kTitle + "**\n\n";
    for (const auto &[key, value] : heading(report)) out += "- " + key + ": " + value + "\n";
    out += "\n" + markdownTable(textCells(report), kTextLeft);
    if (!report.notes.empty() || !report.warnings.empty()) out += "\n";
    for (const std::string &n : report.notes) out += "- " + visible(n) + "\n";
    for (const std::string &w : report.warnings) out += "- warning: " + visible(w) + "\n";
    return out;
}

// A cell as JSON: the empty one is null, a text cell a string, the others numbers as they are.
std::string jsonCell(const std::string &cell, bool text)
{
    return cell.empty() ? "null" : text ? jsonString(cell) : cell;
}

std::string jsonNumbers(const std::vector<double> &values, int decimals)
{
    return "[" + joined(values, [&](double v) { return fixed(v, decimals); }) + "]";
}

std::string jsonStrings(const std::vector<std::string> &values)
{
    return "[" + joined(values, jsonString) + "]";
}

std::string jsonEngines(const std::vector<Engine> &engines)
{
    return "[" + joined(engines, [](Engine e) { return jsonString(engineName(e)); }) + "]";
}

// Number cells are pasted in unquoted as cells() formatted them. Those that may be empty (algo,
// engine and the two for algorithm 1) go through jsonCell() to become null.
std::string jsonRow(const Report &report, const Row &row)
{
    const std::vector<std::string> c = cells(report, row);
    return "{\"kind\": " + jsonString(c[kKind]) + ", \"algo\": " + jsonCell(c[kAlgo], false) +
           ", \"name\": " + jsonString(c[kName]) + ", \"engine\": " + jsonCell(c[kEngine], true) +
           ", \"threads\": " + c[kThreads] + ", \"steps_per_s\": {\"median\": " + c[kMedian] + ", \"min\": " + c[kMin] +
           ", \"max\": " + c[kMax] + "}, \"spread\": " + c[kSpread] +
           ", \"samples\": " + jsonNumbers(row.samples.rates, 2) +
           ", \"cpu_share\": " + jsonNumbers(row.samples.cpuShare, 3) + ", \"ns_per_pixel\": " + c[kNsPerPixel] +
           ", \"vs_simple\": " + jsonCell(c[kVsSimple], false) + ", \"vs_simple_pm\": " + jsonCell(c[kVsSimplePm], false) +
           ", \"vs_ceiling\": " + c[kVsCeiling] + ", \"vs_ceiling_pm\": " + c[kVsCeilingPm] + "}";
}

// Written out by hand, one top-level member after another, each ending in its own comma except
// "warnings". A new member goes before that one, or the comma has to move.
std::string json(const Report &report)
{
    const MachineInfo &m = report.machine;
    const BuildInfo &b = report.build;
    const RunRecord &run = report.run;
    const Plan &p = run.plan;
    // Reads three figures from the pointer, so both load arrays must hold at least three.
    const auto load = [](const double *l) { return "[" + fixed(l[0], 2) + ", " + fixed(l[1], 2) + ", " + fixed(l[2], 2) + "]"; };
    std::string out = "{\n";
    out += "  \"tool\": {\"name\": \"rotbench-cli\", \"version\": " + jsonString(run.version) + "},\n";
    out += "  \"time_utc\": " + jsonString(run.timeUtc) + ",\n";
    // Both members follow from the one string, so they cannot disagree: when it is empty they are
    // false and null.
    out += "  \"partial\": " + std::string(run.interruptedBy.empty() ? "false" : "true") +
           ", \"interrupted_by\": " + jsonCell(run.interruptedBy, true) + ",\n";
    out += "  \"machine\": {\"cpu\": " + jsonString(m.cpu) + ", \"cores\": " + std::to_string(m.cores) +
           ", \"system\": " + jsonString(m.system) + ", \"vector_paths\": " + jsonString(m.vectorPaths) +
           ", \"pinned_cpu\": " + (run.pinnedCpu < 0 ? "null" : std::to_string(run.pinnedCpu)) +
           ", \"placement\": " + jsonString(run.placement) + ",\n              \"load_average\": {\"start\": " +
           load(run.loadStart) + ", \"end\": " + load(run.loadEnd) + "}, \"own_threads\": " + fixed(run.ownThreads, 2) +
           "},\n";
    out += "  \"build\": {\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
           ", \"flags\": " + jsonString(b.flags) + ", \"opencv\": " + jsonCell(b.opencv, true) +
           ", \"pixman\": " + jsonCell(b.pixman, true) + ", \"halide\": " + jsonCell(b.halide, true) + "},\n";
    out += "  \"source\": {\"kind\": " + std::string(run.sourcePath.empty() ? "\"test pattern\"" : "\"image\"") +
           ", \"path\": " + jsonCell(run.sourcePath, true) + ", \"width\": " + std::to_string(run.sourceWidth) +
           ", \"height\": " + std::to_string(run.sourceHeight) + "},\n";
    out += "  \"plan\": {\"preset\": " + jsonString(p.preset) + ", \"customised\": " +
           (run.planCustomised ? "true" : "false") + ", \"warmup_steps\": " + std::to_string(p.warmupSteps) +
           ", \"unit_steps\": " + std::to_string(p.unitSteps) + ", \"min_sample_s\": " + fixed(p.minSampleSeconds, 3) +
           ", \"rounds\": " + std::to_string(p.rounds) + ", \"min_rounds\": " + std::to_string(p.minRounds) +
           ", \"max_time_s\": " + fixed(p.capSeconds, 1) + ", \"rounds_run\": " + std::to_string(run.roundsRun) + "},\n";
    out += "  \"engines\": " + jsonEngines(run.engines) + ", \"threads\": [" +
           joined(run.threads, [](int t) { return std::to_string(t); }) + "],\n";
    out += "  \"startup_ms\": " + fixed(report.startupMs, 1) + ",\n";
    // Failed checks are written as well, with "passed" false, so the fractions behind a failure
    // can be read.
    out += "  \"peer_checks\": [" + joined(report.checks, [](const PeerCheckRecord &c) {
               return "{\"name\": " + jsonString(c.name) + ", \"threads\": " + std::to_string(c.threads) +
                      ", \"equal\": " + fixed(c.equal, 6) + ", \"nearby\": " + fixed(c.nearby, 6) +
                      ", \"passed\": " + (c.passed ? "true" : "false") + ", \"prepare_ms\": " + fixed(c.prepareMs, 1) + "}";
           }) + "],\n";
    // A ceiling row found in the results is written twice: here by itself, and again in its place
    // in the list below.
    out += "  \"ceiling\": " + jsonRow(report, ceilingOf(report)) + ",\n";
    out += "  \"results\": [";
    // The comma goes before each row but the first, since JSON allows none after the last. With no
    // rows the array closes on its own line as [].
    for (size_t k = 0; k < report.results.size(); k++)
        out += std::string(k ? "," : "") + "\n    " + jsonRow(report, report.results[k]);
    out += report.results.empty() ? "],\n" : "\n  ],\n";
    out += "  \"notes\": " + jsonStrings(report.notes) + ",\n";
    out += "  \"warnings\": " + jsonStrings(report.warnings) + "\n}\n";
    return out;
}

}  // namespace

std::string formatReport(const Report &report, Format format)
{
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // Format left unhandled. The return below serves a value that matches no case.
    switch (format) {
    case Format::Table: return table(report);
    case Format::Csv: return csv(report);
    case Format::Json: return json(report);
    case Format::Markdown: return markdown(report);
    }
    return "";
}
