// The span search: each row's run of in-range columns found from the previous row's bounds,
// so that only the columns where a bound moves are tested.
#pragma once

#include "rotation/span_rows.h"

// Searches every row of walk w in order and reports it: row(j, rowP, rowQ, L, R) with the row
// start and the bounds (1024, 1024 for a row above the square that has no in-range column), or,
// at the first row after the square that has none, end(j); no row after that one is searched.
template <class T, class Row, class End>
void spanSearch(const Walk<T> &w, Row &&row, End &&end)
{
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP = w.p0, rowQ = w.q0;
    int j = 0, L = -1, R = -1, k;
    T p, q;

    // First-row search.
    for (; j < kSide; j++, rowP += rp, rowQ += rq) {
        p = rowP, q = rowQ;   // the one scan that starts from the row start itself
        for (k = 0; k < kSide; k++, p += dp, q += dq)
            if (inRange(p, q)) break;
        if (k < kSide) break;
        row(j, rowP, rowQ, kSide, kSide);
    }
    if (j == kSide) return;
    L = k;
    p = at(rowP, kSide - 1, dp), q = at(rowQ, kSide - 1, dq);
    for (k = kSide - 1; k >= L; k--, p -= dp, q -= dq)
        if (inRange(p, q)) break;
    // The row is now searched a second time from its own bounds; only that result counts.
    int pL = L, pR = k >= L ? k : L;

    for (; j < kSide; j++, rowP += rp, rowQ += rq, pL = L, pR = R) {
        L = -1;
        p = at(rowP, pL, dp), q = at(rowQ, pL, dq);
        for (k = pL; k >= 0 && inRange(p, q); k--, p -= dp, q -= dq) L = k;
        if (L < 0) {
            p = at(rowP, pL + 1, dp), q = at(rowQ, pL + 1, dq);
            for (k = pL + 1; k < kSide; k++, p += dp, q += dq)
                if (inRange(p, q)) { L = k; break; }
        }
        if (L < 0) {
            end(j);   // the square has been left: no later row has an in-range column
            return;
        }

        R = -1;
        p = at(rowP, pR, dp), q = at(rowQ, pR, dq);
        for (k = pR; k < kSide && inRange(p, q); k++, p += dp, q += dq) R = k;
        if (R < 0) {
            p = at(rowP, pR - 1, dp), q = at(rowQ, pR - 1, dq);
            for (k = pR - 1; k >= L; k--, p -= dp, q -= dq)
                if (inRange(p, q)) { R = k; break; }
        }
        // Only a rounding in the floating forms can leave no right bound at or after L;
        // such a row is written as zeros, like a row whose only in-range column is L.
        if (R < L) R = L;
        row(j, rowP, rowQ, L, R);
    }
}

// A whole step: every reported row written, and all rows from the end of the square on zero.
template <class Copy, class T>
void spanRotate(const Walk<T> &w)
{
    const Pixel *src = w.src;
    const T dp = w.dp, dq = w.dq;
    Pixel *out = rotatedPixels;
    spanSearch(
        w, [&](int, T rowP, T rowQ, int L, int R) { out = writeRow<Copy>(out, src, rowP, rowQ, dp, dq, L, R); },
        [&](int) { std::fill(out, rotatedPixels + kPixels, Pixel(0)); });
}

// The search alone: every row's bounds into left[j], right[j], 1024, 1024 for rows with none.
template <class T>
void recordSpans(const Walk<T> &w, int *left, int *right)
{
    spanSearch(
        w, [&](int j, T, T, int L, int R) { left[j] = L, right[j] = R; },
        [&](int j) {
            std::fill(left + j, left + kSide, kSide);
            std::fill(right + j, right + kSide, kSide);
        });
}
