// The AVX-512 band kernels (F, BW, VL and DQ), and their table in registry order; nullptr where
// the AVX2 kernel is as fast: sixteen-lane span copies (by gather or by sixteen scalar loads), DC
// block by gather and simple(float) with mask tests measured no faster, or slower, on Zen 4.
// Each writes its rows exactly as the plain algorithm does; only the dispatch, which checks the
// processor, may call them.
#pragma once

#include "rotation/registry.h"
#include "rotation/tuned/bands.h"

namespace avx512 {

void simpleBand(const StepBands &step, int j0, int j1);                // simple.cpp
void boundaryBand(const StepBands &step, int j0, int j1);              // boundary.cpp
void simpleIntBand(const StepBands &step, int j0, int j1);             // simple_int.cpp

extern const std::array<BandKernel, kAlgoCount> kKernels;

void limitBand(const StepBands &step, int j0, int j1);                 // limit.cpp

}  // namespace avx512
