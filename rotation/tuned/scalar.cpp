// The portable band kernels: the plain algorithms' own loops, over a band of rows. The block
// algorithms walk their blocks' rows in output order, so that a band may start at any row.
#include "rotation/block_rows.h"
#include "rotation/block_tables.h"
#include "rotation/per_pixel.h"
#include "rotation/span_table_rows.h"
#include "rotation/tuned/band_kernels.h"

namespace {

template <class T>
void perPixelBand(const StepBands &step, int j0, int j1)
{
    perPixelRows(walkAt<T>(step.theta), j0, j1);
}

template <class Copy, class T>
void spanBand(const StepBands &step, int j0, int j1)
{
    spanRows<Copy>(walkAt<T>(step.theta), step.left, step.right, j0, j1);
}

template <bool Unrolled>
void blockBand(const StepBands &step, int j0, int j1)
{
    const int *blocks = rotTable1[step.degrees], *disp = rotTable2[step.degrees];
    const Pixel *ext = basePixelsExt;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++, out += kSide) {
        const int *row = blocks + (j >> 5) * 32, *d = disp + (j & 31) * 32;
        for (int b = 0; b < 32; b++) blockRow<Unrolled>(out + b * 32, ext + row[b], d);
    }
}

const BandKernel kPortableKernels[kAlgoCount] = {
    blockBand<false>,                              // 0  DC block
    perPixelBand<double>,                          // 1  simple
    spanBand<PlainCopy<ByIndex>, double>,          // 2  boundary
    perPixelBand<float>,                           // 3  simple(float)
    spanBand<PlainCopy<ByIndex>, float>,           // 4  boundary(float)
    perPixelBand<int32_t>,                         // 5  simple(int)
    spanBand<PlainCopy<ByIndex>, int32_t>,         // 6  boundary(int)
    spanBand<PlainCopy<ByOffset>, int32_t>,        // 7  boundary(int, pre)
    spanBand<UnrolledCopy<ByIndex>, int32_t>,      // 8  boundary(int, unroll)
    spanBand<UnrolledCopy<ByOffset>, int32_t>,     // 9  boundary(int, pre, unroll)
    blockBand<true>,                               // 10 DC block unroll
};

}  // namespace

const KernelSet kPortableSet = {"portable", "none", [] { return true; }, kPortableKernels, limitBand, "scalar loads"};
