// Eight rows of a floating walk side by side: lane r holds row r of a group of eight and is
// advanced by its own chain of additions, exactly the additions the plain loop makes for that
// row, so every position keeps its rounding. A column of the eight rows then gives eight pixel
// indices at once.
#pragma once

#include <algorithm>
#include <cmath>

#include "rotation/geometry.h"
#include "rotation/tuned/avx2/avx2.h"

namespace avx2 {

// Four rows of a walk in the lanes, half of a group of eight.
template <class T>
struct Rows4;

template <>
struct Rows4<float> {
    __m128 v;
    ROTBENCH_AVX2 static Rows4 splat(float x) { return {_mm_set1_ps(x)}; }
    ROTBENCH_AVX2 void add(const Rows4 &d) { v = _mm_add_ps(v, d.v); }
    ROTBENCH_AVX2 __m128i truncated() const { return _mm_cvttps_epi32(v); }
};

template <>
struct Rows4<double> {
    __m256d v;
    ROTBENCH_AVX2 static Rows4 splat(double x) { return {_mm256_set1_pd(x)}; }
    ROTBENCH_AVX2 void add(const Rows4 &d) { v = _mm256_add_pd(v, d.v); }
    ROTBENCH_AVX2 __m128i truncated() const { return _mm256_cvttpd_epi32(v); }
};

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
    // Rows 0-3 (h = 0) or 4-7 (h = 1).
    ROTBENCH_AVX2 Rows4<float> half(int h) const
    {
        return {h ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v)};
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
    ROTBENCH_AVX2 Rows4<double> half(int h) const { return {h ? hi : lo}; }
};

// What every row of a group will read 64 columns on, requested now: the walks cross the source
// along lines the hardware prefetcher does not follow (measured 5-10% faster). Only an address
// to prefetch, so it is the tile's own first index moved by 64 steps rounded once, with none of
// the walk's additions or conversions, and a prefetch outside the source cannot fault.
struct Lookahead {
    __m256i step64;   // pixel index 64 columns on, less the index here

    // width: the pixels a row of the buffer the walk reads.
    template <class T>
    ROTBENCH_AVX2 static Lookahead of(const Walk<T> &w, int width)
    {
        return {_mm256_set1_epi32(int(std::lround(64.0 * w.dp)) * width + int(std::lround(64.0 * w.dq)))};
    }
    // index: the pixel indices of the tile's first column in the lanes of a group's eight rows
    // (__m256i) or four (__m128i), from src, negative before it.
    template <class Index>
    ROTBENCH_AVX2 void prefetch(const Pixel *src, Index index) const
    {
        constexpr int rows = sizeof(Index) / sizeof(int);
        alignas(32) int idx[rows];
        if constexpr (rows == 8)
            _mm256_store_si256(reinterpret_cast<__m256i *>(idx), _mm256_add_epi32(index, step64));
        else
            _mm_store_si128(reinterpret_cast<__m128i *>(idx), _mm_add_epi32(index, _mm256_castsi256_si128(step64)));
        asm("" : "+m"(idx));   // read back by scalar loads: cheaper than lane extracts
        // Every row: neighbouring rows read neighbouring source rows, other lines.
        for (int r = 0; r < rows; r++) _mm_prefetch(reinterpret_cast<const char *>(src + idx[r]), _MM_HINT_T0);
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
// buffer it reads and the rows [j0, j1) in groups of eight from row j0's start on. Padded: the walk
// reads the zero-padded copy of its source, src at the source's pixel (0, 0) within it.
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

    ROTBENCH_AVX2 FloatBand(double theta, int j0, int j1, bool padded)
        : w(floatWalk<T>(theta)), dp(Rows8<T>::splat(w.dp)), dq(Rows8<T>::splat(w.dq)),
          src(padded ? (w.src == basePixelsR ? basePixelsExtR : basePixelsExt) + kPad * kExtSide + kPad : w.src),
          ahead(Lookahead::of(w, padded ? kExtSide : kSide)), starts(w, j0), j(j0), end(j1),
          out(rotatedPixels + j0 * kSide)
    {
    }
    FloatBand(const FloatBand &) = delete;   // starts refers to w

    bool more() const { return j < end; }
    int rows() const { return std::min(8, end - j); }   // of the current group, in the band
    void advance() { j += 8, out += 8 * kSide; }
};

}  // namespace avx2
