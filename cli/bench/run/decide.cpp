#include "cli/bench/run/decide.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

const DecidePlan kDecidePlan = {24.0, 0.05, 8, 0.01, 0.01, 3};

void judgeDuels(std::vector<Duel> &duels, const DecidePlan &plan)
{
    std::vector<std::vector<double>> ratios;
    for (const Duel &d : duels) {
        std::vector<double> &r = ratios.emplace_back();
        for (size_t k = 0; k < d.leaderRates.size(); k++) r.push_back(d.rivalRates[k] / d.leaderRates[k]);
    }
    // Intervals at the Bonferroni confidence over the duels: one that leaves out 1 has a p that
    // Holm's correction also rejects, so an interval and its call agree.
    const double confidence = 1 - plan.level / double(std::max<size_t>(duels.size(), 1));
    const std::vector<PairedJudgement> judged = judgePairs(ratios, plan.floor, plan.level, confidence);
    for (size_t k = 0; k < duels.size(); k++) duels[k].judged = judged[k];
}

namespace {

bool called(const Duel &d)
{
    return d.judged.verdict == PairedVerdict::Faster || d.judged.verdict == PairedVerdict::Slower;
}

// A contest being decided: its duels, and where each duel's next pair starts.
struct Open {
    Decision decision;
    std::vector<int> angle;   // per duel
    int leaders = 1;
};

// Whole quarter turns lasting at least plan.minSampleSeconds on the faster of two rows: a quarter
// holds the same share of plain and transposed reads as a whole turn.
int stepsFor(double rateA, double rateB, const DecidePlan &plan)
{
    const double quarter = 90 / std::max({rateA, rateB, 1e-9});
    return 90 * std::max(1, int(std::ceil(plan.minSampleSeconds / quarter)));
}

Duel duelOf(int rival, int leader, const std::vector<double> &rates, const DecidePlan &plan)
{
    Duel d;
    d.rival = rival;
    d.steps = stepsFor(rates[size_t(rival)], rates[size_t(leader)], plan);
    return d;
}

// The contest after a look: a rival called faster leads; the duels called are closed. A contest
// whose leader changed maxLeaders times stops: its rows tie.
void look(Open &o, const std::vector<double> &rates, const DecidePlan &plan)
{
    Decision &d = o.decision;
    judgeDuels(d.duels, plan);
    size_t best = d.duels.size();
    for (size_t k = 0; k < d.duels.size(); k++)
        if (d.duels[k].judged.verdict == PairedVerdict::Faster &&
            (best == d.duels.size() || d.duels[k].judged.ratio > d.duels[best].judged.ratio))
            best = k;
    if (best < d.duels.size() && o.leaders >= plan.maxLeaders) {
        d.settled = true;
        return;
    }
    if (best < d.duels.size()) {
        Duel old = d.duels[best];
        const int leader = d.contest.leader;
        d.contest.leader = old.rival;
        old.rival = leader;
        std::swap(old.leaderRates, old.rivalRates);
        std::vector<Duel> next = {old};
        for (size_t k = 0; k < d.duels.size(); k++)
            if (k != best && d.duels[k].judged.verdict != PairedVerdict::Slower)
                next.push_back(duelOf(d.duels[k].rival, d.contest.leader, rates, plan));
        d.duels = next;
        judgeDuels(d.duels, plan);
        o.angle.assign(d.duels.size(), 0);
        o.leaders++;
    }
    d.settled = std::all_of(d.duels.begin(), d.duels.end(), called);
}

// Both rows of a pair from the same angle for the same steps; false when interrupted.
bool pair(const std::vector<Subject> &subjects, Open &o, size_t k)
{
    Duel &d = o.decision.duels[k];
    const int rows[2] = {o.decision.contest.leader, d.rival};
    const bool leaderFirst = d.leaderRates.size() % 2 == 0;   // A B, then B A
    double rate[2] = {0, 0};
    RowRun run;
    for (int i : {leaderFirst ? 0 : 1, leaderFirst ? 1 : 0}) {
        run.angle = o.angle[k], run.steps = d.steps;
        Samples taken;
        if (!takeSample(subjects[size_t(rows[i])], run, taken)) return false;
        // The thread's CPU seconds are the wall seconds times its CPU share.
        const double share = taken.cpuShare[0];
        rate[i] = o.decision.contest.cpuTime && share > 0 ? taken.rates[0] / share : taken.rates[0];
    }
    o.angle[k] = run.angle;
    d.leaderRates.push_back(rate[0]);
    d.rivalRates.push_back(rate[1]);
    return true;
}

}  // namespace

std::vector<Decision> decide(const std::vector<Subject> &subjects, const std::vector<double> &rates,
                             const std::vector<Contest> &contests, const DecidePlan &plan, unsigned seed,
                             const std::function<void(double)> &progress)
{
    std::vector<Open> open;
    for (const Contest &c : contests) {
        Open o;
        o.decision.contest = c;
        for (int r : c.rivals) o.decision.duels.push_back(duelOf(r, c.leader, rates, plan));
        o.decision.settled = c.rivals.empty();
        o.angle.assign(c.rivals.size(), 0);
        open.push_back(std::move(o));
    }
    std::mt19937 shuffle(seed);
    const double end = now() + plan.budgetSeconds;
    bool going = plan.budgetSeconds > 0;
    while (going) {
        // One pair of every open duel, in a shuffled order, so that no duel always follows another.
        std::vector<std::pair<size_t, size_t>> turn;
        for (size_t c = 0; c < open.size(); c++)
            if (!open[c].decision.settled)
                for (size_t k = 0; k < open[c].decision.duels.size(); k++)
                    if (!called(open[c].decision.duels[k])) turn.push_back({c, k});
        if (turn.empty()) break;
        std::shuffle(turn.begin(), turn.end(), shuffle);
        for (const auto &[c, k] : turn) {
            const double start = now();
            if (start >= end || !pair(subjects, open[c], k)) {
                going = false;
                break;
            }
            open[c].decision.seconds += now() - start;
            progress(std::max(0.0, end - now()));
        }
        for (Open &o : open) {
            if (o.decision.settled) continue;
            size_t fewest = SIZE_MAX;
            for (const Duel &d : o.decision.duels) fewest = std::min(fewest, d.leaderRates.size());
            if (fewest >= size_t(plan.minPairs) || !going) look(o, rates, plan);
        }
    }
    std::vector<Decision> out;
    for (Open &o : open) {
        judgeDuels(o.decision.duels, plan);
        out.push_back(std::move(o.decision));
    }
    return out;
}
