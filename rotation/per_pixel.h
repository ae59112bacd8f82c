// The per-pixel walk of simple, simple(float) and simple(int) over a range of output rows.
#pragma once

#include "rotation/geometry.h"

// Writes output rows j0 to j1 - 1 of walk w, a range test and a sample for every pixel.
// Defined for T = double, float and int32_t.
template <class T>
void perPixelRows(const Walk<T> &w, int j0, int j1);
