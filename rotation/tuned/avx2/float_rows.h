// Eight rows of a floating walk side by side: lane r holds row r of a group of eight and is
// advanced by its own chain of additions, exactly the additions the plain loop makes for that
// row, so every position keeps its rounding. A column of the eight rows then gives eight pixel
// indices at once.
#pragma once

#include <algorithm>
#include <cmath>

#include "rotation/geometry.h"
#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {

template <class T>
struct Rows8;

template <>
struct Rows8<float> {
    __m256 v;
    ROTBENCH_AVX2 static Rows8 load(const float *x) { return {_mm256_loadu_ps(x)}; }
    ROTBENCH_AVX2 static Rows8 splat(float x) { return {_mm256_set1_ps(x)}; }
    // Column k of each row formed directly: row start + k * step, the product and the sum each
    // rounded to single precision (k is exact in a float).
    ROTBENCH_AVX2 static Rows8 at(const Rows8 &start, __m256i k, float step)
    {
        return {_mm256_add_ps(start.v, _mm256_mul_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(step)))};
    }
    ROTBENCH_AVX2 void add(const Rows8 &d) { v = _mm256_add_ps(v, d.v); }
    ROTBENCH_AVX2 __m256i truncated() const { return _mm256_cvttps_epi32(v); }
    // The rows whose lanes of `rows` are all ones take their value from start.
    ROTBENCH_AVX2 void restart(const Rows8 &start, __m256i rows)
    {
        v = _mm256_blendv_ps(v, start.v, _mm256_castsi256_ps(rows));
    }
};

template <>
struct Rows8<double> {
    __m256d lo, hi;   // rows 0-3 and 4-7
    ROTBENCH_AVX2 static Rows8 load(const double *x) { return {_mm256_loadu_pd(x), _mm256_loadu_pd(x + 4)}; }
    ROTBENCH_AVX2 static Rows8 splat(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
    ROTBENCH_AVX2 static Rows8 at(const Rows8 &start, __m256i k, double step)
    {
        const __m256d s = _mm256_set1_pd(step);
        return {_mm256_add_pd(start.lo, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(k)), s)),
                _mm256_add_pd(start.hi, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(k, 1)), s))};
    }
    ROTBENCH_AVX2 void add(const Rows8 &d)
    {
        lo = _mm256_add_pd(lo, d.lo);
        hi = _mm256_add_pd(hi, d.hi);
    }
    ROTBENCH_AVX2 __m256i truncated() const
    {
        return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
    }
    ROTBENCH_AVX2 void restart(const Rows8 &start, __m256i rows)
    {
        lo = _mm256_blendv_pd(lo, start.lo, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(rows))));
        hi = _mm256_blendv_pd(hi, start.hi, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(rows, 1))));
    }
};

// What every row of a group will read 64 columns on, requested now: the walks cross the source
// along lines the hardware prefetcher does not follow (measured 5-10% faster). Only an address
// to prefetch, so it is the tile's own first index moved by 64 steps rounded once, with none of
// the walk's additions or conversions, and a prefetch outside the source cannot fault.
struct Lookahead {
    __m256i step64;   // pixel index 64 columns on, less the index here

    template <class T>
    ROTBENCH_AVX2 static Lookahead of(const Walk<T> &w)
    {
        return {_mm256_set1_epi32(int(std::lround(64.0 * w.dp)) * kExtSide + int(std::lround(64.0 * w.dq)))};
    }
    // index: the pixel indices of the tile's first column in the lanes of a group's rows, from
    // the padded source's pixel (0, 0), negative before it.
    ROTBENCH_AVX2 void prefetch(const Pixel *src, __m256i index) const
    {
        alignas(32) int idx[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(idx), _mm256_add_epi32(index, step64));
        asm("" : "+m"(idx));   // read back by scalar loads: cheaper than lane extracts
        // Every row: neighbouring rows read neighbouring source rows, other lines.
        for (int r = 0; r < 8; r++) _mm_prefetch(reinterpret_cast<const char *>(src + idx[r]), _MM_HINT_T0);
    }
};

// The row start (rowP, rowQ) from row j0 on, reached by the same j0 steps the plain loop takes,
// and the starts of a group's eight rows taken from it on the way.
template <class T>
struct RowStarts {
    const Walk<T> &w;
    T rowP, rowQ;

    RowStarts(const Walk<T> &walk, int j0) : w(walk) { startOfRow(w, j0, rowP, rowQ); }
    // The next eight row starts; rows past the end of the image are harmless values that no
    // caller stores.
    ROTBENCH_AVX2 void next8(Rows8<T> &p, Rows8<T> &q)
    {
        T ps[8], qs[8];
        for (int r = 0; r < 8; r++, rowP += w.rp, rowQ += w.rq) ps[r] = rowP, qs[r] = rowQ;
        p = Rows8<T>::load(ps), q = Rows8<T>::load(qs);
    }
};

// What both floating band kernels share: the walk at theta, its column step in the lanes, the
// zero-padded copy of the source the walk indexes (src = paddedOrigin: a truncated position out of
// range reads the 0 a range test would write) and the rows [j0, j1) in groups of eight from row
// j0's start on.
template <class T>
struct FloatBand {
    const Walk<T> w;
    const Rows8<T> dp, dq;
    const Pixel *const src;
    const Lookahead ahead;
    RowStarts<T> starts;
    int j;
    const int end;
    Pixel *out;   // the output of row j

    ROTBENCH_AVX2 FloatBand(double theta, int j0, int j1)
        : w(floatWalk<T>(theta)), dp(Rows8<T>::splat(w.dp)), dq(Rows8<T>::splat(w.dq)),
          src(paddedOrigin(w)),
          ahead(Lookahead::of(w)), starts(w, j0), j(j0), end(j1), out(rotatedPixels + j0 * kSide)
    {
    }
    FloatBand(const FloatBand &) = delete;   // starts refers to w

    bool more() const { return j < end; }
    int rows() const { return std::min(8, end - j); }   // of the current group, in the band
    void advance() { j += 8, out += 8 * kSide; }
};

// Rows [0, rows) of a tile, row r to out + r * kSide, each row's eight samples read down its
// column of idx, already in the order of the row.
ROTBENCH_AVX2 inline void tileSamples(const Pixel *src, const int (&idx)[8][8], int rows, Pixel *out)
{
    int r = 0;
#pragma GCC unroll 4
    for (; r + 1 < rows; r += 2) {
        __m256i first, second;
        load8x2(src, &idx[0][r], first, second);
        store8(out + r * kSide, first), store8(out + (r + 1) * kSide, second);
    }
    if (r < rows) store8(out + r * kSide, load8<8>(src, &idx[0][r]));
}

// The eight columns from (p, q) on of a group's rows, stepped past them, row r to out + r * kSide:
// before each column k, at(k, p, q) may set some lanes afresh.
template <class T, class At>
ROTBENCH_AVX2 inline void tile(const FloatBand<T> &b, Rows8<T> &p, Rows8<T> &q, int rows, Pixel *out, At &&at)
{
    alignas(32) int idx[8][8];   // [column][row]: row * 1536 + column from the source's pixel (0, 0)
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++, p.add(b.dp), q.add(b.dq)) {
        at(k, p, q);
        const __m256i pi = p.truncated();
        const __m256i index = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(pi, 10), _mm256_slli_epi32(pi, 9)),
                                               q.truncated());
        if (k == 0) b.ahead.prefetch(b.src, index);
        _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]), index);
    }
    asm("" : "+m"(idx));   // read back by the loads themselves: cheaper than lane extracts
    // A whole group, as every band of a multiple of eight rows has, with its count a constant.
    if (rows == 8)
        tileSamples(b.src, idx, 8, out);
    else
        tileSamples(b.src, idx, rows, out);
}

// For the tiles that need no lane set afresh.
struct NoRestart {
    template <class T>
    void operator()(int, Rows8<T> &, Rows8<T> &) const
    {
    }
};

}  // namespace avx2
