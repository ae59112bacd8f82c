// The rounds of a bench run: each takes every row once, in an order shuffled from the seed, so
// that no row always follows the same neighbour; the same seed gives the same orders. Every
// sample records its steal share.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cli/bench/bench_run.h"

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
    std::vector<Samples> taken = measure(subjects, plan, seed, [](const RunState &) {});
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
