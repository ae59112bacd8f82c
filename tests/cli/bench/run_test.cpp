// The rounds of a bench run: each takes every row once, in an order shuffled from the seed, so
// that no row always follows the same neighbour; the same seed gives the same orders. Every
// sample records its steal share, taken from the CPUs it ran on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cli/bench/run/bench_run.h"
#include "cli/bench/run/decide.h"
#include "cli/bench/system/machine.h"

namespace {

// The rows' samples in the order taken, from their selects (each sample selects its row once).
std::vector<int> orderOfSamples(unsigned seed, int rows, int rounds, std::vector<Samples> *samples = nullptr)
{
    std::vector<int> order;
    std::vector<Subject> subjects;
    for (int r = 0; r < rows; r++)
        subjects.push_back({{RowKind::Algorithm, r, "row " + std::to_string(r), std::nullopt, 1, {}, {}},
                            [r, &order] { order.push_back(r); }, [](int) {}});
    const Plan plan = {"test", 0, 1, 0.0, rounds, rounds, 120.0, 0.0};
    std::vector<Samples> taken;
    measure(subjects, plan, seed, [](const RunState &) {}, taken);
    if (samples) *samples = taken;
    order.erase(order.begin(), order.begin() + rows);   // the warm-up's selects
    return order;
}

}  // namespace

TEST(Rounds, EachRoundTakesEveryRowOnceInAShuffledOrder)
{
    const int rows = 6, rounds = 8;
    std::vector<Samples> samples;
    const std::vector<int> order = orderOfSamples(12345, rows, rounds, &samples);
    ASSERT_EQ(order.size(), size_t(rows * rounds));
    std::vector<std::vector<int>> seen;
    for (int k = 0; k < rounds; k++) {
        std::vector<int> round(order.begin() + k * rows, order.begin() + (k + 1) * rows);
        std::vector<int> sorted = round;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "round " << k;
        seen.push_back(round);
    }
    // Eight rounds of six rows in one fixed order would be a failure to shuffle (1 in 720^7 by chance).
    EXPECT_NE(std::count(seen.begin(), seen.end(), seen[0]), rounds);
    for (const Samples &s : samples) {
        ASSERT_EQ(s.rates.size(), size_t(rounds));
        ASSERT_EQ(s.steal.size(), size_t(rounds));
        for (double v : s.steal) EXPECT_TRUE(v >= 0 && v <= 1) << v;
    }
}

// Beside each rotation row's sample, and only there, the limit at the row's thread count steps
// through an eighth of the sample's angles in a run from a place that moves round by round: in the
// sample's first half just before it, at the same place in its second half just after.
TEST(Rounds, TheLimitIsTimedBesideEachRotationRow)
{
    struct Call {
        int subject;
        std::vector<int> angles;   // the steps' angles, a run of one angle (the settling) once
    };
    std::vector<Call> calls;
    const auto subject = [&calls](RowKind kind, int threads, int id) {
        return Subject{{kind, -1, "row", std::nullopt, threads, {}, {}}, [&calls, id] { calls.push_back({id, {}}); },
                       [&calls](int a) {
                           std::vector<int> &v = calls.back().angles;
                           if (v.empty() || v.back() != a) v.push_back(a);
                       }};
    };
    const int kLimit1 = 0, kLimit2 = 1, kAlgo1 = 2, kCeiling1 = 3, kPeer2 = 4, rounds = 5, steps = 16;
    const std::vector<Subject> subjects = {subject(RowKind::Limit, 1, kLimit1), subject(RowKind::Limit, 2, kLimit2),
                                           subject(RowKind::Algorithm, 1, kAlgo1),
                                           subject(RowKind::Ceiling, 1, kCeiling1), subject(RowKind::Peer, 2, kPeer2)};
    const Plan plan = {"test", 0, steps, 0.0, rounds, rounds, 120.0, 0.0};
    std::vector<Samples> samples;
    measure(subjects, plan, 99, [](const RunState &) {}, samples);
    calls.erase(calls.begin(), calls.begin() + int(subjects.size()));   // the warm-ups

    int seen[5] = {};
    for (size_t k = 0; k < calls.size(); k++) {
        const int id = calls[k].subject;
        if (id != kAlgo1 && id != kPeer2) continue;
        const int round = seen[id]++, limit = id == kAlgo1 ? kLimit1 : kLimit2;
        ASSERT_TRUE(k >= 1 && k + 1 < calls.size());
        const std::vector<int> &own = calls[k].angles;   // the settling angle, then the sample's
        ASSERT_EQ(own.size(), size_t(steps + 1));
        // 16 steps: runs of two from 0, 2, 4 or 6 in the first half, 8 on in the second.
        const auto angles = [&own](int from) { return std::vector<int>(own.begin() + 1 + from, own.begin() + 3 + from); };
        const std::vector<int> before = angles(round % 4 * 2), after = angles(8 + round % 4 * 2);
        EXPECT_EQ(calls[k - 1].subject, limit) << "round " << round;
        EXPECT_EQ(calls[k - 1].angles, before) << "round " << round;
        EXPECT_EQ(calls[k + 1].subject, limit) << "round " << round;
        EXPECT_EQ(calls[k + 1].angles, after) << "round " << round;
    }
    EXPECT_EQ(seen[kAlgo1], rounds);
    EXPECT_EQ(seen[kPeer2], rounds);
    for (int id : {kLimit1, kLimit2, kCeiling1}) EXPECT_TRUE(samples[size_t(id)].limitRates.empty()) << id;
    for (int id : {kAlgo1, kPeer2}) {
        EXPECT_EQ(samples[size_t(id)].limitRates.size(), size_t(rounds));
        for (double v : samples[size_t(id)].limitRates) EXPECT_GT(v, 0);
    }
}

// The steps beside a sample ran at some angles only: their speed counts as the limit's over the
// sample's angles by the limit's own samples there. Here the limit's samples took 2 ms a step at
// 10 degrees and 1 ms at 20; beside a sample of 10 and 20 degrees it took 1.5 ms for its one step
// at 20, so the host ran 1.5 times slower then, and the sample's two angles would have taken it
// 4.5 ms.
TEST(Rounds, TheLimitBesideASampleIsWeighedByItsOwnAngles)
{
    Samples limit;
    limit.angleSeconds[10] = 0.004, limit.angleSteps[10] = 2;
    limit.angleSeconds[20] = 0.003, limit.angleSteps[20] = 3;
    EXPECT_NEAR(besideRate({{10, 20}, {20}, 0.0015}, limit), 2 / 0.0045, 1e-6);
    EXPECT_NEAR(besideRate({{10, 20}, {10, 20}, 0.0045}, limit), 2 / 0.0045, 1e-6);
    // With none of its angles in the limit's samples, the speed it ran at.
    EXPECT_NEAR(besideRate({{30, 20}, {30}, 0.002}, limit), 500, 1e-6);
}

TEST(Rounds, TheSeedRepeatsTheOrder)
{
    EXPECT_EQ(orderOfSamples(7, 5, 6), orderOfSamples(7, 5, 6));
    EXPECT_NE(orderOfSamples(7, 5, 6), orderOfSamples(8, 5, 6));
}

TEST(Steal, ShareOfTheSampledCpusOnly)
{
    // Three CPUs between two readings: CPU 0 lost 10 of 100 ticks, CPU 1 none of 100, CPU 2
    // 50 of 100; CPU 3 was not read the first time. Busy: 30, 100 and 0 of 100.
    const std::vector<CpuTicks> before = {{5, 500, 1000, true}, {0, 200, 1000, true}, {0, 0, 1000, true}};
    const std::vector<CpuTicks> after = {{15, 530, 1100, true}, {0, 300, 1100, true}, {50, 0, 1100, true}, {9, 9, 9, true}};
    EXPECT_DOUBLE_EQ(stealShare(before, after, {0}), 0.1);
    EXPECT_DOUBLE_EQ(stealShare(before, after, {0, 1}), 10.0 / 200);
    EXPECT_DOUBLE_EQ(stealShare(before, after, {}), 60.0 / 300);   // every CPU read both times
    EXPECT_DOUBLE_EQ(busyShare(before, after, {0}), 0.3);
    EXPECT_DOUBLE_EQ(busyShare(before, after, {0, 1}), 130.0 / 200);
    EXPECT_DOUBLE_EQ(busyShare(before, after, {}), 130.0 / 300);
    EXPECT_DOUBLE_EQ(busyShare(before, after, {3}), 0);
    EXPECT_DOUBLE_EQ(stealShare(before, after, {3}), 0);           // unknown: no share made up
    EXPECT_DOUBLE_EQ(stealShare(after, before, {0}), 0);           // counters that went back
    EXPECT_DOUBLE_EQ(stealShare(before, before, {0}), 0);          // no tick passed
    // This machine's own lines: one entry per CPU, each known, the counters never falling.
    const std::vector<CpuTicks> now = readCpuTicks();
    ASSERT_FALSE(now.empty());
    for (const CpuTicks &t : now) {
        if (t.known) {
            EXPECT_LE(t.steal + t.busy, t.total);
        }
    }
}

// The heading's sampling line says what a sample is: a plan with no shortest time takes one
// unit, never "at least 0.00 s"; a short one keeps its digits.
TEST(Plan, SamplingLineSaysWhatASampleIs)
{
    struct Case {
        Plan plan;
        const char *says, *never;
    };
    Plan brief = kFullPlan;
    brief.minSampleSeconds = 0.004;
    const Case cases[] = {{kFullPlan, "each sample 360-step units lasting at least 0.25 s", nullptr},
                          {kQuickPlan, "each sample one run of 90 steps (", "at least"},
                          {brief, "lasting at least 0.004 s", "0.00 s"}};
    for (const Case &c : cases) {
        const std::string line = describePlan(c.plan);
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(c.says), std::string::npos);
        if (c.never) {
            EXPECT_EQ(line.find(c.never), std::string::npos);
        }
    }
}

namespace {

// A row whose every step spins for its own time of the thread's CPU, logging its selects (one per
// sample). Paired in CPU time, as one-thread rows are, its speed does not move with the machine's
// load: the time another process holds the CPU counts for neither row of a pair.
Subject spinning(int index, double stepSeconds, std::vector<int> *log)
{
    return {{RowKind::Algorithm, index, "row " + std::to_string(index), std::nullopt, 1, {}, {}},
            [index, log] { log->push_back(index); },
            [stepSeconds](int) {
                const double until = threadCpuSeconds() + stepSeconds;
                while (threadCpuSeconds() < until) {}
            }};
}

DecidePlan quickRule(double budget)
{
    DecidePlan plan = kDecidePlan;
    plan.budgetSeconds = budget;
    plan.minSampleSeconds = 0.002;
    return plan;
}

}  // namespace

// Rows twice as slow as the leader are called slower within a few seconds, in pairs that take
// the leader first, then the rival first, each pair stepping both through the same angles.
TEST(Decide, ARowTwiceAsSlowIsCalledSlowerInAlternatingPairs)
{
    std::vector<int> log;
    const std::vector<Subject> subjects = {spinning(0, 20e-6, &log), spinning(1, 40e-6, &log), spinning(2, 40e-6, &log)};
    const std::vector<Decision> d =
        decide(subjects, {50000, 25000, 25000}, {{"fastest", 0, {1, 2}, {0, 1, 2}, true}}, quickRule(20), 1, [](double) {});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].settled);
    EXPECT_EQ(d[0].contest.leader, 0);
    ASSERT_EQ(d[0].duels.size(), 2u);
    for (const Duel &duel : d[0].duels) {
        EXPECT_EQ(duel.judged.verdict, PairedVerdict::Slower) << duel.rival;
        EXPECT_GE(duel.judged.pairs, kDecidePlan.minPairs);
        EXPECT_LT(duel.judged.ratio, 1);
        EXPECT_EQ(duel.steps % 90, 0);
    }
    // The samples in pairs: the first of each pair the leader in even pairs, the rival in odd ones.
    std::vector<int> pairsOf1;
    for (size_t k = 0; k + 1 < log.size(); k += 2)
        if (log[k] == 1 || log[k + 1] == 1) pairsOf1.push_back(log[k]);
    ASSERT_GE(pairsOf1.size(), 4u);
    for (size_t k = 0; k < pairsOf1.size(); k++) EXPECT_EQ(pairsOf1[k], k % 2 ? 1 : 0) << "pair " << k;
}

// The rounds' leader was the slower one: the rival called faster leads, and the old leader's
// duel is that one turned round.
TEST(Decide, ARivalCalledFasterLeads)
{
    std::vector<int> log;
    const std::vector<Subject> subjects = {spinning(0, 40e-6, &log), spinning(1, 20e-6, &log)};
    const std::vector<Decision> d =
        decide(subjects, {25000, 50000}, {{"fastest", 0, {1}, {0, 1}, true}}, quickRule(20), 1, [](double) {});
    EXPECT_EQ(d.at(0).contest.leader, 1);
    ASSERT_EQ(d[0].duels.size(), 1u);
    EXPECT_EQ(d[0].duels[0].rival, 0);
    EXPECT_EQ(d[0].duels[0].judged.verdict, PairedVerdict::Slower);
    EXPECT_TRUE(d[0].settled);
}

// Two rows doing the same work stay undecided until the budget is spent; no budget, no pairs.
TEST(Decide, EqualRowsTieWhenTheBudgetEnds)
{
    std::vector<int> log;
    const std::vector<Subject> subjects = {spinning(0, 30e-6, &log), spinning(1, 30e-6, &log)};
    const double start = now();
    std::vector<Decision> d = decide(subjects, {33000, 33000}, {{"fastest", 0, {1}, {0, 1}, true}}, quickRule(0.6), 1, [](double) {});
    EXPECT_LT(now() - start, 0.6 + 2) << "the budget holds, but for the pair under way";
    EXPECT_FALSE(d.at(0).settled);
    EXPECT_NE(d[0].duels.at(0).judged.verdict, PairedVerdict::Slower);
    EXPECT_NE(d[0].duels[0].judged.verdict, PairedVerdict::Faster);
    EXPECT_GE(d[0].duels[0].judged.pairs, kDecidePlan.minPairs);
    d = decide(subjects, {33000, 33000}, {{"fastest", 0, {1}, {0, 1}, true}}, quickRule(0), 1, [](double) {});
    EXPECT_EQ(d.at(0).duels.at(0).judged.pairs, 0);
    EXPECT_EQ(d[0].duels[0].judged.verdict, PairedVerdict::NoPairs);
}
