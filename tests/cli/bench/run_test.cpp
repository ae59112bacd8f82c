// The rounds of a bench run: each takes every row once, in an order shuffled from the seed, so
// that no row always follows the same neighbour; the same seed gives the same orders. Every
// sample records its steal share, taken from the CPUs it ran on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cli/bench/run/bench_run.h"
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
    const Plan plan = {"test", 0, 1, 0.0, rounds, rounds, 120.0};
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

TEST(Rounds, TheSeedRepeatsTheOrder)
{
    EXPECT_EQ(orderOfSamples(7, 5, 6), orderOfSamples(7, 5, 6));
    EXPECT_NE(orderOfSamples(7, 5, 6), orderOfSamples(8, 5, 6));
}

TEST(Steal, ShareOfTheSampledCpusOnly)
{
    // Three CPUs between two readings: CPU 0 lost 10 of 100 ticks, CPU 1 none of 100, CPU 2
    // 50 of 100; CPU 3 was not read the first time.
    const std::vector<CpuTicks> before = {{5, 1000, true}, {0, 1000, true}, {0, 1000, true}};
    const std::vector<CpuTicks> after = {{15, 1100, true}, {0, 1100, true}, {50, 1100, true}, {9, 9, true}};
    EXPECT_DOUBLE_EQ(stealShare(before, after, {0}), 0.1);
    EXPECT_DOUBLE_EQ(stealShare(before, after, {0, 1}), 10.0 / 200);
    EXPECT_DOUBLE_EQ(stealShare(before, after, {}), 60.0 / 300);   // every CPU read both times
    EXPECT_DOUBLE_EQ(stealShare(before, after, {3}), 0);           // unknown: no share made up
    EXPECT_DOUBLE_EQ(stealShare(after, before, {0}), 0);           // counters that went back
    EXPECT_DOUBLE_EQ(stealShare(before, before, {0}), 0);          // no tick passed
    // This machine's own lines: one entry per CPU, each known, the counters never falling.
    const std::vector<CpuTicks> now = readCpuTicks();
    ASSERT_FALSE(now.empty());
    for (const CpuTicks &t : now) {
        if (t.known) {
            EXPECT_LE(t.steal, t.total);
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
        if (c.never) EXPECT_EQ(line.find(c.never), std::string::npos);
    }
}
