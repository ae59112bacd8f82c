// Eight pixels by eight scalar loads assembled in one register. On the processors this was
// measured on (AMD Zen 3) vpgatherdd is slower than the same eight loads issued one by one.
#pragma once

#include <cstdint>
#include <cstring>

#include "rotation/tuned/avx2/avx2.h"

namespace avx2 {

// src[idx[0]], src[idx[stride]], ..., src[idx[7 * stride]] in lanes 0 to 7.
template <int stride = 1, class Index>
ROTBENCH_AVX2 inline __m256i load8(const Pixel *src, const Index *idx)
{
    const auto at = [&](int k) { return int(src[idx[k * stride]]); };
    __m128i lo = _mm_cvtsi32_si128(at(0)), hi = _mm_cvtsi32_si128(at(4));
    lo = _mm_insert_epi32(lo, at(1), 1), hi = _mm_insert_epi32(hi, at(5), 1);
    lo = _mm_insert_epi32(lo, at(2), 2), hi = _mm_insert_epi32(hi, at(6), 2);
    lo = _mm_insert_epi32(lo, at(3), 3), hi = _mm_insert_epi32(hi, at(7), 3);
    return _mm256_set_m128i(hi, lo);
}

// src[idx[0]], ..., src[idx[7]] with the indices read two to a 64-bit load: a kernel bound by its
// loads (an index and a pixel a sample) spends only a shift on the halves (the block kernels ran
// 10-15% faster than with one load an index). Index is std::uint32_t, or std::int32_t for indices
// from an origin inside a buffer, negative before it.
template <class Index>
ROTBENCH_AVX2 inline __m256i load8Paired(const Pixel *src, const Index *idx)
{
    static_assert(sizeof(Index) == 4);
    std::uint64_t pair[4];
    std::memcpy(pair, idx, sizeof pair);
    const auto at = [&](int n) { return int(src[Index(pair[n / 2] >> (n % 2 * 32))]); };
    __m128i lo = _mm_cvtsi32_si128(at(0)), hi = _mm_cvtsi32_si128(at(4));
    lo = _mm_insert_epi32(lo, at(1), 1), hi = _mm_insert_epi32(hi, at(5), 1);
    lo = _mm_insert_epi32(lo, at(2), 2), hi = _mm_insert_epi32(hi, at(6), 2);
    lo = _mm_insert_epi32(lo, at(3), 3), hi = _mm_insert_epi32(hi, at(7), 3);
    return _mm256_set_m128i(hi, lo);
}

// Two rows of eight at once from a tile of indices held [column][row], idx at the first row's
// entry of column 0: src[idx[8 k]] in lane k of first and src[idx[8 k + 1]] in lane k of second.
// One 64-bit read takes both rows' indices of a column, halving the reads of indices. Index as in
// load8Paired.
template <class Index>
ROTBENCH_AVX2 inline void load8x2(const Pixel *src, const Index *idx, __m256i &first, __m256i &second)
{
    static_assert(sizeof(Index) == 4);
    std::uint64_t pair[8];
    for (int k = 0; k < 8; k++) std::memcpy(&pair[k], idx + 8 * k, sizeof pair[k]);
    const auto a = [&](int k) { return int(src[Index(pair[k])]); };
    const auto b = [&](int k) { return int(src[Index(pair[k] >> 32)]); };
    __m128i alo = _mm_cvtsi32_si128(a(0)), ahi = _mm_cvtsi32_si128(a(4));
    __m128i blo = _mm_cvtsi32_si128(b(0)), bhi = _mm_cvtsi32_si128(b(4));
    alo = _mm_insert_epi32(alo, a(1), 1), ahi = _mm_insert_epi32(ahi, a(5), 1);
    blo = _mm_insert_epi32(blo, b(1), 1), bhi = _mm_insert_epi32(bhi, b(5), 1);
    alo = _mm_insert_epi32(alo, a(2), 2), ahi = _mm_insert_epi32(ahi, a(6), 2);
    blo = _mm_insert_epi32(blo, b(2), 2), bhi = _mm_insert_epi32(bhi, b(6), 2);
    alo = _mm_insert_epi32(alo, a(3), 3), ahi = _mm_insert_epi32(ahi, a(7), 3);
    blo = _mm_insert_epi32(blo, b(3), 3), bhi = _mm_insert_epi32(bhi, b(7), 3);
    first = _mm256_set_m128i(ahi, alo), second = _mm256_set_m128i(bhi, blo);
}

// Eight rows of eight pixels, rows and columns exchanged: the lanes hold a column of the eight
// rows, the stores want a row of eight columns.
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

}  // namespace avx2
