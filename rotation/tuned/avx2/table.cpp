#include "rotation/tuned/avx2/band_kernels.h"

namespace avx2 {

const BandKernel kKernels[kAlgoCount] = {
    dcBlockBand,                // 0  DC block
    simpleBand,                 // 1  simple
    boundaryBand,               // 2  boundary
    simpleFloatBand,            // 3  simple(float)
    boundaryFloatBand,          // 4  boundary(float)
    simpleIntBand,              // 5  simple(int)
    boundaryIntBand,            // 6  boundary(int)
    boundaryIntPreBand,         // 7  boundary(int, pre)
    boundaryIntUnrollBand,      // 8  boundary(int, unroll)
    boundaryIntPreUnrollBand,   // 9  boundary(int, pre, unroll)
    dcBlockUnrollBand,          // 10 DC block unroll
};

}  // namespace avx2
