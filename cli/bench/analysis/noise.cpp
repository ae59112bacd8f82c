/*
 * Finds what disturbed a run and words it twice: in full for each problem, and as a few lines of
 * advice. noiseWarnings takes the medians over the rows, holds each row against fixed limits and
 * against those medians, then checks ceilings, system load and governors. noiseLines reads
 * report.warnings and the findings of report.summary, so both must be filled in before it is
 * called. A warning and a mark are separate: a row can pass a limit, and be warned of, without
 * standing out from the others.
 */
#include "cli/bench/analysis/noise.h"

#include <algorithm>

#include "cli/bench/analysis/speeds.h"
#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"

namespace {

// The rows' typical figures, against which one row's own is hit harder.
struct Typical {
    double spread = 0, lowShare[2] = {1, 1}, steal = 0;   // lowShare for one thread, for several
};

// With no figures the share is taken as whole, so a row without CPU shares stays above the limits.
double lowest(const std::vector<double> &v)
{
    return v.empty() ? 1 : *std::min_element(v.begin(), v.end());
}

// With no figures the result is 0, so a row without steal figures stays below the limit.
double highest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Medians over the rows, so that a few badly hit rows hardly move what counts as typical. CPU
// shares are kept apart for one thread and for several, as the two have different limits and
// normal levels.
Typical typicalOf(const std::vector<Row> &rows)
{
    std::vector<double> spread, share[2], steal;
    for (const Row &r : rows) {
        spread.push_back(r.rates.spread);
        share[r.threads == 1 ? 0 : 1].push_back(lowest(r.samples.cpuShare));
        steal.push_back(highest(r.samples.steal));
    }
    Typical t;
    t.spread = median(spread), t.steal = median(steal);
    // A report may hold rows of one group only; the other then gets a whole share.
    for (int k = 0; k < 2; k++) t.lowShare[k] = share[k].empty() ? 1 : median(share[k]);
    return t;
}

void rowWarnings(const Row &row, const Typical &typical, std::vector<Warning> &out)
{
    const std::string label = rowLabel(row);
    const Rates &r = row.rates;
    // The median is checked before it divides. A ceiling from 90 to 110 steps/s with a median of
    // 100 has a range of 0.20 and is reported.
    if (row.kind == RowKind::Ceiling && r.median > 0 && (r.max - r.min) / r.median > kCeilingDrift)
        out.push_back({"ceiling drift", label,
                       fixed(r.min, 0) + " to " + fixed(r.max, 0) + " steps/s, " + percent((r.max - r.min) / r.median, 0),
                       "the ceiling (" + label + ") drifted between rounds: " + fixed(r.min, 0) + " to " +
                           fixed(r.max, 0) + " steps/s, " + percent((r.max - r.min) / r.median, 0) +
                           " of its median; the machine's speed changed during the run"});
    // The last condition decides on the mark. A spread of 0.08 is reported in either case, but
    // marks the row where the rows' median is 0.03 (0.08 > 0.06) and not where it is 0.05 (0.08 <
    // 0.10).
    if (r.spread > kHighSpread)
        out.push_back({"high spread", label, "spread ±" + percent(r.spread, 0),
                       label + ": high spread, half the samples lie beyond ±" + percent(r.spread, 0) + " of the median",
                       r.spread > 2 * typical.spread});
    const bool one = row.threads == 1;
    const double limit = one ? kLowCpuShareOne : kLowCpuShareMany;
    const std::vector<double> &share = row.samples.cpuShare;
    if (lowest(share) < limit) {
        const double low = lowest(share);
        const int count = int(std::count_if(share.begin(), share.end(), [&](double s) { return s < limit; }));
        const std::string some = std::to_string(count) + " of " + std::to_string(share.size()) + " samples";
        // The lowest share must be 0.15 under that of rows of the same group. With a typical 0.95
        // on one thread, a low of 0.78 marks the row; with a typical 0.90 it is reported without a
        // mark.
        out.push_back({"short of CPU", label, some + " got as little as " + percent(low, 0) + " of their CPU time",
                       label + ": " + some + " ran on the CPU for as little as " + percent(low, 0) +
                           " of their wall time (another process shared its CPU)",
                       low < typical.lowShare[one ? 0 : 1] - 0.15});
    }
    // A collapse in some rounds is the row's own finding, whatever the other rows did.
    if (row.split) {
        out.push_back({"two speeds", label, twoSpeedsBrief(*row.split),
                       label + ": its samples split into two speeds: " + twoSpeedsText(*row.split), true});
    }
    const std::vector<double> &steal = row.samples.steal;
    // One sample above the limit is enough to report the row; the count tells whether it was one
    // or many. Where the typical steal is 0, each row reported here is marked too.
    if (highest(steal) > kHighSteal) {
        const double most = highest(steal);
        const int count = int(std::count_if(steal.begin(), steal.end(), [](double s) { return s > kHighSteal; }));
        const std::string some = std::to_string(count) + " of " + std::to_string(steal.size()) + " samples";
        out.push_back({"steal", label, some + " lost up to " + percent(most, 0) + " to steal",
                       label + ": " + some + " lost up to " + percent(most, 0) +
                           " of their CPUs' time to steal (the hypervisor ran other machines on them)",
                       most > 2 * typical.steal});
    }
}

// Starts at 1, so a report without rows still counts as using one CPU.
int maxThreads(const Report &report)
{
    int most = 1;
    for (const Row &r : report.results) most = std::max(most, r.threads);
    return most;
}

}  // namespace

std::vector<Warning> noiseWarnings(const Report &report, const std::vector<std::string> &governors)
{
    std::vector<Warning> out;
    // Needs all rows before the first can be judged, hence a pass of its own.
    const Typical typical = typicalOf(report.results);
    for (const Row &r : report.results) rowWarnings(r, typical, out);
    // A row faster than a copy of the same bytes: for the built-in algorithms, whose outputs the
    // tests hold exact, the ceiling was mis-measured; code from outside (a kernel, a peer), whose
    // output is only checked at some angles, is suspect of not doing the work it is timed for.
    for (const Row &r : report.results)
        if (const Row *ceiling = ceilingBeaten(report, r)) {
            const std::string faster = rowLabel(r) + " (" + fixed(r.rates.median, 0) + " steps/s) ran faster than " +
                                       rowLabel(*ceiling) + " (" + fixed(ceiling->rates.median, 0) +
                                       " steps/s), a copy of the same bytes";
            if (r.kind == RowKind::Kernel || r.kind == RowKind::Peer)
                out.push_back({"suspect", rowLabel(r), "faster than its copy ceiling: not a rotation's figures?",
                               "suspect: " + faster + "; its figures may not be of a rotation", true});
            else
                out.push_back({"ceiling beaten", rowLabel(r), "faster than its copy ceiling, which was mis-measured",
                               "the ceiling was mis-measured: " + faster, true});
        }

    // Others' load: the average at the start, and at the end less what this run kept busy itself.
    const RunRecord &run = report.run;
    // The row with the most threads sets how many CPUs the run needed: 8 cores and at most 3
    // threads leave 5 idle. More threads than cores leave 0, not a negative number.
    const int idle = std::max(0, report.machine.cores - maxThreads(report));
    // The run's own threads are part of the load at the end but not at the start. With 5 idle
    // CPUs, an end load of 9 less 3 own threads is 6, above 5 + 0.5, and is reported. The floor of
    // 0 covers a load average that has not yet risen to the run's own share.
    const double others[2] = {run.loadStart[0], std::max(0.0, run.loadEnd[0] - run.ownThreads)};
    const char *when[2] = {"at the start", "at the end (this run's own share taken out)"};
    for (int k = 0; k < 2; k++)
        if (others[k] > idle + kLoadMargin) {
            out.push_back("load average " + fixed(others[k], 2) + " " + when[k] + " is above the " +
                          std::to_string(idle) + " CPUs the run left idle: other processes competed for its CPUs");
            // One load warning is enough: a high load at the start hides the one at the end.
            break;
        }

    // CPUs often share a governor, so each name is reported once, in the order first met. An empty
    // governors list gives no warning.
    std::vector<std::string> slow;
    for (const std::string &g : governors)
        if (g != "performance" && std::find(slow.begin(), slow.end(), g) == slow.end()) slow.push_back(g);
    for (const std::string &g : slow)
        out.push_back("CPU frequency scaling governor is '" + g +
                      "', not 'performance': clock speed may change under the run");
    return out;
}

namespace {

// The ranking line: how far the host drifted, and how close rows had to be to tie.
std::string rankingLine(const Report &report)
{
    double drift = 0;
    for (const Row &r : report.results)
        if (r.kind == RowKind::Ceiling && r.rates.median > 0) drift = std::max(drift, (r.rates.max - r.rates.min) / r.rates.median);
    // ties counts findings that hold a tie, not the rows tied in them.
    int ties = 0;
    double apart = 0, reach = 0;   // the farthest estimate of a tied row from its leader's, and interval end
    for (const Finding &f : report.summary.findings)
        for (const auto &[row, m] : f.tie) {
            // True for the first entry of a tie only, so each finding adds one. This compares
            // addresses and works because the loop binds by reference; with copies it would not
            // count.
            ties += &m == &f.tie.front().second;
            // The larger of the two directions counts: a ratio of 0.8 is 0.25 apart, since 1 / 0.8
            // = 1.25. A ratio of 0 or less is passed over, as it has no inverse to use.
            if (m.ratio > 0) apart = std::max({apart, m.ratio - 1, 1 / m.ratio - 1});
            if (m.low > 0) reach = std::max({reach, m.high - 1, 1 / m.low - 1});
        }
    const bool drifted = drift > kCeilingDrift;
    // The widest interval speaks for all ties. If even that one stays within 3% of 1, the rows are
    // taken as alike and no tie is put down to noise; a single wider one keeps the whole count.
    if (reach <= kWideTie) ties = 0;
    // Past this point at least one of the two holds, so the last branch below can rely on drifted
    // when there are no ties.
    if (!ties && !drifted) return "";
    std::string line;
    if (drifted)
        line = "the host's speed moved " + percent(drift, 0) + " during the run (the copy ceiling's range over its median)";
    if (ties)
        line += std::string(drifted ? "; " : "") + "the ranking left rows tied that it put up to " +
                percent(apart, 0) + " apart (" + std::to_string(ties) + (ties == 1 ? " question ends" : " questions end") +
                " in a tie in the summary): a quieter machine, --cpu N or a longer --decide-time parts closer rows";
    else
        line += ": the figures moved with it, the paired ratios and the ranking far less; for steadier figures, a "
                "quieter machine or --cpu N";
    return line;
}

// The rows line: those marked, each with what hit it, the first kRowsNamed of them.
constexpr size_t kRowsNamed = 4;
// Gathers the marked warnings by row: rows and details grow together, and a row hit twice appears
// once with both details joined by a comma. With six marked rows, four are named and the line ends
// in "2 more in the JSON".
std::string rowsLine(const Report &report)
{
    std::vector<std::string> rows, details;
    for (const Warning &w : report.warnings) {
        if (!w.marks) continue;
        const auto at = std::find(rows.begin(), rows.end(), w.row);
        if (at == rows.end()) rows.push_back(w.row), details.push_back(w.detail);
        else details[size_t(at - rows.begin())] += ", " + w.detail;
    }
    if (rows.empty()) return "";
    std::string line = std::to_string(rows.size()) + (rows.size() == 1 ? " row's" : " rows'") +
                       " figures are less sure than the rest's (marked ~; its ± and intervals say by how much): ";
    for (size_t k = 0; k < std::min(rows.size(), kRowsNamed); k++) line += (k ? "; " : "") + rows[k] + " (" + details[k] + ")";
    if (rows.size() > kRowsNamed) line += "; " + std::to_string(rows.size() - kRowsNamed) + " more in the JSON";
    return line + "; more rounds (--rounds 11) narrow them";
}

// The machine line: what other work took from every row alike.
std::string machineLine(const Report &report)
{
    // Warnings without a kind concern the whole machine, not one row, and are taken over word for
    // word.
    std::vector<std::string> what;
    for (const Warning &w : report.warnings)
        if (w.kind.empty()) what.push_back(w.text);
    // Counted again from the samples, with the limits used for the warnings, because the line
    // needs the number of rows and the worst figure over all of them, marked or not.
    int shortRows = 0, stealRows = 0;
    double lowShare = 1, steal = 0;
    for (const Row &r : report.results) {
        const bool one = r.threads == 1;
        if (lowest(r.samples.cpuShare) < (one ? kLowCpuShareOne : kLowCpuShareMany))
            shortRows++, lowShare = std::min(lowShare, lowest(r.samples.cpuShare));
        if (highest(r.samples.steal) > kHighSteal) stealRows++, steal = std::max(steal, highest(r.samples.steal));
    }
    const std::string rows = " of " + std::to_string(report.results.size()) + " rows";
    if (shortRows)
        what.push_back("samples of " + std::to_string(shortRows) + rows + " got as little as " + percent(lowShare, 0) +
                       " of their CPU time");
    if (stealRows) what.push_back("samples of " + std::to_string(stealRows) + rows + " lost up to " + percent(steal, 0) + " to steal");
    if (what.empty()) return "";
    std::string line = "other work shared the machine: ";
    for (size_t k = 0; k < what.size(); k++) line += (k ? "; " : "") + what[k];
    return line + ". Every figure is lower than an idle machine's, the ratios within the run less so: an idle machine, "
                  "or --cpu N on a CPU nothing else uses, gives steadier ones";
}

}  // namespace

std::vector<std::string> noiseLines(const Report &report)
{
    std::vector<std::string> out;
    // All three lines are built before the loop starts, and an empty one means there is nothing to
    // say on that subject.
    for (const std::string &line : {rankingLine(report), rowsLine(report), machineLine(report)})
        if (!line.empty()) out.push_back(line);
    return out;
}
