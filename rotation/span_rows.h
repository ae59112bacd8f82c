// What every span algorithm does with a row once it knows the row's bounds L and R:
// L zeros, samples for columns L to R - 1 with no range test, zeros from column R on.
// Column R, the last in-range column, is written as 0 by design.
#pragma once

#include <algorithm>

#include "rotation/geometry.h"

// Column k of a row formed directly from the row start, not by stepping.
template <class T>
inline T at(T rowStart, int k, T step)
{
    return rowStart + T(k) * step;
}

struct ByIndex {
    template <class T>
    static Pixel get(const Pixel *src, T p, T q) { return sample(src, p, q); }
};

struct ByOffset {
    static Pixel get(const Pixel *src, int32_t p, int32_t q) { return sampleByOffset(src, p, q); }
};

// One sample at a time.
template <class Get>
struct PlainCopy {
    template <class T>
    static Pixel *run(Pixel *out, const Pixel *src, T p, T q, T dp, T dq, int n)
    {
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
