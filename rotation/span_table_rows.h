// Span rows from bounds already known: one pair of bounds per output row, no search and no range test.
#pragma once

#include "rotation/registry.h"
#include "rotation/span_rows.h"
#include "rotation/span_table.h"

// Writes output rows j0 to j1 - 1 of walk w from their bounds left[j], right[j].
template <class Copy, class T>
void spanRows(const Walk<T> &w, const int *left, const int *right, int j0, int j1)
{
    // Globals in locals: stores through out could otherwise force reloads.
    const Pixel *src = w.src;
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP, rowQ;
    Pixel *out = startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq)
        out = writeRow<Copy>(out, src, rowP, rowQ, dp, dq, left[j], right[j]);
}

// A step from the span table: one table row per output row.
template <class Copy>
void spanTableRotate(int a)
{
    spanRows<Copy>(fixedWalk(radiansOf(a)), boundsl[a], boundsr[a], 0, kSide);
}
