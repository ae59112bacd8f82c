// The limit: the work any nearest-sample rotation of the source must do, one read of the mapped
// source pixel for each output pixel whose position lies in the source, and one write per output
// pixel, nothing else, walked row by row (a kernel whose order suits the caches better, as the
// block kernels' 32 x 32 blocks, can run faster). Positions are walked along each output row in
// 16.16 fixed point on the zero-padded source; a row's positions in the source are one run of its
// columns (they move along a line), found once a row, so no position is tested and nothing outside
// the source is read but a column or two of its zero border (the other pixels there are 0, written
// as such). The padded copies' rows lie 6 KiB apart, not 4: on a diagonal walk the reads then
// spread over the caches' sets (the same walk on the source's own 4 KiB rows ran 1.4x slower at 45
// and 89 degrees). As the algorithms do, it reads the transposed copy where an output row runs
// closer to the source's columns than to its rows, so that its reads along a row stay close. A
// reference beside the copy ceiling, not one of the algorithms: its positions round their own way,
// so its output is near simple's (the same pixel or a neighbour), not equal to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/buffers.h"

// As the algorithms' walks: p indexes the rows of the buffer read, q its columns.
struct LimitWalk {
    double cs, sn;
    bool transposed;       // p = x, q = y in basePixelsExtR; else p = y, q = x in basePixelsExt
    std::int32_t dp, dq;   // one output column on, in 16.16 of the padded source
    const Pixel *src;
    double perDp, perDq;   // 1 / dp and 1 / dq (0 for a step of 0)
};

inline LimitWalk limitWalk(double theta)
{
    const double cs = std::cos(theta), sn = std::sin(theta);
    const std::int32_t dx = std::int32_t(std::lround(cs * 65536)), dy = std::int32_t(std::lround(sn * 65536));
    const bool transposed = std::fabs(sn) >= std::fabs(cs);
    LimitWalk w = transposed ? LimitWalk{cs, sn, true, dx, dy, basePixelsExtR, 0, 0}
                             : LimitWalk{cs, sn, false, dy, dx, basePixelsExt, 0, 0};
    w.perDp = w.dp ? 1.0 / w.dp : 0;
    w.perDq = w.dq ? 1.0 / w.dq : 0;
    return w;
}

// Column 0 of output row j in the padded source, x = 767.5 + cs (i - 511.5) - sn (j - 511.5) and
// y = 767.5 + sn (i - 511.5) + cs (j - 511.5) (at least 44 for every output pixel), as (p, q);
// pixel k covers [k, k + 1).
inline void limitRowStart(const LimitWalk &w, int j, std::int32_t &p, std::int32_t &q)
{
    const double c = -511.5, r = j - 511.5, mid = 511.5 + kPad;
    const std::int32_t x = std::int32_t(std::floor((mid + w.cs * c - w.sn * r) * 65536));
    const std::int32_t y = std::int32_t(std::floor((mid + w.sn * c + w.cs * r) * 65536));
    p = w.transposed ? x : y;
    q = w.transposed ? y : x;
}

namespace limitdetail {

// Narrows [lo, hi) to the columns i at which v + i d may lie in the source, [256, 1280) pixels of
// the padded one, with a column to spare on each side: a few reads of the zero border cost
// nothing, and spare the exact division a row would otherwise need. perD is 1 / d.
inline void keepInside(double v, std::int32_t d, double perD, double &lo, double &hi)
{
    const double bottom = double(kPad) * 65536, top = double(kPad + kSide) * 65536;
    if (d == 0) {
        if (v < bottom || v >= top) hi = lo;
        return;
    }
    const double a = (bottom - v) * perD, b = (top - v) * perD;   // where v + i d meets each bound
    lo = std::max(lo, std::floor(std::min(a, b)) - 1);
    hi = std::min(hi, std::ceil(std::max(a, b)) + 1);
}

}  // namespace limitdetail

// Of the columns [c0, c1) of the row whose column 0 lies at (p, q), a run [begin, end) that holds
// every column whose position lies in the source, and at most two more at each end (begin == end
// when it holds none).
inline void limitSpan(const LimitWalk &w, std::int32_t p, std::int32_t q, int c0, int c1, int &begin, int &end)
{
    double lo = c0, hi = c1;
    limitdetail::keepInside(p, w.dp, w.perDp, lo, hi);
    limitdetail::keepInside(q, w.dq, w.perDq, lo, hi);
    begin = int(std::min<double>(lo, c1));
    end = int(std::max<double>(begin, hi));
}
