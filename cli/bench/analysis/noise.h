// Noise in a benchmark run, found from its own figures and from what the system says: one warning
// per problem and row, shown grouped by kind on standard error and in the report.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/report.h"

// Where a warning starts.
constexpr double kHighSpread = 0.05;       // a row's relativeSpread above this
constexpr double kCeilingDrift = 0.15;     // a ceiling's (max - min) / median above this
constexpr double kLowCpuShareOne = 0.85;   // a one-thread sample's CPU time over wall time below this
constexpr double kLowCpuShareMany = 0.5;   // the same for a sample of several threads (workers wait
                                           // at each step's end, so a whole share is never reached)
constexpr double kHighSteal = 0.05;       // a sample's CPUs lost more than this share to steal
constexpr double kLoadMargin = 0.5;        // load average above the idle CPUs by more than this
constexpr double kWideTie = 0.03;          // a tie whose interval reaches farther from 1 is the noise's
                                           // doing, not rows alike

// Everything the figures of the report show: spread, ceiling drift, preempted samples, steal,
// load, each in full. governors holds the scaling governor of each CPU the run used, where the
// system has one. A row's warning marks it only where its own figure is hit harder than the
// other rows': a spread past kHighSpread and twice the rows' median spread, a lowest CPU share
// below its limit and 15 points below the rows' median, steal past kHighSteal and twice the
// rows' median; a row faster than its ceiling always.
std::vector<Warning> noiseWarnings(const Report &report, const std::vector<std::string> &governors);

// The warnings as a person reads them, at most three lines, each saying what the noise did to
// the answer and what to do about it: the ranking (how far the host drifted, and how close rows
// had to be to tie: the ties are the report's summary's, made first), the rows marked (whose
// figures are less sure than the rest's), and the machine (other work's load, CPU time and
// steal the samples lost, the frequency governor).
std::vector<std::string> noiseLines(const Report &report);
