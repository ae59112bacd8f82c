// The tuned engine's band kernels, one table per instruction set, in registry order.
#pragma once

#include "rotation/registry.h"
#include "rotation/tuned/bands.h"

// The portable kernels: every algorithm's plain loops over a band of rows.
extern const BandKernel kScalarKernels[kAlgoCount];

#if defined(__x86_64__)
namespace avx2 {
// Puts the AVX2 kernels of simple(int) and the four fixed-point span algorithms into table.
void useFixedKernels(BandKernel *table);
}  // namespace avx2
#endif
