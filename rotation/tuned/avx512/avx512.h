// AVX-512 building blocks of the tuned kernels: sixteen lanes, and masks in place of blends and
// scalar tails. Each lane does exactly the scalar loop's arithmetic, so a kernel built from them
// changes how the work is done, never its result. Only this directory holds AVX-512 code; every
// function carries the target attribute, so nothing compiled here can reach a processor without
// AVX-512 except through the dispatch, and the files' other code stays portable.
#pragma once

// GCC 12 reports its own _mm512_undefined_* helpers, which set a value from itself on purpose, as
// maybe uninitialised wherever an intrinsic uses them; the report is about the header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <cstdint>

#include "image/buffers.h"

#define ROTBENCH_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

namespace avx512 {

// The first n of sixteen lanes, n in 0..16.
ROTBENCH_AVX512 inline __mmask16 firstLanes(int n) { return __mmask16((1u << n) - 1); }

ROTBENCH_AVX512 inline void store16(Pixel *out, __m512i v) { _mm512_storeu_si512(out, v); }

// n pixels of 0: whole registers, then one masked store.
ROTBENCH_AVX512 inline Pixel *zeros(Pixel *out, int n)
{
    const __m512i z = _mm512_setzero_si512();
    for (; n >= 16; n -= 16, out += 16) store16(out, z);
    _mm512_mask_storeu_epi32(out, firstLanes(n), z);
    return out + n;
}

// Sixteen consecutive columns of a fixed-point walk, and their step of sixteen columns.
struct Lanes {
    __m512i p, q, dp16, dq16;
};

ROTBENCH_AVX512 inline Lanes lanes(int32_t p, int32_t q, int32_t dp, int32_t dq)
{
    const __m512i k = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {_mm512_add_epi32(_mm512_set1_epi32(p), _mm512_mullo_epi32(k, _mm512_set1_epi32(dp))),
            _mm512_add_epi32(_mm512_set1_epi32(q), _mm512_mullo_epi32(k, _mm512_set1_epi32(dq))),
            _mm512_set1_epi32(16 * dp), _mm512_set1_epi32(16 * dq)};
}

ROTBENCH_AVX512 inline void advance(Lanes &l)
{
    l.p = _mm512_add_epi32(l.p, l.dp16);
    l.q = _mm512_add_epi32(l.q, l.dq16);
}

}  // namespace avx512
