/*
 * Judges two programs, A and B, from samples taken in pairs. matchRows joins the rows both have,
 * judge turns each row's rates into ratios and a verdict, and findingsOf words the result. The
 * rates of A and B must be filled in between matchRows and judge, and judge must run before
 * findingsOf, verdictLine or slowerBeyond, which read its ratios and verdicts. A ratio is B's
 * speed over A's throughout, so above 1 means B is faster.
 */
#include "cli/bench/analysis/pairing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "cli/bench/analysis/noise.h"
#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"
#include "cli/text.h"

namespace {

// B's speed over A's as "1.12x".
std::string times(double v)
{
    return fixed(v, 2) + "x";
}

// A mean below 1 is turned over so that the factor reads above 1: 0.80 becomes "1.25x slower".
std::string summaryLine(const AbFindings &f)
{
    if (f.rowsWithPairs == 0) return "summary: no pairs taken";
    const double g = f.geometric;
    return "summary: over " + std::to_string(f.rowsWithPairs) + " rows, B is " +
           (g >= 1 ? times(g) + " faster" : times(1 / g) + " slower") + " than A (geometric mean of the ratios)";
}

}  // namespace

std::vector<Pairing> matchRows(const std::vector<WorkerRow> &rowsA, const std::vector<WorkerRow> &rowsB,
                               std::vector<std::string> *onlyA, std::vector<std::string> *onlyB)
{
    // Maps each key of B to its position, so each row of A needs one lookup. The matched rows come
    // out in A's order, whatever order B has.
    std::unordered_map<std::string, size_t> inB;
    for (size_t k = 0; k < rowsB.size(); k++) inB.emplace(rowsB[k].key(), k);
    std::vector<Pairing> rows;
    std::vector<bool> matchedB(rowsB.size(), false);
    for (const WorkerRow &r : rowsA) {
        const auto found = inB.find(r.key());
        if (found == inB.end()) {
            // onlyA and onlyB are written to without a check, so the caller must pass both.
            onlyA->push_back(labelOf(r));
            continue;
        }
        matchedB[found->second] = true;
        Pairing p;
        p.a = r, p.b = rowsB[found->second];
        rows.push_back(p);
    }
    for (size_t k = 0; k < rowsB.size(); k++)
        if (!matchedB[k]) onlyB->push_back(labelOf(rowsB[k]));
    return rows;
}

void judge(std::vector<Pairing> &rows, double noise)
{
    // All rows are judged in one call, since Holm's correction of one p depends on the others.
    std::vector<std::vector<double>> ratios;
    for (const Pairing &r : rows) {
        std::vector<double> &b = ratios.emplace_back();
        // Sample k of A and sample k of B belong to one pair, so what slows both alike cancels in
        // their ratio. rateB must hold at least as many samples as rateA.
        for (size_t k = 0; k < r.rateA.size(); k++) b.push_back(r.rateB[k] / r.rateA[k]);
    }
    // noise is in percent, while judgePairs takes a share.
    const std::vector<PairedJudgement> judged = judgePairs(ratios, noise / 100, kLevel);
    for (size_t k = 0; k < rows.size(); k++) {
        Pairing &r = rows[k];
        const PairedJudgement &j = judged[k];
        r.ratio = j.ratio, r.low = j.low, r.high = j.high, r.p = j.p, r.pHolm = j.pHolm, r.bounded = j.bounded;
        // A row without pairs keeps the verdict it came with.
        if (j.verdict != PairedVerdict::NoPairs)
            r.verdict = j.verdict == PairedVerdict::Faster ? "faster"
                        : j.verdict == PairedVerdict::Slower ? "slower"
                                                             : "no clear change";
    }
}

// "9  boundary(int, pre, unroll), tuned, 1 thread: B is 1.12x faster than A (1.09x to 1.15x, 95%, 30 pairs)".
std::string verdictLine(const Pairing &r)
{
    const std::string label = labelOf(r.a) + ": ";
    const std::string pairs = std::to_string(r.rateA.size()) + (r.rateA.size() == 1 ? " pair" : " pairs");
    if (r.rateA.empty()) return label + "no pairs taken";
    if (r.verdict == "faster")
        return label + "B is " + times(r.ratio) + " faster than A (" + times(r.low) + " to " + times(r.high) +
               ", 95%, " + pairs + ")";
    // Turning a ratio over also swaps the ends of its interval: 0.80 with 0.75 to 0.85 reads
    // "1.25x slower (1.18x to 1.33x)".
    if (r.verdict == "slower")
        return label + "B is " + times(1 / r.ratio) + " slower than A (" + times(1 / r.high) + " to " +
               times(1 / r.low) + ", 95%, " + pairs + ")";
    // Printed as B over A without turning, since an unclear interval may lie on both sides of 1.
    return label + "no clear change (" + times(r.low) + " to " + times(r.high) + ")";
}

AbFindings findingsOf(const AbRun &run)
{
    const AbSetup &s = run.setup;
    const std::vector<Pairing> &rows = run.rows;
    AbFindings f;
    const auto load = [](const double *l) { return fixed(l[0], 2); };
    f.heading = {"A: " + visible(s.programA) + " (rotbench-cli " + s.versionA + ")",
                 "A build: " + buildLine(s.buildA),
                 "B: " + visible(s.programB) + " (rotbench-cli " + s.versionB + ")",
                 "B build: " + buildLine(s.buildB),
                 "placement: " + s.placement,
                 "plan: " + std::to_string(s.pairsAsked) + " pairs a row, A B then B A in turn, samples of at least " +
                     fixed(s.minSample, 2) + " s, rows shuffled each pair (seed " + std::to_string(s.seed) + ")",
                 "noise floor: " + fixed(s.noise, 1) + "%; 95% intervals, p corrected by Holm's method over " +
                     std::to_string(rows.size()) + " rows",
                 "load average: " + load(s.loadStart) + " at the start, " + load(s.loadEnd) + " at the end"};
    if (!s.stoppedBy.empty()) f.heading.push_back("partial: " + s.stoppedBy);
    std::vector<double> ratios;
    // A row without pairs brings this down to 0, and then no note on reach is made.
    size_t fewest = SIZE_MAX;
    for (const Pairing &r : rows) {
        f.lines.push_back(verdictLine(r));
        if (!r.rateA.empty()) ratios.push_back(r.ratio);
        fewest = std::min(fewest, r.rateA.size());
        double most = 0;
        // Both sides count, as steal on either one distorts the ratio.
        for (const std::vector<double> *steal : {&r.stealA, &r.stealB})
            for (double v : *steal) most = std::max(most, v);
        if (most > kHighSteal)
            f.warnings.push_back(labelOf(r.a) + ": samples lost up to " + fixed(most * 100, 0) +
                                 "% of their CPUs' time to steal (the hypervisor ran other machines on them)");
    }
    // summaryLine checks this count before it reads the mean, so the mean of no ratios is not
    // printed.
    f.rowsWithPairs = int(ratios.size());
    f.geometric = geometricMean(ratios);
    // With 5 pairs the smallest p is 2 / 32 = 0.0625, above 0.05, so no row could get a verdict; 6
    // pairs reach 0.031 before the correction. The cap at 1000 pairs keeps the power within a
    // double's range.
    if (fewest != SIZE_MAX && fewest > 0) {
        // The exact test's most extreme outcome: every pair on one side, 2 / 2^n.
        const std::string reach = unreachableLine(std::to_string(fewest) + (fewest == 1 ? " pair" : " pairs"),
                                                  std::min(1.0, std::ldexp(2.0, -int(std::min<size_t>(fewest, 1000)))),
                                                  rows.size(), kLevel);
        if (!reach.empty()) f.notes.push_back(reach);
    }
    for (const std::string &o : s.leftOutA) f.notes.push_back("left out by A: " + o);
    for (const std::string &o : s.leftOutB) f.notes.push_back("left out by B: " + o);
    for (const std::string &o : run.onlyA) f.notes.push_back("only in A, left out: " + o);
    for (const std::string &o : run.onlyB) f.notes.push_back("only in B, left out: " + o);
    f.summary = summaryLine(f);
    return f;
}

std::vector<std::string> slowerBeyond(const std::vector<Pairing> &rows, double pct)
{
    // Measures how much faster A is than B, in line with the factor in verdictLine: a ratio of
    // 0.80 counts as 25 percent, not 20.
    std::vector<std::string> slower;
    for (const Pairing &r : rows)
        if (r.verdict == "slower" && (1 / r.ratio - 1) * 100 > pct) slower.push_back(labelOf(r.a));
    return slower;
}
