// The sampling geometry every rotation algorithm walks, in its own arithmetic.
//
// Output pixel (row j, column i) samples source column x and row y:
//   x = 511.5 + c*(i - 511.5) - s*(j - 511.5),  y = 511.5 + s*(i - 511.5) + c*(j - 511.5)
// walked incrementally from the start point (row 0, column 0): a column adds (c, s), a row (-s, c).
//
// A walk holds the coordinates as (p, q): p indexes the rows of the buffer it reads and q the
// columns. For the plain source p = y, q = x; for the transposed source (chosen when |s| >= |c|,
// so that reads along an output row stay close) p = x, q = y. The range test treats both
// coordinates alike, so the swap changes which buffer is read, never the output.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "image/buffers.h"

template <class T>
struct Walk {
    T p0, q0;              // start point
    T dp, dq;              // column step
    T rp, rq;              // row step
    const Pixel *src;      // basePixels or basePixelsR, whichever p and q index
};

// Start point from the sine and cosine, both products, their difference, then the sum,
// in the arithmetic of T.
template <class T>
inline void startPoint(T s, T c, T &x0, T &y0)
{
    const T h = T(511.5);
    x0 = (s * h - c * h) + h;
    y0 = ((-s) * h - c * h) + h;
}

// Orients the walk: (x, y) start, column step (cx, cy), row step (-cy, cx).
template <class T>
inline Walk<T> orient(T x0, T y0, T cx, T cy, bool transposed)
{
    if (transposed) return {x0, y0, cx, cy, -cy, cx, basePixelsR};
    return {y0, x0, cy, cx, cx, -cy, basePixels};
}

// The source's pixel (0, 0) in the zero-padded copy of the buffer w reads, from which p * 1536 + q
// indexes the copy. A turn's positions lie at most 212 pixels outside the source (the output's
// corners, 511.5 sqrt(2) from its middle), inside the copy's 256-pixel border, and a coordinate in
// range lands in the copy's middle and one out of range in its border: there a read gives the 0
// a range test would write.
template <class T>
inline const Pixel *paddedOrigin(const Walk<T> &w)
{
    return (w.src == basePixelsR ? basePixelsExtR : basePixelsExt) + kPad * kExtSide + kPad;
}

// Double or single precision walk: sin and cos are always computed in double.
template <class T>
inline Walk<T> floatWalk(double theta)
{
    const T s = T(std::sin(theta)), c = T(std::cos(theta));
    T x0, y0;
    startPoint(s, c, x0, y0);
    return orient(x0, y0, c, s, std::fabs(s) >= std::fabs(c));
}

// 12-bit fixed point: the double start point and steps, each times 4096 truncated toward zero.
inline Walk<int32_t> fixedWalk(double theta)
{
    const double s = std::sin(theta), c = std::cos(theta);
    double x0, y0;
    startPoint(s, c, x0, y0);
    return orient(int32_t(x0 * 4096), int32_t(y0 * 4096), int32_t(c * 4096), int32_t(s * 4096),
                  std::fabs(s) >= std::fabs(c));
}

// The walk of T's algorithms at theta: fixed point for int32_t, else floating.
template <class T>
inline Walk<T> walkAt(double theta)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return fixedWalk(theta);
    else
        return floatWalk<T>(theta);
}

// Row j's start walked from row 0 by j repeated additions of the row step, as every row's is;
// returns output row j.
template <class T>
inline Pixel *startOfRow(const Walk<T> &w, int j, T &rowP, T &rowQ)
{
    rowP = w.p0, rowQ = w.q0;
    for (int r = 0; r < j; r++) rowP += w.rp, rowQ += w.rq;
    return rotatedPixels + j * kSide;
}

// In range: both coordinates truncated toward zero lie in 0..1023. A coordinate in (-1, 0)
// truncates to 0 and counts as inside.
template <class T>
inline bool inRange(T p, T q)
{
    const int pi = int(p), qi = int(q);
    return unsigned(qi) <= 1023u && pi >= 0 && pi <= 1023;
}

// Fixed point: 0 <= V <= 1024*4096 - 1; the unsigned compare rejects every negative value.
inline bool inRange(int32_t p, int32_t q)
{
    return unsigned(q) <= 0x3FFFFFu && p >= 0 && p <= 0x3FFFFF;
}

template <class T>
inline Pixel sample(const Pixel *src, T p, T q)
{
    return src[int(p) * kSide + int(q)];
}

inline Pixel sample(const Pixel *src, int32_t p, int32_t q)
{
    return src[(p >> 12) * kSide + (q >> 12)];
}

// The same pixel by byte offset: p with its fraction bits cleared is already row p>>12 times 4096.
inline Pixel sampleByOffset(const Pixel *src, int32_t p, int32_t q)
{
    return *reinterpret_cast<const Pixel *>(reinterpret_cast<const char *>(src) + (p & ~0xFFF) +
                                            ((q >> 12) << 2));
}
