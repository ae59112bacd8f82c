/*
 * Holds the two presets, words a plan as one line for the report, and works out how much time the
 * pairs may take once the rounds are done.
 */
#include "cli/bench/record/plan.h"

#include <algorithm>
#include <cstdio>

const Plan kFullPlan = {"full", 360, 360, 0.25, 7, 3, 120.0, 24.0};
const Plan kQuickPlan = {"quick", 0, 90, 0.0, 2, 2, 121.0, 1.0};

std::string describePlan(const Plan &p)
{
    char warmup[64];
    if (p.warmupSteps == 0)
        std::snprintf(warmup, sizeof warmup, "no warm-up (%d untimed steps)", kProbeSteps);
    else
        std::snprintf(warmup, sizeof warmup, "%d warm-up steps", p.warmupSteps);
    // With no shortest time a sample is one unit, whatever its length.
    char sample[96];
    if (p.minSampleSeconds > 0)
        std::snprintf(sample, sizeof sample, "%d-step units lasting at least %g s", p.unitSteps, p.minSampleSeconds);
    else
        std::snprintf(sample, sizeof sample, "one run of %d steps", p.unitSteps);
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s: %s per row, then %d rounds of one sample per row in turn, each sample %s (fewer rounds "
                  "past %.0f s, never under %d); then up to %.0f s of paired samples to rank the rows that could "
                  "be fastest",
                  p.preset, warmup, p.rounds, sample, p.capSeconds - p.decideSeconds, p.minRounds, p.decideSeconds);
    return text;
}

double decideBudget(const Plan &plan, double roundsSeconds)
{
    // With the full plan, rounds of 60 s leave 60 and are held to 24, rounds of 110 s leave 10,
    // and rounds of 130 s leave 0 instead of a negative time. decideSeconds must not be negative,
    // since clamp needs its bounds in order.
    return std::clamp(plan.capSeconds - roundsSeconds, 0.0, plan.decideSeconds);
}
