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
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %s per row, then %d rounds of one sample per row in turn, each sample %d-step units "
                  "lasting at least %.2f s (fewer rounds past %.0f s, never under %d)",
                  p.preset, warmup, p.rounds, p.unitSteps, p.minSampleSeconds, p.capSeconds, p.minRounds);
    return text;
}
