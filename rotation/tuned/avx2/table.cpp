#include "rotation/tuned/avx2/band_kernels.h"

namespace avx2 {

constexpr std::array<BandKernel, kAlgoCount> kKernels = kernelTable({
    {0, dcBlockBand},               // DC block
    {1, simpleBand},                // simple
    {2, boundaryBand},              // boundary
    {3, simpleFloatBand},           // simple(float)
    {4, boundaryFloatBand},         // boundary(float)
    {5, simpleIntBand},             // simple(int)
    {6, boundaryIntBand},           // boundary(int)
    {7, boundaryIntPreBand},        // boundary(int, pre)
    {8, boundaryIntUnrollBand},     // boundary(int, unroll)
    {9, boundaryIntPreUnrollBand},  // boundary(int, pre, unroll)
    {10, dcBlockUnrollBand},        // DC block unroll
});

}  // namespace avx2
