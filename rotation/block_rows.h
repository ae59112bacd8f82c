// One row of 32 samples of a block: out[l] = base[disp[l]].
#pragma once

#include <utility>

#include "image/buffers.h"

template <int... L>
inline void copyRow32(Pixel *out, const Pixel *base, const int *disp, std::integer_sequence<int, L...>)
{
    ((out[L] = base[disp[L]]), ...);   // 32 copies of one step, no loop test
}

// Unrolled: the 32 copies written out; else a loop over the in-block column.
template <bool Unrolled>
inline void blockRow(Pixel *out, const Pixel *base, const int *disp)
{
    if (Unrolled)
        copyRow32(out, base, disp, std::make_integer_sequence<int, 32>());
    else
        for (int l = 0; l < 32; l++) out[l] = base[disp[l]];
}
