#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {

constexpr std::array<BandKernel, kAlgoCount> kKernels = kernelTable({
    {0, nullptr},        // DC block
    {1, simpleBand},     // simple
    {2, boundaryBand},   // boundary
    {3, nullptr},        // simple(float)
    {4, nullptr},        // boundary(float)
    {5, simpleIntBand},  // simple(int)
    {6, nullptr},        // boundary(int)
    {7, nullptr},        // boundary(int, pre)
    {8, nullptr},        // boundary(int, unroll)
    {9, nullptr},        // boundary(int, pre, unroll)
    {10, nullptr},       // DC block unroll
});

}  // namespace avx512
