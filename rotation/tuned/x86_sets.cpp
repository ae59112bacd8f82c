// The kernel sets of an x86-64 build: AVX-512, AVX2 and the portable set, each taken only where
// the processor reports its instructions.
#include "rotation/tuned/avx2/band_kernels.h"
#include "rotation/tuned/avx512/band_kernels.h"
#include "rotation/tuned/band_kernels.h"

namespace {

// __builtin_cpu_init is called explicitly: a static initialiser may run before the compiler's
// own processor probe.
bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}

}  // namespace

const std::vector<KernelSet> &kernelSets()
{
    static const std::vector<KernelSet> sets = {
        {"AVX-512", "avx512", hasAvx512, avx512::kKernels.data(), avx512::limitBand, "AVX-512 gathers"},
        {"AVX2", "avx2", hasAvx2, avx2::kKernels.data(), avx2::limitBand, "AVX2 loads"},
        kPortableSet,
    };
    return sets;
}
