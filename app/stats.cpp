#include "app/stats.h"

#include "app/settings.h"

int fps = 0;
int totalSteps = 0;
int totalMillis = 0;
int stepsHist[kHistSlots];
int millisHist[kHistSlots];
int sp = 0;

void resetStats()
{
    fps = totalSteps = totalMillis = sp = 0;
    for (int i = 0; i < kHistSlots; i++) stepsHist[i] = millisHist[i] = 0;
}

void updateStats(int &steps, std::uint32_t &intervalStart, std::uint32_t now)
{
    // The unsigned difference taken as signed stays right across the wrap of the tick counter.
    const int elapsed = std::int32_t(now - intervalStart);
    if (elapsed < 1000 / freqFPSUpdate) return;
    totalSteps = totalSteps - stepsHist[sp] + steps;
    totalMillis = totalMillis - millisHist[sp] + elapsed;
    stepsHist[sp] = steps;
    millisHist[sp] = elapsed;
    sp = (sp + 1) % kHistSlots;
    steps = 0;
    // In 64 bits: four intervals of more than 21474 steps together (about 10700 steps/s) would
    // overflow 32, and fast algorithms with painting off get there. Every stored length is at
    // least 1000 / freqFPSUpdate, so the divisor is never 0.
    fps = int(std::int64_t(totalSteps) * 100000 / totalMillis);
    intervalStart = now;
}
