// The limit with one scalar read a pixel, for processors without a vector form of it.
#include "rotation/tuned/limit.h"

#include <algorithm>

#include "rotation/tuned/band_kernels.h"

void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *src = w.src;   // locals: a store through a Pixel pointer may alias any global
    const std::int32_t dp = w.dp, dq = w.dq;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++, out += kSide) {
        std::int32_t p, q;
        int begin, end;
        limitRowStart(w, j, p, q);
        limitSpan(w, p, q, 0, kSide, begin, end);
        std::fill(out, out + begin, Pixel(0));
        p += begin * dp, q += begin * dq;
        for (int i = begin; i < end; i++, p += dp, q += dq) out[i] = src[(p >> 16) * kExtSide + (q >> 16)];
        std::fill(out + end, out + kSide, Pixel(0));
    }
}
