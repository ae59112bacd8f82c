// The limit: the least work any nearest-sample rotation of the source must do, one read of the
// mapped source pixel and one write per output pixel and nothing else. Positions are walked along
// each output row in 16.16 fixed point of the zero-padded source, whose border holds every
// position a turn about the centre reaches, so no position is tested. A reference beside the copy
// ceiling, not one of the algorithms: its positions round their own way, so its output is near
// simple's (the same pixel or a neighbour), not equal to it.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/buffers.h"

struct LimitWalk {
    double cs, sn;
    std::int32_t dx, dy;   // one output column on, in 16.16 of the padded source
};

inline LimitWalk limitWalk(double theta)
{
    const double cs = std::cos(theta), sn = std::sin(theta);
    return {cs, sn, std::int32_t(std::lround(cs * 65536)), std::int32_t(std::lround(sn * 65536))};
}

// Column 0 of output row j in the padded source: x = 767.5 + cs (i - 511.5) - sn (j - 511.5), y =
// 767.5 + sn (i - 511.5) + cs (j - 511.5), at least 44 for every output pixel.
inline void limitRowStart(const LimitWalk &w, int j, std::int32_t &x, std::int32_t &y)
{
    const double c = -511.5, r = j - 511.5, mid = 511.5 + kPad;
    x = std::int32_t(std::floor((mid + w.cs * c - w.sn * r) * 65536));
    y = std::int32_t(std::floor((mid + w.sn * c + w.cs * r) * 65536));
}
