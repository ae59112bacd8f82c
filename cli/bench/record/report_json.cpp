/*
 * Builds the benchmark's JSON report by joining strings, and reads such a text back into the
 * smaller form a comparison needs. On the way out, reportJson writes the top-level keys in a fixed
 * order and hands rows, findings and decisions to helpers, which name rows by their index in the
 * report's results. On the way in, readBenchResult checks the tool name and every result row, then
 * takes the warnings, load averages and partial flag where present. The two directions share no
 * table of keys, so a key or the tool name renamed on one side must be renamed on the other.
 */
#include "cli/bench/record/report_json.h"

#include <cmath>
#include <unordered_set>

#include "cli/bench/record/numbers.h"
#include "cli/options.h"
#include "cli/text.h"
#include "rotation/registry.h"

namespace {

// The 1-minute figure of a load average array, or -1.
double loadOf(const Json *load)
{
    // Accepts null so that a lookup's result can be passed straight in. Only the first item is
    // examined: [0.52, 0.4, 0.3] gives 0.52, whatever follows it.
    if (!load || load->type != Json::Array || load->items.empty() || load->items[0].type != Json::Number) return -1;
    const double v = load->items[0].number;
    // A negative or non-finite figure becomes -1 too, so below zero has the single meaning of not
    // recorded.
    return std::isfinite(v) && v >= 0 ? v : -1;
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
std::string jsonTwoSpeeds(const std::optional<TwoSpeeds> &split)
{
    if (!split) return "null";
    const auto both = [](const double v[2]) { return jsonNumbers({v[0], v[1]}, 3); };
    // The slow rounds are 0-based, so a 2 here points at the third entry of the same row's samples
    // array.
    return "{\"slow_rounds\": [" + joined(split->slowRounds, [](int r) { return std::to_string(r); }) +
           "], \"slow\": " + jsonNumber(split->slow, 2) + ", \"fast\": " + jsonNumber(split->fast, 2) +
           ", \"cpu_share\": " + both(split->share) + ", \"others\": " + both(split->others) +
           ", \"steal\": " + both(split->steal) + "}";
}

std::string jsonRow(const Report &report, const Row &row)
{
    // The printed figures come as text from figuresOf, and the sample lists directly from the row.
    // The report is needed as well, because the ratios and the warned flag depend on more than
    // this row.
    const RowFigures f = figuresOf(report, row);
    // The thread count is appended as it stands, with no null for an empty cell, so it must always
    // hold digits. The two counter keys depend on the whole report, not on the row, so all rows of
    // one report have the same keys.
    return "{\"kind\": " + jsonString(f.kind) + ", \"algo\": " + jsonCell(f.algo, false) +
           ", \"name\": " + jsonString(f.name) + ", \"engine\": " + jsonCell(f.engine, true) +
           ", \"threads\": " + f.threads + ", \"steps_per_s\": {\"median\": " + jsonCell(f.median, false) +
           ", \"min\": " + jsonCell(f.min, false) + ", \"max\": " + jsonCell(f.max, false) +
           "}, \"spread\": " + jsonCell(f.spread, false) +
           ", \"samples\": " + jsonNumbers(row.samples.rates, 2) +
           ", \"cpu_share\": " + jsonNumbers(row.samples.cpuShare, 3) +
           ", \"steal\": " + jsonNumbers(row.samples.steal, 3) + ", \"others\": " + jsonNumbers(row.samples.others, 3) +
           ", \"limit_samples\": " + jsonNumbers(row.samples.limitRates, 2) +
           ", \"two_speeds\": " + jsonTwoSpeeds(row.split) + ", \"ns_per_pixel\": " + jsonCell(f.nsPerPixel, false) +
           ", \"vs_simple\": " + jsonCell(f.vsSimple, false) + ", \"vs_simple_pm\": " + jsonCell(f.vsSimplePm, false) +
           ", \"vs_ceiling\": " + jsonCell(f.vsCeiling, false) + ", \"vs_ceiling_pm\": " + jsonCell(f.vsCeilingPm, false) +
           ", \"vs_limit\": " + jsonCell(f.vsLimit, false) + ", \"vs_limit_pm\": " + jsonCell(f.vsLimitPm, false) +
           (counted(report) ? ", \"instructions_per_pixel\": " + jsonCell(f.instructions, false) +
                                  ", \"ll_misses_per_pixel\": " + jsonCell(f.llMisses, false)
                            : "") +
           ", \"warned\": " + (warned(report, row) ? "true" : "false") + "}";
}

// Keeps only the full text of each warning. Its kind, row and detail are dropped here, and a mark
// reaches the JSON through the row's own warned key.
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
    // The index is used unchecked, and -1 would turn into a huge size_t. That is why base and next
    // are tested before they are labelled, while row must hold a real index in every finding.
    const auto label = [&](int k) { return jsonString(rowLabel(report.results[size_t(k)])); };
    const auto margin = [](const Margin &m) { return jsonMargin(m.ratio, m.low, m.high, m.confidence, m.pairs); };
    // Each finding begins with its own newline, so the closing bracket gets a line to itself,
    // except after an empty list, which stays on one line.
    return "[" + joined(found, [&](const Finding &f) {
               // Without a base row there is no ratio to speak of, so the ratio, its bounds and
               // its confidence all become null rather than a misleading 0.
               const bool ratio = f.base >= 0;
               // The bounds also need more than one round: a single round gives one ratio, whose
               // lowest and highest are the same, at a confidence of 1 - 2 / 2 = 0. The ratio
               // itself is still written then.
               std::string out = "\n    {\"what\": " + jsonString(f.what) + ", \"row\": " + label(f.row) +
                      ", \"over\": " + (ratio ? label(f.base) : "null") +
                      ", \"ratio\": " + (ratio ? jsonNumber(f.ratio.value, 4) : "null") +
                      ", \"low\": " + (ratio && f.ratio.rounds > 1 ? jsonNumber(f.ratio.low, 4) : "null") +
                      ", \"high\": " + (ratio && f.ratio.rounds > 1 ? jsonNumber(f.ratio.high, 4) : "null") +
                      ", \"confidence\": " + (ratio ? jsonNumber(f.ratio.confidence, 4) : "null") +
                      ", \"rounds\": " + std::to_string(f.ratio.rounds);
               // The keys tie, next and margin exist only for ranking questions, so a reader of
               // the JSON must not expect them in the other findings.
               if (f.ranked) {
                   std::string tie;
                   for (size_t k = 0; k < f.tie.size(); k++)
                       tie += std::string(k ? ", " : "") + "{\"row\": " + label(f.tie[k].first) +
                              ", \"vs_winner\": " + margin(f.tie[k].second) + "}";
                   // The margin is over the next row, so without one both are null; the tie list
                   // is written either way and may be empty.
                   out += ",\n     \"tie\": [" + tie + "], \"next\": " + (f.next >= 0 ? label(f.next) : "null") +
                          ", \"margin\": " + (f.next >= 0 ? margin(f.margin) : "null");
               }
               return out + ", \"text\": " + jsonString(f.text) + "}";
           }) + (found.empty() ? "]" : "\n  ]");
}

// The pairs the ranking took: each question, its final leader, and each rival's pairs and verdict.
std::string jsonRanking(const Report &report)
{
    // Leaders and rivals are indices into results, so the results must keep the order they had
    // when the decisions were made, or the pairs would be shown under the wrong labels.
    const auto label = [&](int k) { return jsonString(rowLabel(report.results[size_t(k)])); };
    const auto verdict = [](PairedVerdict v) {
        // Any verdict other than the three tested is written as "no pairs", so a new enumerator
        // needs its own case here.
        return v == PairedVerdict::Faster ? "faster" : v == PairedVerdict::Slower ? "slower"
                                               : v == PairedVerdict::Unclear ? "no clear difference" : "no pairs";
    };
    return "[" + joined(report.decisions, [&](const Decision &d) {
               return "\n    {\"what\": " + jsonString(d.contest.what) + ", \"leader\": " + label(d.contest.leader) +
                      ", \"settled\": " + (d.settled ? "true" : "false") + ", \"seconds\": " + jsonNumber(d.seconds, 2) +
                      ", \"cpu_time\": " + (d.contest.cpuTime ? "true" : "false") +
                      ", \"duels\": [" + joined(d.duels, [&](const Duel &u) {
                          const PairedJudgement &j = u.judged;
                          // The p values get six decimals where the ratios get four: a p of
                          // 0.00004 would round to zero at four.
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

}  // namespace

// Only reads the report, so the summary and the warning groups must have been made before the
// call. An interrupted run goes through the same steps and differs in its partial keys and in what
// was recorded.
std::string reportJson(const Report &report)
{
    const MachineInfo &m = report.machine;
    const BuildInfo &b = report.build;
    const RunRecord &run = report.run;
    const Plan &p = run.plan;
    const auto load = [](const double *l) { return "[" + jsonNumber(l[0], 2) + ", " + jsonNumber(l[1], 2) + ", " + jsonNumber(l[2], 2) + "]"; };
    std::string out = "{\n";
    out += "  \"tool\": {\"name\": \"rotbench-cli\", \"version\": " + jsonString(run.version) + "},\n";
    out += "  \"time_utc\": " + jsonString(run.timeUtc) + ",\n";
    // Both keys come from one string and so cannot disagree: "SIGTERM" gives true and the name, an
    // empty string false and null. The std::string wrapper is needed because two character
    // pointers cannot be added.
    out += "  \"partial\": " + std::string(run.interruptedBy.empty() ? "false" : "true") +
           ", \"interrupted_by\": " + jsonCell(run.interruptedBy, true) + ",\n";
    // CPU 0 is a valid pin, so only a negative number becomes null.
    out += "  \"machine\": {\"cpu\": " + jsonString(m.cpu) + ", \"cores\": " + std::to_string(m.cores) +
           ", \"system\": " + jsonString(m.system) + ", \"vector_paths\": " + jsonString(m.vectorPaths) +
           ", \"pinned_cpu\": " + (run.pinnedCpu < 0 ? "null" : std::to_string(run.pinnedCpu)) +
           ", \"placement\": " + jsonString(run.placement) + ",\n              \"load_average\": {\"start\": " +
           load(run.loadStart) + ", \"end\": " + load(run.loadEnd) + "}, \"own_threads\": " + jsonNumber(run.ownThreads, 2) +
           "},\n";
    // A library with an empty entry is written as null, while the compiler, build type and flags
    // are always strings.
    out += "  \"build\": {\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
           ", \"flags\": " + jsonString(b.flags) + ", \"opencv\": " + jsonCell(b.opencv, true) +
           ", \"pixman\": " + jsonCell(b.pixman, true) + ", \"halide\": " + jsonCell(b.halide, true) + "},\n";
    // The empty path alone decides the kind, and the path is then null.
    out += "  \"source\": {\"kind\": " + std::string(run.sourcePath.empty() ? "\"test pattern\"" : "\"image\"") +
           ", \"path\": " + jsonCell(run.sourcePath, true) + ", \"width\": " + std::to_string(run.sourceWidth) +
           ", \"height\": " + std::to_string(run.sourceHeight) + "},\n";
    // The rounds key is what was planned and rounds_run what took place, so a run cut short can
    // show fewer in the second.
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
    // The one-thread copy ceiling is written as a full row of its own, besides its place in the
    // results. The key is there even when the results hold no ceiling, since ceilingOf then
    // returns a row without samples.
    out += "  \"ceiling\": " + jsonRow(report, ceilingOf(report)) + ",\n";
    out += "  \"results\": [";
    // The comma goes before each row but the first, because JSON allows none after the last.
    for (size_t k = 0; k < report.results.size(); k++)
        out += std::string(k ? "," : "") + "\n    " + jsonRow(report, report.results[k]);
    out += report.results.empty() ? "],\n" : "\n  ],\n";
    out += "  \"notes\": " + jsonStrings(report.notes) + ",\n";
    out += "  \"summary\": " + jsonSummary(report) + ",\n";
    out += "  \"ranking\": " + jsonRanking(report) + ",\n";
    // These full lines are what readBenchResult takes back; it does not read the grouped form that
    // follows.
    out += "  \"warnings\": " + jsonStrings(warningLines(report.warnings)) + ",\n";
    out += "  \"warning_groups\": " + jsonStrings(report.warningGroups) + "\n}\n";
    return out;
}

// Passes the index on whatever the kind, relying on algo being -1 where the file gave none; the
// label of a Row drops the index itself for other kinds.
std::string labelOf(const ResultRow &r)
{
    return rowLabel(r.algo, r.name, r.engine, r.threads);
}

// Stops at the first fault with one line in error. The path and the rows before the fault are
// already stored by then, so the caller must not use the result after false. Rows and warnings are
// appended, so it expects a fresh BenchResult. The returns use the comma operator: the message is
// assigned first, then false is returned.
bool readBenchResult(const InputText &in, BenchResult *input, std::string *error)
{
    const std::string &path = in.path, &text = in.text;
    input->path = path;
    // Messages use the visible form of the path, while the result keeps the path as given.
    const std::string shown = visible(path);
    std::string why;
    Json doc;
    if (!parseJson(text, &doc, &why)) return *error = shown + ": not JSON (" + visible(why) + ")", false;
    const Json *tool = doc.find("tool"), *results = doc.find("results");
    const Json *name = tool ? tool->find("name") : nullptr;
    // An empty results array passes this test and gives a result without rows.
    if (!name || name->type != Json::String || name->text != "rotbench-cli" || !results ||
        results->type != Json::Array)
        return *error = shown + ": not a result of 'rotbench-cli bench'", false;
    std::unordered_set<std::string> keys;
    for (size_t k = 0; k < results->items.size(); k++) {
        const Json &r = results->items[k];
        // Counted from 1 in messages, so the first row is "result 1".
        const std::string where = shown + ": result " + std::to_string(k + 1);
        const Json *kind = r.find("kind"), *rowName = r.find("name"), *threads = r.find("threads");
        const Json *algo = r.find("algo"), *engine = r.find("engine"), *samples = r.find("samples");
        RowKind known;
        if (!kind || kind->type != Json::String || !parseKind(kind->text, &known) || !rowName ||
            rowName->type != Json::String || !threads || threads->type != Json::Number)
            return *error = where + " lacks its kind, name or thread count", false;
        // Names shown as bench shows them, whatever the file holds: controls made visible.
        ResultRow row;
        // The key is built from this visible form, so names that become equal through visible
        // count as the same name when duplicates are sought.
        row.kind = kind->text, row.name = visible(rowName->text);
        // Each number checked before it is converted: a double beyond int's range is undefined there.
        const auto whole = [](const Json *v, int low, int high) {
            // The pointer must not be null, which the callers have tested. With a range of 1 to
            // 1024, 4.0 passes, 2.5 fails as its floor is 2, and NaN fails every comparison.
            return v->type == Json::Number && v->number >= low && v->number <= high && v->number == std::floor(v->number);
        };
        if (!whole(threads, 1, 1024))
            return *error = where + " (" + row.name + ") has a thread count that is not a whole number from 1 to 1024", false;
        row.threads = int(threads->number);
        // A missing or null algo leaves -1, which is how reportJson's null for a row without an
        // index comes back.
        if (algo && algo->type != Json::Null) {
            if (!whole(algo, 0, kAlgoCount - 1))
                return *error = where + " (" + row.name + ") has an algorithm that is not a whole number from 0 to " +
                                std::to_string(kAlgoCount - 1), false;
            row.algo = int(algo->number);
        }
        // The engine is optional: null, missing or of another type leaves it empty, without an
        // error.
        if (engine && engine->type == Json::String) row.engine = visible(engine->text);
        if (!samples || samples->type != Json::Array || samples->items.empty())
            return *error = where + " (" + row.name + ") has no samples", false;
        for (const Json &s : samples->items) {
            // Written as a negated comparison so that NaN is refused along with zero and
            // negatives; infinity needs the separate test.
            if (s.type != Json::Number || !(s.number > 0) || !std::isfinite(s.number))
                return *error = where + " (" + row.name + ") has a sample that is not a positive number", false;
            row.samples.push_back(s.number);
        }
        // The insertion fails when the key is already there. One algorithm and engine on 1 and on
        // 4 threads are two keys; the same thread count twice is refused, since rows are matched
        // by key.
        if (!keys.insert(row.key()).second) return *error = where + " (" + row.name + ") appears twice", false;
        input->rows.push_back(row);
    }
    // What the run recorded about its own noise, carried into the comparison.
    if (const Json *warnings = doc.find("warnings"); warnings && warnings->type == Json::Array)
        for (const Json &w : warnings->items)
            if (w.type == Json::String) input->warnings.push_back(w.text);
    // From here on nothing is an error: without a machine or a load average, both loads keep their
    // -1.
    const Json *machine = doc.find("machine");
    const Json *load = machine ? machine->find("load_average") : nullptr;
    if (load) input->loadStart = loadOf(load->find("start")), input->loadEnd = loadOf(load->find("end"));
    const Json *partial = doc.find("partial");
    // Only a JSON true counts, so a file without the key is taken as a complete run.
    input->partial = partial && partial->type == Json::Bool && partial->boolean;
    return true;
}
