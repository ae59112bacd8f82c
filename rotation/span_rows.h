// What every span algorithm does with a row once it knows the row's bounds L and R:
// L zeros, samples for columns L to R - 1 with no range test, zeros from column R on.
// Column R, the last in-range column, is written as 0 by design.
#pragma once

#include <algorithm>
#include <type_traits>

#include "rotation/geometry.h"
#include "rotation/vector_paths.h"

// Column k of a row formed directly from the row start, not by stepping.
template <class T>
inline T at(T rowStart, int k, T step)
{
    return rowStart + T(k) * step;
}

struct ByIndex {
    template <class T>
    static Pixel get(const Pixel *src, T p, T q) { return sample(src, p, q); }
#if defined(__x86_64__)
    ROTBENCH_AVX2 static __m256i gather(const Pixel *src, const avx2::Lanes &l) { return avx2::gatherByIndex(src, l); }
#endif
};

struct ByOffset {
    static Pixel get(const Pixel *src, int32_t p, int32_t q) { return sampleByOffset(src, p, q); }
#if defined(__x86_64__)
    ROTBENCH_AVX2 static __m256i gather(const Pixel *src, const avx2::Lanes &l) { return avx2::gatherByOffset(src, l); }
#endif
};

#if defined(__x86_64__)
// Fixed-point span copies, eight samples to a gather. Every position inside a span is in range,
// so no lane needs a mask.
template <class Get>
ROTBENCH_AVX2 Pixel *gatherCopy(Pixel *out, const Pixel *src, int32_t p, int32_t q, int32_t dp, int32_t dq, int n)
{
    avx2::Lanes l = avx2::lanes(p, q, dp, dq);
    const int groups = n >> 3;
    for (int g = 0; g < groups; g++, out += 8, avx2::advance(l)) avx2::store8(out, Get::gather(src, l));
    p += groups * 8 * dp, q += groups * 8 * dq;
    for (n &= 7; n > 0; n--, p += dp, q += dq) *out++ = Get::get(src, p, q);
    return out;
}

// The remainder one at a time, then groups of sixteen as two gathers with no test between them.
template <class Get>
ROTBENCH_AVX2 Pixel *gatherCopyUnrolled(Pixel *out, const Pixel *src, int32_t p, int32_t q, int32_t dp, int32_t dq,
                                        int n)
{
    for (; n & 15; n--, p += dp, q += dq) *out++ = Get::get(src, p, q);
    avx2::Lanes l = avx2::lanes(p, q, dp, dq);
    for (; n > 0; n -= 16, out += 16) {
        avx2::store8(out, Get::gather(src, l));
        avx2::advance(l);
        avx2::store8(out + 8, Get::gather(src, l));
        avx2::advance(l);
    }
    return out;
}
#endif

// One sample at a time.
template <class Get>
struct PlainCopy {
    template <class T>
    static Pixel *run(Pixel *out, const Pixel *src, T p, T q, T dp, T dq, int n)
    {
#if defined(__x86_64__)
        if constexpr (std::is_same_v<T, int32_t>)
            if (vectorPaths) return gatherCopy<Get>(out, src, p, q, dp, dq, n);
#endif
        for (; n > 0; n--) {
            *out++ = Get::get(src, p, q);
            p += dp;
            q += dq;
        }
        return out;
    }
};

// The same samples in the same order: the remainder one at a time, then groups of sixteen
// with no test between them.
template <class Get>
struct UnrolledCopy {
    template <class T>
    static Pixel *run(Pixel *out, const Pixel *src, T p, T q, T dp, T dq, int n)
    {
#if defined(__x86_64__)
        if constexpr (std::is_same_v<T, int32_t>)
            if (vectorPaths) return gatherCopyUnrolled<Get>(out, src, p, q, dp, dq, n);
#endif
#define ROTBENCH_STEP  *out++ = Get::get(src, p, q); p += dp; q += dq
        for (; n & 15; n--) { ROTBENCH_STEP; }
        for (; n > 0; n -= 16) {
            ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP;
            ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP;
            ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP;
            ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP; ROTBENCH_STEP;
        }
#undef ROTBENCH_STEP
        return out;
    }
};

// Writes one whole row (exactly 1024 pixels) at out and returns the position after it.
// Needs 0 <= L <= R <= 1024.
template <class Copy, class T>
inline Pixel *writeRow(Pixel *out, const Pixel *src, T rowP, T rowQ, T dp, T dq, int L, int R)
{
    out = std::fill_n(out, L, Pixel(0));
    if (L < R) out = Copy::run(out, src, at(rowP, L, dp), at(rowQ, L, dq), dp, dq, R - L);
    return std::fill_n(out, kSide - R, Pixel(0));
}
