#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {

const BandKernel kKernels[kAlgoCount] = {
    nullptr,         // 0  DC block
    simpleBand,      // 1  simple
    boundaryBand,    // 2  boundary
    nullptr,         // 3  simple(float)
    nullptr,         // 4  boundary(float)
    simpleIntBand,   // 5  simple(int)
    nullptr,         // 6  boundary(int)
    nullptr,         // 7  boundary(int, pre)
    nullptr,         // 8  boundary(int, unroll)
    nullptr,         // 9  boundary(int, pre, unroll)
    nullptr,         // 10 DC block unroll
};

}  // namespace avx512
