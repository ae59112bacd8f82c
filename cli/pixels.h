// Comparing whole pictures: a digest to keep instead of a copy, and where two first differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/buffers.h"

// A 64-bit digest of n pixels: two pictures that differ anywhere share it with odds of 2^-64.
// Four chains of multiplications side by side, so that it reads at the speed of memory.
uint64_t pixelDigest(const Pixel *pixels, size_t n);

// The first k in [begin, end) where got[k] differs from want(k), or -1 when none does.
template <class Want>
int firstDifference(const Pixel *got, int begin, int end, const Want &want)
{
    for (int k = begin; k < end; k++)
        if (got[k] != want(k)) return k;
    return -1;
}
