// DC block and DC block unroll: every sample is basePixelsExt[block offset + in-block offset].
// The tables keep every read inside the padded source's zero border, so there is no range test
// and no fill: a sample outside the source reads 0. Both must give identical output.
#include "rotation/algorithms.h"
#include "rotation/block_rows.h"
#include "rotation/block_tables.h"

namespace {

template <bool Unrolled>
void blockRotate(int a)
{
    const int *blocks = rotTable1[a], *disp = rotTable2[a];
    const Pixel *ext = basePixelsExt;
    Pixel *out = rotatedPixels;
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++) {
            const Pixel *base = ext + blocks[i * 32 + j];
            Pixel *o = out + (i * 32) * kSide + j * 32;
            for (int k = 0; k < 32; k++, o += kSide) blockRow<Unrolled>(o, base, disp + k * 32);
        }
}

}  // namespace

void rotate0(int a) { blockRotate<false>(a); }
void rotateX(int a) { blockRotate<true>(a); }
