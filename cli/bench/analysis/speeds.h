// A row whose samples split into two speeds: some rounds ran far slower than the others, the gap
// between the two groups wider than either group's own range, so a collapse in those rounds
// rather than a spread. What the machine did in those rounds, against the others, says why: the
// row's own CPU share, the other work that ran on its CPUs, and steal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/bench/record/report.h"

// The fast group's slowest sample over the slow group's fastest, at least.
constexpr double kTwoSpeedsGap = 1.4;

// The split of the samples, where they have one (at least three samples).
std::optional<TwoSpeeds> twoSpeeds(const Samples &samples);
// Each row's split, made once the rounds are in, before the noise warnings that name it.
void findTwoSpeeds(Report &report);

// "2 of 7 rounds ran at 0.45x the others' speed (2656 against 5900 steps/s); in those rounds its
// CPU share 44% (71% in the others), others' work 50% of its CPUs (20%), steal 0% (0%): other
// work took its CPUs"
std::string twoSpeedsText(const TwoSpeeds &split);
// The same for the rows warning line, which names several rows: the slow rounds and the likely
// cause ("2 of 7 rounds ran at 0.45x the others' speed: other work took its CPUs"); the JSON keeps
// the whole text.
std::string twoSpeedsBrief(const TwoSpeeds &split);
