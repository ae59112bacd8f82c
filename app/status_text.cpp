/*
 * Formats the measured rate and the selected algorithm.
 */
#include "app/status_text.h"

#include <cstdio>

#include "app/settings.h"
#include "app/stats.h"
#include "rotation/registry.h"

void formatStatus(char (&str)[kStatusSize])
{
    // Still in hundredths: fps 12345 with stepsPerDraw 2 gives 6172, printed as 61.72.
    const int frames = fps / stepsPerDraw;
    std::snprintf(str, sizeof str, "%d.%02d pps %d.%02d fps (skip %d) algo-%d(%s)", fps / 100,
                  fps % 100, frames / 100, frames % 100, stepsPerDraw - 1, rotType, algos[rotType]);
}
