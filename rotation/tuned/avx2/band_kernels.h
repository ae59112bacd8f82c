// The AVX2 band kernels, and their table in registry order. Each writes its rows exactly as the
// plain algorithm does; only the dispatch, which checks the processor, may call them.
#pragma once

#include "rotation/registry.h"
#include "rotation/tuned/bands.h"

namespace avx2 {

void dcBlockBand(const StepBands &step, int j0, int j1);               // block.cpp
void dcBlockUnrollBand(const StepBands &step, int j0, int j1);
void simpleBand(const StepBands &step, int j0, int j1);                // per_pixel_float.cpp
void simpleFloatBand(const StepBands &step, int j0, int j1);
void boundaryBand(const StepBands &step, int j0, int j1);              // span_float.cpp
void boundaryFloatBand(const StepBands &step, int j0, int j1);
void simpleIntBand(const StepBands &step, int j0, int j1);             // fixed.cpp
void boundaryIntBand(const StepBands &step, int j0, int j1);
void boundaryIntPreBand(const StepBands &step, int j0, int j1);
void boundaryIntUnrollBand(const StepBands &step, int j0, int j1);
void boundaryIntPreUnrollBand(const StepBands &step, int j0, int j1);

extern const std::array<BandKernel, kAlgoCount> kKernels;

void limitBand(const StepBands &step, int j0, int j1);                 // limit.cpp

}  // namespace avx2
