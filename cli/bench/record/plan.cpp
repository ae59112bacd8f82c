#include "cli/bench/record/plan.h"

#include <cstdio>

const Plan kFullPlan = {"full", 360, 360, 0.25, 7, 3, 120.0};
const Plan kQuickPlan = {"quick", 0, 90, 0.0, 2, 2, 120.0};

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
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %s per row, then %d rounds of one sample per row in turn, each sample %s (fewer rounds "
                  "past %.0f s, never under %d)",
                  p.preset, warmup, p.rounds, sample, p.capSeconds, p.minRounds);
    return text;
}
