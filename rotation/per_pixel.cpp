// simple, simple(float), simple(int): a range test and a sample for every output pixel.
// simple is the reference the others are measured against; all three walk every pixel by
// repeated addition, so each position carries the rounding of the additions before it.
#include "rotation/per_pixel.h"

#include "rotation/algorithms.h"

void rotate1(double theta) { perPixelRows(floatWalk<double>(theta), 0, kSide); }
void rotate3(double theta) { perPixelRows(floatWalk<float>(theta), 0, kSide); }
void rotate5(double theta) { perPixelRows(fixedWalk(theta), 0, kSide); }
