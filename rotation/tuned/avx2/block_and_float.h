// AVX2 band kernels of the block algorithms and the floating walks: DC block, DC block unroll,
// simple, boundary, simple(float), boundary(float). Each writes its rows exactly as the plain
// algorithm does; callers run them only where the processor has AVX2.
#pragma once

#include "rotation/tuned/bands.h"

#if defined(__x86_64__)
namespace avx2 {

void dcBlockBand(const StepBands &step, int j0, int j1);          // 0
void dcBlockUnrollBand(const StepBands &step, int j0, int j1);    // 10
void simpleBand(const StepBands &step, int j0, int j1);           // 1
void boundaryBand(const StepBands &step, int j0, int j1);         // 2
void simpleFloatBand(const StepBands &step, int j0, int j1);      // 3
void boundaryFloatBand(const StepBands &step, int j0, int j1);    // 4

// Puts these six kernels into table, indexed by algorithm.
inline void useBlockAndFloatKernels(BandKernel *table)
{
    table[0] = dcBlockBand, table[10] = dcBlockUnrollBand;
    table[1] = simpleBand, table[2] = boundaryBand;
    table[3] = simpleFloatBand, table[4] = boundaryFloatBand;
}

}  // namespace avx2
#endif
