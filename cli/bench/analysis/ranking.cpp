/*
 * Settles which row is fastest for each question asked of a report, and by what margin. Questions
 * gather row indices, the highest median leads, and rows whose round-by-round ratio to it may
 * reach 1 become its rivals. rankingOf prefers a stored decision for the question and falls back
 * on those rivals when there is none. Results hold indices or pointers into report.results, so the
 * report must outlive a Ranking and its rows must not move.
 */
#include "cli/bench/analysis/ranking.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>

#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"

namespace {

// Student's t at 97.5% for 1 to 4 degrees of freedom: the rounds too few (under six) for order
// statistics to give 95%.
constexpr double kStudent975[] = {12.706, 4.303, 3.182, 2.776};

// P(B <= j) for B binomial with n trials of one half, in logs so that thousands of rounds
// neither overflow the coefficients nor underflow 2^-n.
double binomialAtMost(int n, int j)
{
    double p = 0;
    for (int i = 0; i <= j; i++)
        p += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) - n * std::log(2.0));
    return std::min(p, 1.0);
}

}  // namespace

// Divides round k of one row by round k of the other, so a slowdown that hit both in that round
// largely cancels. Rounds beyond the shorter list, or with a base rate not above zero, are left
// out and not counted in rounds.
Interval pairedRatio(const Row &row, const Row &base)
{
    const std::vector<double> &a = row.samples.rates, &b = base.samples.rates;
    std::vector<double> ratios;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++)
        if (b[k] > 0) ratios.push_back(a[k] / b[k]);
    Interval out;
    out.rounds = int(ratios.size());
    if (ratios.empty()) {
        // With no usable pair the ratio of the medians stands in, both ends equal to it; a base
        // median of zero gives 0 instead of a division by zero.
        out.value = out.low = out.high = base.rates.median > 0 ? row.rates.median / base.rates.median : 0;
        return out;
    }
    std::sort(ratios.begin(), ratios.end());
    const int n = out.rounds;
    // The k-th smallest to the k-th largest holds the median with probability 1 - 2 P(B <= k - 1).
    int k = 1;
    while (k + 1 <= n / 2 && 1 - 2 * binomialAtMost(n, k) >= 0.95) k++;
    out.value = median(ratios);
    // k counts from 1, hence the k - 1. With 10 pairs, k = 2 leaves 11/1024 in each tail and holds
    // 97.9%, while k = 3 would hold 89.1%, so the interval runs from ratios[1] to ratios[8].
    out.low = ratios[k - 1], out.high = ratios[n - k];
    // The confidence reached, not the 95% aimed at: 5 pairs have k = 1 and give 1 - 2/32 = 93.8%,
    // 6 give 96.9%. roundsInterval relies on this to see when it must step in.
    out.confidence = n >= 2 ? 1 - 2 * binomialAtMost(n, k - 1) : 0;
    return out;
}

std::string summaryName(const Row &r)
{
    switch (r.kind) {
    case RowKind::Algorithm:
        return std::to_string(r.algo) + " " + r.name + (r.engine == Engine::Tuned ? " on " + threadsText(r.threads) : "");
    case RowKind::Peer: return r.name.substr(0, r.name.find(' ')) + " on " + threadsText(r.threads);
    case RowKind::Kernel: return r.name + " on " + threadsText(r.threads);
    case RowKind::Ceiling:
    case RowKind::Limit: break;
    }
    return r.name + " on " + threadsText(r.threads);
}

Interval roundsInterval(const Row &row, const Row &base)
{
    Interval i = pairedRatio(row, base);
    if (i.confidence >= 0.95) return i;
    std::vector<double> logs;
    for (size_t k = 0; k < std::min(row.samples.rates.size(), base.samples.rates.size()); k++)
        if (row.samples.rates[k] > 0 && base.samples.rates[k] > 0)
            logs.push_back(std::log(row.samples.rates[k] / base.samples.rates[k]));
    const size_t n = logs.size();
    // The test for n < 2 has to come first: n is unsigned and n - 2 would wrap. Two to five logs
    // pick entries 0 to 3 of the table, for n - 1 degrees of freedom.
    if (n < 2 || n - 2 >= std::size(kStudent975)) return i;
    double mean = 0, square = 0;
    for (double v : logs) mean += v / double(n);
    for (double v : logs) square += (v - mean) * (v - mean);
    // Half the interval's width in logs, so the ends are symmetric as factors about the geometric
    // mean. Ratios of 0.9, 1.0 and 1.1 take t = 4.303 and give about 0.78 to 1.28, where the order
    // statistics would give 0.9 to 1.1 at 75%.
    const double half = kStudent975[n - 2] * std::sqrt(square / double(n - 1) / double(n));
    i.low = std::min(i.value, std::exp(mean - half)), i.high = std::max(i.value, std::exp(mean + half));
    i.confidence = 0.95;
    return i;
}

namespace {

std::string threadsText(int threads)
{
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

bool isEngine(const Row &r, Engine engine)
{
    return r.kind == RowKind::Algorithm && r.engine == engine;
}

// The members of each question, in the order of the results.
std::vector<std::pair<std::string, std::vector<int>>> questions(const Report &report)
{
    const std::vector<Row> &rows = report.results;
    const auto where = [&](const std::function<bool(const Row &)> &which) {
        std::vector<int> out;
        for (size_t k = 0; k < rows.size(); k++)
            if (which(rows[k])) out.push_back(int(k));
        return out;
    };
    std::vector<std::pair<std::string, std::vector<int>>> out;
    out.push_back({"fastest plain", where([](const Row &r) { return isEngine(r, Engine::Plain); })});
    for (int t : report.run.threads)
        out.push_back({"fastest tuned on " + threadsText(t),
                       where([t](const Row &r) { return isEngine(r, Engine::Tuned) && r.threads == t; })});
    out.push_back({"fastest peer", where([](const Row &r) { return r.kind == RowKind::Peer; })});
    out.push_back({"fastest kernel", where([](const Row &r) { return r.kind == RowKind::Kernel; })});
    if (report.run.threads.size() > 1)
        for (const Row &a : rows)
            if (isEngine(a, Engine::Tuned) && a.threads == report.run.threads.front())
                out.push_back({"best thread count of tuned " + std::to_string(a.algo), where([&](const Row &r) {
                                   return isEngine(r, Engine::Tuned) && r.algo == a.algo;
                               })});
    return out;
}

// Only a strictly higher median displaces the leader, so equal medians leave the earlier row in
// place. The result is -1 for no members, so contestsOf skips empty questions before indexing with
// it.
int leaderOf(const Report &report, const std::vector<int> &members)
{
    int best = -1;
    for (int k : members)
        if (best < 0 || report.results[size_t(k)].rates.median > report.results[size_t(best)].rates.median) best = k;
    return best;
}

// Every question with a row, those of one row too.
std::vector<Contest> contestsOf(const Report &report)
{
    std::vector<Contest> out;
    for (const auto &[what, members] : questions(report)) {
        if (members.empty()) continue;
        Contest c;
        c.what = what;
        c.members = members;
        // One member on more than one thread turns CPU time off for the whole contest.
        c.cpuTime = std::all_of(members.begin(), members.end(), [&](int k) { return report.results[size_t(k)].threads == 1; });
        c.leader = leaderOf(report, members);
        const Row &leader = report.results[size_t(c.leader)];
        // The ratio is rival over leader: an interval of 0.93x to 1.02x keeps the row as a rival,
        // 0.93x to 0.99x drops it.
        for (int k : members)
            if (k != c.leader && roundsInterval(report.results[size_t(k)], leader).high >= 1) c.rivals.push_back(k);
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::vector<Contest> rankingContests(const Report &report)
{
    std::vector<Contest> out;
    for (const Contest &c : contestsOf(report))
        if (c.members.size() > 1) out.push_back(c);
    return out;
}

Ranking rankingOf(const Report &report, const std::string &what)
{
    const auto row = [&](int k) { return &report.results[size_t(k)]; };
    const Decision *found = nullptr;
    for (const Decision &d : report.decisions)
        if (d.contest.what == what) found = &d;
    // Not sampled in pairs: the rivals the rounds could not tell from the leader tie with it.
    Decision rounds;
    if (!found)
        for (const Contest &c : contestsOf(report))
            if (c.what == what) {
                rounds.contest = c;
                for (int k : c.rivals) {
                    Duel &d = rounds.duels.emplace_back();
                    d.rival = k;
                    d.judged.verdict = PairedVerdict::Unclear;
                }
                found = &rounds;
            }
    Ranking r;
    if (!found) return r;
    r.what = what;
    r.winner = row(found->contest.leader);
    std::vector<const Duel *> tied, beaten;
    // Only a verdict of Slower counts as beaten; every other verdict ties.
    for (const Duel &duel : found->duels) (duel.judged.verdict == PairedVerdict::Slower ? beaten : tied).push_back(&duel);
    const auto closer = [](const Duel *a, const Duel *b) { return a->judged.ratio > b->judged.ratio; };
    std::sort(tied.begin(), tied.end(), closer);
    std::sort(beaten.begin(), beaten.end(), closer);
    // A rival the budget left without pairs ties by the rounds' figures.
    for (const Duel *t : tied) {
        r.tie.push_back(row(t->rival));
        PairedJudgement j = t->judged;
        if (j.pairs == 0) {
            const Interval i = roundsInterval(*row(t->rival), *r.winner);
            j.ratio = i.value, j.low = i.low, j.high = i.high, j.confidence = i.confidence;
        }
        r.tieRatios.push_back(j);
    }
    r.cpuTime = found->contest.cpuTime;
    // One tied rival is enough to withhold a margin: next and ratio stay at their defaults even
    // when other rivals were beaten.
    if (!tied.empty()) return r;
    if (!beaten.empty()) {
        const PairedJudgement &j = beaten.front()->judged;
        r.next = row(beaten.front()->rival);
        // Turned round to winner over rival, which swaps the ends: 0.80 (0.76 to 0.84) becomes
        // 1.25 (1.19 to 1.32).
        r.ratio = 1 / j.ratio, r.low = 1 / j.high, r.high = 1 / j.low;
        r.pairs = j.pairs, r.confidence = j.confidence, r.cpuTime = found->contest.cpuTime;
        return r;
    }
    // The rounds told the leader from every other row: over the next highest median.
    for (int k : found->contest.members)
        if (row(k) != r.winner && (!r.next || row(k)->rates.median > r.next->rates.median)) r.next = row(k);
    // Null when the winner is the question's sole row; otherwise pairs stays 0, which marks a
    // margin drawn from the rounds.
    if (r.next) {
        const Interval i = roundsInterval(*r.winner, *r.next);
        r.ratio = i.value, r.low = i.low, r.high = i.high, r.confidence = i.confidence;
    }
    return r;
}

std::string rankingNames(const std::vector<const Row *> &rows, bool byThreads)
{
    std::string out;
    for (size_t k = 0; k < rows.size(); k++) {
        const Row &r = *rows[k];
        const std::string name = byThreads                     ? std::to_string(r.threads)
                                 : r.kind == RowKind::Algorithm ? std::to_string(r.algo)
                                                                : summaryName(r);
        out += (k == 0 ? "" : k + 1 == rows.size() ? " and " : ", ") + name;
    }
    return out;
}
