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

// Pixel index (p >> 12) * 1024 + (q >> 12).
ROTBENCH_AVX2 inline __m256i gatherByIndex(const Pixel *src, const Lanes &l)
{
    const __m256i idx = _mm256_add_epi32(_mm256_slli_epi32(_mm256_srai_epi32(l.p, 12), 10),
                                         _mm256_srai_epi32(l.q, 12));
    return _mm256_i32gather_epi32(reinterpret_cast<const int *>(src), idx, 4);
}

// Byte offset (p & ~0xFFF) + 4 * (q >> 12): the same pixel.
ROTBENCH_AVX2 inline __m256i gatherByOffset(const Pixel *src, const Lanes &l)
{
    const __m256i off = _mm256_add_epi32(_mm256_and_si256(l.p, _mm256_set1_epi32(~0xFFF)),
                                         _mm256_slli_epi32(_mm256_srai_epi32(l.q, 12), 2));
    return _mm256_i32gather_epi32(reinterpret_cast<const int *>(src), off, 1);
}

ROTBENCH_AVX2 inline void store8(Pixel *out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
}

// Both coordinates in 0..0x3FFFFF, lane by lane.
ROTBENCH_AVX2 inline __m256i inRange(const Lanes &l)
{
    const __m256i lo = _mm256_set1_epi32(-1), hi = _mm256_set1_epi32(0x400000);
    const __m256i p = _mm256_and_si256(_mm256_cmpgt_epi32(l.p, lo), _mm256_cmpgt_epi32(hi, l.p));
    const __m256i q = _mm256_and_si256(_mm256_cmpgt_epi32(l.q, lo), _mm256_cmpgt_epi32(hi, l.q));
    return _mm256_and_si256(p, q);
}

// In-range lanes sampled, the others 0; lanes out of range read nothing.
ROTBENCH_AVX2 inline __m256i gatherOrZero(const Pixel *src, const Lanes &l)
{
    const __m256i idx = _mm256_add_epi32(_mm256_slli_epi32(_mm256_srai_epi32(l.p, 12), 10),
                                         _mm256_srai_epi32(l.q, 12));
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(src), idx,
                                       inRange(l), 4);
}

// Eight rows of eight pixels, rows and columns exchanged.
ROTBENCH_AVX2 inline void transpose8(__m256i r[8])
{
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k++) t[k] = _mm256_castsi256_ps(r[k]);
    for (int k = 0; k < 8; k += 2) {
        u[k] = _mm256_unpacklo_ps(t[k], t[k + 1]);
        u[k + 1] = _mm256_unpackhi_ps(t[k], t[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        t[k] = _mm256_shuffle_ps(u[k], u[k + 2], 0x44);
        t[k + 1] = _mm256_shuffle_ps(u[k], u[k + 2], 0xEE);
        t[k + 2] = _mm256_shuffle_ps(u[k + 1], u[k + 3], 0x44);
        t[k + 3] = _mm256_shuffle_ps(u[k + 1], u[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; k++) {
        r[k] = _mm256_castps_si256(_mm256_permute2f128_ps(t[k], t[k + 4], 0x20));
        r[k + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(t[k], t[k + 4], 0x31));
    }
}

// Truncated coordinates both in 0..1023, lane by lane; masked lanes read nothing and give 0.
ROTBENCH_AVX2 inline __m256i gatherTruncated(const Pixel *src, __m256i p, __m256i q)
{
    const __m256i lo = _mm256_set1_epi32(-1), hi = _mm256_set1_epi32(1024);
    const __m256i in = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(p, lo), _mm256_cmpgt_epi32(hi, p)),
                                        _mm256_and_si256(_mm256_cmpgt_epi32(q, lo), _mm256_cmpgt_epi32(hi, q)));
    const __m256i idx = _mm256_add_epi32(_mm256_slli_epi32(p, 10), q);
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(src), idx, in, 4);
}

}  // namespace avx2
