#include <gtest/gtest.h>

#include <cstdint>

#include "app/settings.h"
#include "app/stats.h"

namespace {

class Stats : public testing::Test {
protected:
    void SetUp() override
    {
        freqFPSUpdate = 2;
        resetStats();
    }

    // One step that ends at tick now, as the main loop reports it.
    void stepAt(std::uint32_t now)
    {
        steps++;
        updateStats(steps, start, now);
    }

    // An interval of n steps lasting ms, the last step ending it.
    void interval(int n, std::uint32_t ms)
    {
        steps = n - 1;
        stepAt(start + ms);
    }

    void expectSumsMatchRings() const
    {
        int s = 0, m = 0;
        for (int i = 0; i < kHistSlots; i++) {
            s += stepsHist[i];
            m += millisHist[i];
        }
        EXPECT_EQ(totalSteps, s);
        EXPECT_EQ(totalMillis, m);
    }

    int steps = 0;
    std::uint32_t start = 1000;
};

TEST_F(Stats, FirstIntervalGivesTheRate)
{
    interval(40, 520);
    EXPECT_EQ(fps, 7692);   // 76.92 steps per second
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(start, 1520u);
    EXPECT_EQ(sp, 1);
    EXPECT_EQ(stepsHist[0], 40);
    EXPECT_EQ(millisHist[0], 520);
}

TEST_F(Stats, HalfASecondEndsAnInterval)
{
    steps = 9;
    stepAt(1499);
    EXPECT_EQ(steps, 10);   // 499 ms: the interval goes on, nothing recorded
    EXPECT_EQ(start, 1000u);
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(sp, 0);
    stepAt(1500);           // 500 ms, and the step that ends it is counted in it
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(stepsHist[0], 11);
    EXPECT_EQ(millisHist[0], 500);
    EXPECT_EQ(fps, 2200);
}

TEST_F(Stats, RingKeepsTheLastFourIntervals)
{
    const int counts[] = {10, 20, 30, 40, 50};
    const int expectSp[] = {1, 2, 3, 0, 1};
    const int expectFps[] = {2000, 3000, 4000, 5000, 7000};   // unwritten slots do not pull it down
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(testing::Message() << "update " << i + 1);
        interval(counts[i], 500);
        EXPECT_EQ(sp, expectSp[i]);
        EXPECT_EQ(fps, expectFps[i]);
        expectSumsMatchRings();
    }
    EXPECT_EQ(stepsHist[0], 50);   // the fifth update took the first one's slot
    EXPECT_EQ(totalSteps, 140);
    EXPECT_EQ(totalMillis, 2000);
}

TEST_F(Stats, WeightedByTime)
{
    interval(100, 500);
    interval(100, 1500);   // a stall: one long interval
    EXPECT_EQ(fps, 10000);  // 200 steps in 2 s, not the mean of 200 and 66.67
}

TEST_F(Stats, SlowStepsFillOneIntervalEach)
{
    interval(1, 3000);
    interval(1, 3000);
    EXPECT_EQ(fps, 33);     // 2 x 100000 / 6000
}

TEST_F(Stats, TickCounterWrap)
{
    start = 0xFFFFFF00u;
    steps = 99;
    stepAt(0x100u);         // 512 ms later, across the wrap
    EXPECT_EQ(millisHist[0], 512);
    EXPECT_EQ(fps, 100 * 100000 / 512);
    EXPECT_EQ(start, 0x100u);
}

TEST_F(Stats, FastRatesDoNotOverflow)
{
    // 12000 steps per second: four intervals hold 24000 steps, and 24000 x 100000 is past 2^31.
    for (int i = 0; i < 4; i++) interval(6000, 500);
    EXPECT_EQ(fps, 1200000);
    interval(50000, 500);   // 68000 steps in the last 2 s
    EXPECT_EQ(fps, 3400000);
}

TEST_F(Stats, ResetClearsEverything)
{
    for (int i = 0; i < 3; i++) interval(7, 600);
    resetStats();
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(totalSteps, 0);
    EXPECT_EQ(totalMillis, 0);
    EXPECT_EQ(sp, 0);
    for (int i = 0; i < kHistSlots; i++) {
        EXPECT_EQ(stepsHist[i], 0);
        EXPECT_EQ(millisHist[i], 0);
    }
}

}  // namespace
