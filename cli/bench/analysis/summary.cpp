/*
 * Turns the ranking into sentences and then into an index-based record. findings asks each
 * question by name and words the answer, adds one line for tuned algorithms that slow down past
 * their best thread count, and sets the best tuned row against the best peer at each count. The
 * thread line reads the answers already gathered, so it must come after them. summaryOf then
 * replaces row pointers with indices into report.results. The opening words of a question's name
 * also choose how its rows are named.
 */
#include "cli/bench/analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "cli/bench/analysis/noise.h"
#include "cli/bench/analysis/ranking.h"
#include "cli/bench/stats/stats.h"
#include "cli/bench/record/numbers.h"

namespace {

std::string times(double v)
{
    return fixed(v, 2) + "x";
}

bool isEngine(const Row &r, Engine engine)
{
    return r.kind == RowKind::Algorithm && r.engine == engine;
}

const Row *fastest(const Report &report, const std::function<bool(const Row &)> &which)
{
    const Row *best = nullptr;
    for (const Row &r : report.results)
        if (which(r) && (!best || r.rates.median > best->rates.median)) best = &r;
    return best;
}

// The first row of algorithm 1 in the results, whatever its engine; null without one, in which
// case findings gives steps/s instead of a ratio.
const Row *simpleRow(const Report &report)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Algorithm && r.algo == 1) return &r;
    return nullptr;
}

// "(1.31x to 1.52x)", or what stands in for an interval one round cannot give.
std::string intervalText(const Interval &i)
{
    if (i.rounds < 2) return "(one round: no interval)";
    return "(" + times(i.low) + " to " + times(i.high) + ")";
}

std::string tunedName(const Row &r)
{
    return "tuned " + std::to_string(r.algo) + " on " + threadsText(r.threads);
}

}  // namespace

namespace {

// How a ranking names its rows: by thread count among the rows of one algorithm, without the
// thread count among the tuned rows of one count, else as the summary names any row.
std::string rankedName(const Row &r, const std::string &what)
{
    if (what.rfind("best thread count", 0) == 0) return threadsText(r.threads);
    if (what.rfind("fastest tuned on", 0) == 0) return std::to_string(r.algo) + " " + r.name;
    return summaryName(r);
}

// "1.12x (1.05x to 1.19x)".
std::string ratioText(double value, double low, double high)
{
    return times(value) + " (" + times(low) + " to " + times(high) + ")";
}

// "24 pairs in CPU time, 99.5%", or "over the rounds, 98%": what a margin or a tie was decided by.
std::string decidedBy(int pairs, double confidence, bool cpuTime)
{
    // Zero pairs means the rounds decided. Above 99% one decimal is kept, so 0.995 prints as 99.5%
    // and is not rounded to a whole number.
    return (pairs ? std::to_string(pairs) + " pairs" + (cpuTime ? " in CPU time" : "") : std::string("over the rounds")) +
           ", " + percent(confidence, confidence > 0.99 ? 1 : 0);
}

constexpr size_t kTieShown = 3;

// The line of a ranking question: the winner and its margin over the next row, or the tie.
std::string rankingText(const Ranking &r, const std::string &vsSimple)
{
    const bool byThreads = r.what.rfind("best thread count", 0) == 0;
    std::string line = r.what + ": ";
    if (!r.tie.empty()) {
        // Named in order of number: a tie claims no order among them.
        std::vector<const Row *> all = {r.winner};
        all.insert(all.end(), r.tie.begin(), r.tie.end());
        std::sort(all.begin(), all.end(), [](const Row *a, const Row *b) {
            return std::make_tuple(a->algo, a->threads, a->name) < std::make_tuple(b->algo, b->threads, b->name);
        });
        line += rankingNames(all, byThreads) + (byThreads ? " threads" : "") + ": no clear difference among them; ";
        // The closest rivals' ratios, at most kTieShown of them.
        int pairs = 0;
        double confidence = 1;
        for (size_t k = 0; k < r.tie.size(); k++) {
            const PairedJudgement &j = r.tieRatios[k];
            // Taken over all rivals, before the cut at kTieShown: the closing bracket gives the
            // most pairs and the lowest confidence among them, including rivals that are merely
            // counted.
            pairs = std::max(pairs, j.pairs);
            confidence = std::min(confidence, j.confidence);
            if (k >= kTieShown) continue;
            // The first ratio alone names the row it is over and the rest refer to the same one,
            // as in "8 at 0.99x of 9 (0.97x to 1.01x), 5 at 0.98x (0.95x to 1.01x)". With five
            // rivals, " and 2 more" ends the list.
            line += (k ? ", " : "") + rankingNames({r.tie[k]}, byThreads) + " at " + times(j.ratio) +
                    (k ? "" : " of " + rankingNames({r.winner}, byThreads)) + " (" + times(j.low) + " to " +
                    times(j.high) + ")";
        }
        if (r.tie.size() > kTieShown) line += " and " + std::to_string(r.tie.size() - kTieShown) + " more";
        return line + " (" + decidedBy(pairs, confidence, r.cpuTime) + ")";
    }
    line += rankedName(*r.winner, r.what) + vsSimple;
    // No next row means the question had one row, so there is no margin to state.
    if (!r.next) return line;
    return line + ", " + ratioText(r.ratio, r.low, r.high) + " faster than the next, " + (byThreads ? "on " : "") +
           rankedName(*r.next, r.what) + " (" + decidedBy(r.pairs, r.confidence, r.cpuTime) + ")";
}

// Why a row on many threads ran slower than on fewer, from what was measured: steal on its
// CPUs, other processes keeping them busy, or else its own pool's threads waiting.
std::string slowCause(const Report &report, const Row &r)
{
    // The causes are tested in order, so steal hides a high load, and the pool is named only when
    // neither was found. Steal and CPU share are this row's own samples; the load average is one
    // figure for the run.
    const double steal = median(r.samples.steal), share = median(r.samples.cpuShare);
    if (steal > kHighSteal) return "steal: its CPUs lost " + percent(steal, 0) + " of their time";
    const double others = report.run.loadStart[0];
    const int idle = report.machine.cores - r.threads;
    // Load that fits on the CPUs the row leaves free is no contention, with half a CPU of slack:
    // 12 threads on 16 CPUs leave 4, so a load of 4.4 passes and 5 counts as busy.
    if (others > idle + 0.5)
        return "CPUs busy: a load average of " + fixed(others, 1) + " beside its " + std::to_string(r.threads) + " threads on " +
               std::to_string(report.machine.cores) + " CPUs";
    return "the pool waiting: its threads ran " + percent(share, 0) + " of the time";
}

// The rows of an algorithm on more threads than its best count, called slower than it: one line.
Found slowerOnMoreThreads(const Report &report, const std::vector<Found> &found)
{
    // Every slower row goes into the text, but row, base and ratio describe the first alone. An
    // empty text tells findings that there is nothing to add.
    Found f;
    std::string rows;
    for (const Found &q : found) {
        const Ranking &r = q.ranking;
        if (r.what.rfind("best thread count", 0) != 0 || !r.winner) continue;
        for (const Row &other : report.results) {
            if (!isEngine(other, Engine::Tuned) || other.algo != r.winner->algo || other.threads <= r.winner->threads)
                continue;
            // Comparing addresses works because the tie's pointers lead into the same
            // report.results; a copied row would never match. A tied row is not called slower.
            if (std::find(r.tie.begin(), r.tie.end(), &other) != r.tie.end()) continue;
            const Interval i = pairedRatio(other, *r.winner);
            rows += (rows.empty() ? "" : "; ") + tunedName(other) + " at " + times(i.value) + " of its speed on " +
                    threadsText(r.winner->threads) + " (" + slowCause(report, other) + ")";
            if (!f.row) f.row = &other, f.base = r.winner, f.ratio = i;
        }
    }
    if (rows.empty()) return f;
    f.what = "slower on more threads";
    f.text = "slower on more threads than on fewer: " + rows;
    return f;
}

}  // namespace

// rankingOf finds a question by its exact string, so a change of wording here has to be made where
// the contests are named too. Questions without rows are listed as well, and findings drops them.
std::vector<std::string> rankingQuestions(const Report &report)
{
    std::vector<std::string> out = {"fastest plain"};
    for (int t : report.run.threads) out.push_back("fastest tuned on " + threadsText(t));
    out.push_back("fastest peer");
    out.push_back("fastest kernel");
    if (report.run.threads.size() > 1)
        for (const Row &r : report.results)
            if (isEngine(r, Engine::Tuned) && r.threads == report.run.threads.front())
                out.push_back("best thread count of tuned " + std::to_string(r.algo));
    return out;
}

std::vector<Found> findings(const Report &report)
{
    std::vector<Found> out;
    const Row *simple = simpleRow(report);
    for (const std::string &what : rankingQuestions(report)) {
        Found f;
        f.ranking = rankingOf(report, what);
        if (f.ranking.what.empty()) continue;
        f.what = what, f.row = f.ranking.winner;
        std::string vs;
        // The winner is set whenever the ranking has a name, so a null simple cannot match here
        // and falls through to the steps/s wording.
        if (f.row == simple) {
            vs = " (the row the ratios are over)";
        } else if (simple) {
            f.base = simple, f.ratio = pairedRatio(*f.row, *simple);
            vs = " (" + times(f.ratio.value) + " simple)";
        } else {
            vs = " (" + fixed(f.row->rates.median, 1) + " steps/s; no simple row)";
        }
        // A tie names no row's ratio to simple: the table has each.
        f.text = rankingText(f.ranking, vs);
        out.push_back(f);
    }

    if (Found f = slowerOnMoreThreads(report, out); !f.text.empty()) out.push_back(f);

    for (int t : report.run.threads) {
        const Row *tuned = fastest(report, [t](const Row &r) { return isEngine(r, Engine::Tuned) && r.threads == t; });
        const Row *peer = fastest(report, [t](const Row &r) { return r.kind == RowKind::Peer && r.threads == t; });
        if (!tuned || !peer) continue;
        Found f;
        f.what = "tuned against the best peer";
        const Interval i = pairedRatio(*tuned, *peer);
        const bool tunedAhead = i.value >= 1;
        f.row = tunedAhead ? tuned : peer, f.base = tunedAhead ? peer : tuned;
        f.ratio = i;
        // Turned round so that the text can say faster from the leading side, which swaps the
        // ends: 0.80 (0.75 to 1.05) becomes 1.25 (0.95 to 1.33), which still holds 1.
        if (!tunedAhead) f.ratio.value = 1 / i.value, f.ratio.low = 1 / i.high, f.ratio.high = 1 / i.low;
        const std::string a = tunedAhead ? tunedName(*tuned) : summaryName(*peer);
        const std::string b = tunedAhead ? summaryName(*peer) : tunedName(*tuned);
        // An interval that holds 1 cannot say which is faster.
        const bool unclear = f.ratio.rounds >= 2 && f.ratio.low <= 1 && f.ratio.high >= 1;
        // unclear needs two rounds; below that the sentence says faster and intervalText notes the
        // lack of an interval.
        f.text = a + " ran " + times(f.ratio.value) + " " + intervalText(f.ratio) +
                 (unclear ? " as fast as " + b + ": no clear difference" : " faster than " + b);
        out.push_back(f);
    }
    return out;
}

namespace {

int indexOf(const Report &report, const Row *row)
{
    // Pointer subtraction, valid only for a row inside report.results itself; -1 stands for no
    // row.
    return row ? int(row - report.results.data()) : -1;
}

Margin marginOf(const PairedJudgement &j)
{
    // Filled by position, as out.margin is in summaryOf, so both depend on the order of Margin's
    // fields.
    return {j.ratio, j.low, j.high, j.confidence, j.pairs};
}

}  // namespace

Summary summaryOf(const Report &report)
{
    Summary summary;
    const std::vector<Found> found = findings(report);
    if (found.empty()) return summary;
    int rounds = 0;
    double confidence = 0;
    for (const Found &f : found) {
        // The method line quotes one round count and one confidence, those of the last finding
        // with a base; without such a finding rounds stays 0 and method is left empty.
        if (f.base) rounds = f.ratio.rounds, confidence = f.ratio.confidence;
        Finding out;
        out.what = f.what, out.row = indexOf(report, f.row), out.base = indexOf(report, f.base);
        out.ratio = f.ratio, out.text = f.text;
        const Ranking &r = f.ranking;
        out.ranked = !r.what.empty();
        for (size_t k = 0; k < r.tie.size(); k++) out.tie.push_back({indexOf(report, r.tie[k]), marginOf(r.tieRatios[k])});
        out.next = indexOf(report, r.next);
        if (r.next) out.margin = {r.ratio, r.low, r.high, r.confidence, r.pairs};
        summary.findings.push_back(out);
    }
    if (rounds >= 2)
        summary.method = "x simple: as in the table, the median of the " + std::to_string(rounds) +
                         " rounds' paired ratios, intervals at " + percent(confidence, 0) +
                         "; faster than the next, and ties: the ratio of pairs of short samples, each pair taken one "
                         "right after the other (the Hodges-Lehmann estimate), or of the rounds, with its interval and "
                         "confidence";
    return summary;
}
