/*
 * Passes one rotation to the chosen engine; any value but Tuned runs plain.
 */
#include "rotation/engine.h"

#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

void runEngine(Engine engine, int algo, int degrees)
{
    if (engine == Engine::Tuned)
        runTuned(algo, degrees);
    else
        runAlgorithm(algo, degrees);
}
