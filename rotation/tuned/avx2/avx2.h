// AVX2 building blocks of the tuned kernels. Each lane does exactly the scalar loop's arithmetic
// (fixed-point positions are exact integers; single-precision lanes add in the same order and
// truncate the same way), so a kernel built from them changes how the work is done, never its result.
// Only this directory holds AVX2 code; every function carries the target attribute, so nothing
// compiled here can reach a processor without AVX2 except through the dispatch.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "image/buffers.h"

#define ROTBENCH_AVX2 __attribute__((target("avx2")))

namespace avx2 {

// Eight consecutive columns of a fixed-point walk, and their step of eight columns.
struct Lanes {
    __m256i p, q, dp8, dq8;
};

ROTBENCH_AVX2 inline Lanes lanes(int32_t p, int32_t q, int32_t dp, int32_t dq)
{
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return {_mm256_add_epi32(_mm256_set1_epi32(p), _mm256_mullo_epi32(k, _mm256_set1_epi32(dp))),
            _mm256_add_epi32(_mm256_set1_epi32(q), _mm256_mullo_epi32(k, _mm256_set1_epi32(dq))),
            _mm256_set1_epi32(8 * dp), _mm256_set1_epi32(8 * dq)};
}

ROTBENCH_AVX2 inline void advance(Lanes &l)
{
    l.p = _mm256_add_epi32(l.p, l.dp8);
    l.q = _mm256_add_epi32(l.q, l.dq8);
}

ROTBENCH_AVX2 inline void store8(Pixel *out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
}

// n pixels of 0, whole registers first.
ROTBENCH_AVX2 inline Pixel *zeros(Pixel *out, int n)
{
    const __m256i z = _mm256_setzero_si256();
    for (; n >= 8; n -= 8, out += 8) store8(out, z);
    for (; n > 0; n--) *out++ = 0;
    return out;
}

}  // namespace avx2
