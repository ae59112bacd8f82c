// simple, simple(float), simple(int): a range test and a sample for every output pixel.
// simple is the reference the others are measured against; all three walk every pixel by
// repeated addition, so each position carries the rounding of the additions before it.
#include "rotation/algorithms.h"
#include "rotation/geometry.h"

namespace {

template <class T>
void perPixel(const Walk<T> w)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels;
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP = w.p0, rowQ = w.q0;
    for (int j = 0; j < kSide; j++) {
        T p = rowP, q = rowQ;
        for (int i = 0; i < kSide; i++) {
            *out++ = inRange(p, q) ? sample(src, p, q) : 0;
            p += dp;
            q += dq;
        }
        rowP += rp;
        rowQ += rq;
    }
}

}  // namespace

void rotate1(double theta) { perPixel(floatWalk<double>(theta)); }
void rotate3(double theta) { perPixel(floatWalk<float>(theta)); }
void rotate5(double theta) { perPixel(fixedWalk(theta)); }
