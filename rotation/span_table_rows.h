// A step from the span table: one table row per output row, no search and no range test.
#pragma once

#include "rotation/registry.h"
#include "rotation/span_rows.h"
#include "rotation/span_table.h"

template <class Copy>
void spanTableRotate(int a)
{
    const Walk<int32_t> w = fixedWalk(radiansOf(a));
    // Table rows and globals in locals: stores through out could otherwise force reloads.
    const int *left = boundsl[a], *right = boundsr[a];
    const Pixel *src = w.src;
    const int32_t dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    int32_t rowP = w.p0, rowQ = w.q0;
    Pixel *out = rotatedPixels;
    for (int j = 0; j < kSide; j++, rowP += rp, rowQ += rq)
        out = writeRow<Copy>(out, src, rowP, rowQ, dp, dq, left[j], right[j]);
}
