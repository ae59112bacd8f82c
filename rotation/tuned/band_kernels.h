// The tuned engine's band kernels: one full table per instruction set, in registry order, and the
// sets this build has.
#pragma once

#include <vector>

#include "rotation/registry.h"
#include "rotation/tuned/bands.h"

// One instruction set's kernels. An entry is nullptr where the set has no kernel of its own for
// that algorithm; the engine then takes the next set's.
struct KernelSet {
    const char *name;            // as reports show it: "AVX-512", "AVX2", "portable"
    const char *value;           // the ROTBENCH_VECTORS value that selects it: "avx512", "avx2", "none"
    bool (*runsHere)();          // whether this processor has its instructions
    const BandKernel *kernels;   // kAlgoCount entries
    BandKernel limit;            // the limit row's kernel (limit.h), nullptr where the set has none
    const char *limitForm;       // how it reads, for the bench's note: "AVX2 loads"
};

void limitBand(const StepBands &step, int j0, int j1);   // limit.cpp

// The portable set: every algorithm's plain loops over a band of rows; no entry is nullptr.
extern const KernelSet kPortableSet;

// The sets of this build, best first; the last is the portable set, which runs everywhere.
const std::vector<KernelSet> &kernelSets();
