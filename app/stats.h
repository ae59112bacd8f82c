// Throughput statistics: rotation steps per second over the last four measurement intervals of
// at least 1000 / freqFPSUpdate ms, weighted by their lengths.
#pragma once

#include <cstdint>

constexpr int kHistSlots = 4;

extern int fps;                     // steps per second in hundredths; 0 until an interval ends
extern int totalSteps;              // sum of stepsHist
extern int totalMillis;             // sum of millisHist
extern int stepsHist[kHistSlots];   // steps of each of the last four intervals
extern int millisHist[kHistSlots];  // their lengths in ms
extern int sp;                      // the slot the next finished interval overwrites

// Zeroes the rates, the sums, the rings and sp.
void resetStats();

// After each step: steps and intervalStart are the current interval's step count and start
// tick; now is the tick count just read. An interval that has lasted long enough enters the
// ring, fps is recomputed, and a new interval starts at now with steps 0.
void updateStats(int &steps, std::uint32_t &intervalStart, std::uint32_t now);
