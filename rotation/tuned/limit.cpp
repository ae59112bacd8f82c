// The limit with one scalar read a pixel, for processors without a vector form of it.
#include "rotation/tuned/limit.h"

#include "rotation/tuned/band_kernels.h"

void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *ext = basePixelsExt;   // locals: a store through a Pixel pointer may alias any global
    const std::int32_t dx = w.dx, dy = w.dy;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++) {
        std::int32_t x, y;
        limitRowStart(w, j, x, y);
        for (int i = 0; i < kSide; i++, x += dx, y += dy) *out++ = ext[(y >> 16) * kExtSide + (x >> 16)];
    }
}
