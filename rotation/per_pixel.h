// The per-pixel walk of simple, simple(float) and simple(int) over a range of output rows.
#pragma once

#include "rotation/geometry.h"

#include "image/buffers.h"

// Writes output rows j0 to j1 - 1 of walk w, a range test and a sample for every pixel.
template <class T>
void perPixelRows(const Walk<T> &w, int j0, int j1)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const Pixel *src = w.src;
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP, rowQ;
    Pixel *out = startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq) {
        T p = rowP, q = rowQ;
        for (int i = 0; i < kSide; i++, p += dp, q += dq) *out++ = inRange(p, q) ? sample(src, p, q) : 0;
    }
}
