// The tuned engine's band kernels: each writes a band of output rows of one step.
#pragma once

#include <array>

#include "rotation/registry.h"

// What the bands of one tuned step share, prepared once per step on the calling thread.
struct StepBands {
    int algo, degrees;
    double theta;                 // radiansOf(degrees)
    const int *left, *right;      // per-row bounds L, R as the registry row's shared work gives them:
                                  // the step's own span search (1024, 1024 for rows with nothing in
                                  // range) or the span table's rows; null where it names none
};

// Writes output rows [j0, j1) of rotatedPixels exactly as the plain algorithm writes them. A kernel
// that walks row starts by repeated addition steps from row 0 to row j0 itself, so that every row keeps
// its own exact chain of additions.
using BandKernel = void (*)(const StepBands &step, int j0, int j1);

// An entry of an instruction set's kernel table: the algorithm (its registry index) and its kernel,
// nullptr where the set has none of its own.
struct KernelEntry {
    int algo;
    BandKernel kernel;
};

// The kernels in registry order, from entries that must name algorithms 0 to 10 in that order.
// Algorithms 0/10, 6/7 and 8/9 write identical pictures by design, so two entries out of place
// would time one kernel under the other's name with every test still passing; the tables are
// constexpr, so an entry out of place stops the build here instead.
constexpr std::array<BandKernel, kAlgoCount> kernelTable(const KernelEntry (&entries)[kAlgoCount])
{
    std::array<BandKernel, kAlgoCount> table{};
    for (int k = 0; k < kAlgoCount; k++) {
        if (entries[k].algo != k) throw "kernel table: entry k must name algorithm k";
        table[k] = entries[k].kernel;
    }
    return table;
}

// A step of algorithm algo at degrees with the shared work its registry row names done: the span
// search of its walk into left and right (1024 entries each), or the span table's rows.
StepBands prepareStep(int algo, int degrees, int *left, int *right);
