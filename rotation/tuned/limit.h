// The limit: the least work any nearest-sample rotation of the source must do, one read of the
// mapped source pixel and one write per output pixel and nothing else. Positions are walked along
// each output row in 16.16 fixed point of a zero-padded source, whose border holds every position
// a turn about the centre reaches, so no position is tested; as the algorithms do, it reads the
// transposed copy where an output row runs closer to the source's columns than to its rows, so
// that its reads along a row stay close. A reference beside the copy ceiling, not one of the
// algorithms: its positions round their own way, so its output is near simple's (the same pixel
// or a neighbour), not equal to it.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/buffers.h"

// As the algorithms' walks: p indexes the rows of the buffer read, q its columns.
struct LimitWalk {
    double cs, sn;
    bool transposed;       // p = x, q = y in basePixelsExtR; else p = y, q = x in basePixelsExt
    std::int32_t dp, dq;   // one output column on, in 16.16 of the padded source
    const Pixel *src;
};

inline LimitWalk limitWalk(double theta)
{
    const double cs = std::cos(theta), sn = std::sin(theta);
    const std::int32_t dx = std::int32_t(std::lround(cs * 65536)), dy = std::int32_t(std::lround(sn * 65536));
    const bool transposed = std::fabs(sn) >= std::fabs(cs);
    return transposed ? LimitWalk{cs, sn, true, dx, dy, basePixelsExtR} : LimitWalk{cs, sn, false, dy, dx, basePixelsExt};
}

// Column 0 of output row j in the padded source, x = 767.5 + cs (i - 511.5) - sn (j - 511.5) and
// y = 767.5 + sn (i - 511.5) + cs (j - 511.5) (at least 44 for every output pixel), as (p, q).
inline void limitRowStart(const LimitWalk &w, int j, std::int32_t &p, std::int32_t &q)
{
    const double c = -511.5, r = j - 511.5, mid = 511.5 + kPad;
    const std::int32_t x = std::int32_t(std::floor((mid + w.cs * c - w.sn * r) * 65536));
    const std::int32_t y = std::int32_t(std::floor((mid + w.sn * c + w.cs * r) * 65536));
    p = w.transposed ? x : y;
    q = w.transposed ? y : x;
}
