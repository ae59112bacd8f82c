// The statistics behind compare's and ab's verdicts, on cases worked out by hand or by enumerating
// every sign pattern: the signed-rank test and its interval, Holm's correction, the rank test on
// large samples, and what small counts can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cli/bench/stats/stats.h"

struct SignedRankCase {
    const char *why;
    std::vector<double> d;
    double wPlus, p, estimate, low, high;
    bool bounded;
};
const SignedRankCase kSignedRank[] = {
    // Ranks 1..6, the largest negative: W+ = 15; 14 of the 64 sign patterns give W+ <= 6.
    {"one large negative among six", {1, 2, 3, 4, 5, -6}, 15, 28.0 / 64, 2.5, -6, 5, true},
    // All six positive: the most extreme of 64 patterns, either side: p = 2 / 64.
    {"six positive", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 21, 2.0 / 64, 0.35, 0.1, 0.6, true},
    // Five cannot reach 0.05 (2 / 32), and no interval of 95% exists: the whole range is given.
    {"five positive", {0.1, 0.2, 0.3, 0.4, 0.5}, 15, 2.0 / 32, 0.3, 0.1, 0.5, false},
    // Ten mixed: 50 of 1024 patterns at least as far out; the 95% interval drops the 8 smallest
    // and the 8 largest of the 55 Walsh averages (P(W+ <= 8) = 25 / 1024).
    {"ten mixed", {0.8, -0.3, 1.2, 0.5, -0.1, 0.9, 1.5, 0.2, 1.1, -0.45}, 47, 50.0 / 1024, 0.525, 0.025, 1.05, true},
    // Zeros carry no sign and are dropped: the case above again.
    {"zeros dropped", {0, 1, 2, 0, 3, 4, 5, -6}, 15, 28.0 / 64, 2.5, -6, 5, true},
};

TEST(SignedRank, ExactSmallCases)
{
    for (const SignedRankCase &c : kSignedRank) {
        SCOPED_TRACE(c.why);
        const SignedRankTest t = wilcoxonSignedRank(c.d);
        EXPECT_DOUBLE_EQ(t.wPlus, c.wPlus);
        EXPECT_NEAR(t.p, c.p, 1e-12);
        EXPECT_NEAR(t.estimate, c.estimate, 1e-12);
        EXPECT_NEAR(t.low, c.low, 1e-12);
        EXPECT_NEAR(t.high, c.high, 1e-12);
        EXPECT_EQ(t.bounded, c.bounded);
    }
}

TEST(SignedRank, TiesTakeTheNormalApproximation)
{
    // Midranks with ties; variance n(n+1)(2n+1)/24 - sum(t^3 - t)/48, continuity 0.5.
    const SignedRankTest t = wilcoxonSignedRank({1, 1, 2, 2, 3, 3, -1, 4, 5, 6, -2, 7});
    EXPECT_DOUBLE_EQ(t.wPlus, 71);
    EXPECT_NEAR(t.p, 0.01315071038984598, 1e-12);
    EXPECT_TRUE(t.bounded);
    EXPECT_LT(t.low, t.estimate);
    EXPECT_GT(t.high, t.estimate);
}

TEST(SignedRank, ManyPairsCentreOnTheShift)
{
    // 200 pairs around a shift of 0.1 with a symmetric spread: the estimate is the shift, the
    // interval holds it and is narrow, the test rejects no shift at all.
    std::vector<double> d;
    for (int k = 0; k < 200; k++) d.push_back(0.1 + 0.01 * std::sin(k * 1.7));
    const SignedRankTest t = wilcoxonSignedRank(d);
    EXPECT_EQ(t.n, 200);
    EXPECT_NEAR(t.estimate, 0.1, 1e-3);
    EXPECT_LT(t.low, 0.1);
    EXPECT_GT(t.high, 0.1);
    EXPECT_LT(t.high - t.low, 0.005);
    EXPECT_LT(t.p, 1e-20);
}

TEST(Holm, StepDownAndMonotone)
{
    // Sorted: 0.005 x 4, 0.01 x 3, 0.03 x 2, 0.04 x 1 raised to the 0.06 before it; in input order.
    const std::vector<double> adjusted = holm({0.01, 0.04, 0.03, 0.005});
    const std::vector<double> want = {0.03, 0.06, 0.06, 0.02};
    ASSERT_EQ(adjusted.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(adjusted[k], want[k], 1e-12) << k;
    EXPECT_EQ(holm({0.5, 0.9}), (std::vector<double>{1.0, 1.0}));   // never above 1
    EXPECT_TRUE(holm({}).empty());
}

TEST(MannWhitney, LargeSamplesKeepTheirRankSum)
{
    // 50,000 a side: n1 * (n1 + 1) passes a 32-bit int. A sample against itself shows no change;
    // shifted wholly above, its U is n1 * n2.
    std::vector<double> values, above;
    for (int k = 0; k < 50000; k++) values.push_back(100 + (k * 7919 % 50000) * 1e-3), above.push_back(values.back() + 1000);
    const RankTest same = mannWhitney(values, values);
    EXPECT_DOUBLE_EQ(same.u, 50000.0 * 50000 / 2);
    EXPECT_NEAR(same.p, 1, 1e-9);
    const RankTest shifted = mannWhitney(above, values);
    EXPECT_DOUBLE_EQ(shifted.u, 50000.0 * 50000);
    EXPECT_LT(shifted.p, 1e-100);
}

TEST(MannWhitney, SmallestPossibleP)
{
    EXPECT_NEAR(smallestMannWhitneyP(3, 3), 0.1, 1e-12);
    EXPECT_NEAR(smallestMannWhitneyP(2, 2), 1.0 / 3, 1e-12);
    EXPECT_NEAR(smallestMannWhitneyP(7, 7), 2.0 / 3432, 1e-15);
    EXPECT_NEAR(smallestMannWhitneyP(2, 5), 2.0 / 21, 1e-12);
    EXPECT_EQ(smallestMannWhitneyP(1, 1), 1.0);
    // What the exact test gives for samples wholly apart is that bound.
    EXPECT_NEAR(mannWhitney({4, 5, 6}, {1, 2, 3}).p, smallestMannWhitneyP(3, 3), 1e-12);
}

TEST(GeometricMean, OfRatios)
{
    EXPECT_NEAR(geometricMean({2, 8}), 4, 1e-12);
    EXPECT_NEAR(geometricMean({0.5, 2, 1}), 1, 1e-12);
    EXPECT_EQ(geometricMean({}), 0);
}

// The rule of ab and of the bench's ranking on ratios made by hand: a clear shift is called, one
// inside the noise floor is not, and Holm's correction over several rows holds back what one row
// alone would be called for.
TEST(JudgePairs, ClearShiftFloorAndHolmOverRows)
{
    // Distinct magnitudes, so that the exact distribution holds.
    const std::vector<double> slower = {0.80, 0.82, 0.79, 0.81, 0.78, 0.83, 0.805, 0.84, 0.795, 0.815, 0.825, 0.801};
    const std::vector<double> noise = {0.98, 1.03, 1.01, 0.97, 1.02, 0.99, 1.04, 0.96, 1.00, 1.05, 0.95, 1.01};
    const std::vector<double> within = {0.995, 0.996, 0.994, 0.997, 0.995, 0.993, 0.996, 0.994, 0.995, 0.996};
    const std::vector<PairedJudgement> j = judgePairs({slower, noise, within, {}}, 0.01, 0.05);
    EXPECT_EQ(j[0].verdict, PairedVerdict::Slower);
    EXPECT_NEAR(j[0].p, 2.0 / 4096, 1e-12);   // every pair on one side
    EXPECT_NEAR(j[0].ratio, 0.805, 0.01);
    EXPECT_LT(j[0].high, 0.83);
    EXPECT_EQ(j[1].verdict, PairedVerdict::Unclear);
    EXPECT_LT(j[1].low, 1);
    EXPECT_GT(j[1].high, 1);
    EXPECT_LT(j[2].pHolm, 0.05) << "significant, but within the 1% floor";
    EXPECT_EQ(j[2].verdict, PairedVerdict::Unclear);
    EXPECT_EQ(j[3].verdict, PairedVerdict::NoPairs);
    EXPECT_EQ(j[0].confidence, 0.95);

    // Eight pairs all one way: p = 2 / 256, below 0.01 for one row, not for two after Holm.
    const std::vector<double> eight = {0.7, 0.72, 0.69, 0.71, 0.705, 0.73, 0.68, 0.701};
    EXPECT_EQ(judgePairs({eight}, 0.01, 0.01)[0].verdict, PairedVerdict::Slower);
    for (const PairedJudgement &two : judgePairs({eight, eight}, 0.01, 0.01)) {
        EXPECT_NEAR(two.pHolm, 4.0 / 256, 1e-12);
        EXPECT_EQ(two.verdict, PairedVerdict::Unclear);
    }
    // A faster row, and too few pairs for the confidence asked: the whole range, at 1 - 2 / 2^n.
    std::vector<double> faster;
    for (double r : slower) faster.push_back(1 / r);
    EXPECT_EQ(judgePairs({faster}, 0.01, 0.05)[0].verdict, PairedVerdict::Faster);
    const PairedJudgement few = judgePairs({{0.8, 0.9, 0.85}}, 0.01, 0.05)[0];
    EXPECT_FALSE(few.bounded);
    EXPECT_DOUBLE_EQ(few.confidence, 0.75);
    EXPECT_EQ(few.verdict, PairedVerdict::Unclear);
}
