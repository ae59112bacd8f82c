// simple, simple(float), simple(int): a range test and a sample for every output pixel.
// simple is the reference the others are measured against; all three walk every pixel by
// repeated addition, so each position carries the rounding of the additions before it.
#include "rotation/per_pixel.h"

#include "rotation/algorithms.h"

template <class T>
void perPixelRows(const Walk<T> &w, int j0, int j1)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const Pixel *src = w.src;
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP, rowQ;
    startOfRow(w, j0, rowP, rowQ);
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq) {
        T p = rowP, q = rowQ;
        for (int i = 0; i < kSide; i++, p += dp, q += dq) *out++ = inRange(p, q) ? sample(src, p, q) : 0;
    }
}

template void perPixelRows(const Walk<double> &, int, int);
template void perPixelRows(const Walk<float> &, int, int);
template void perPixelRows(const Walk<int32_t> &, int, int);

void rotate1(double theta) { perPixelRows(floatWalk<double>(theta), 0, kSide); }
void rotate3(double theta) { perPixelRows(floatWalk<float>(theta), 0, kSide); }
void rotate5(double theta) { perPixelRows(fixedWalk(theta), 0, kSide); }
