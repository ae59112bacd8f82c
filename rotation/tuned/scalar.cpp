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

constexpr std::array<BandKernel, kAlgoCount> kPortableKernels = kernelTable({
    {0, blockBand<false>},                           // DC block
    {1, perPixelBand<double>},                       // simple
    {2, spanBand<PlainCopy<ByIndex>, double>},       // boundary
    {3, perPixelBand<float>},                        // simple(float)
    {4, spanBand<PlainCopy<ByIndex>, float>},        // boundary(float)
    {5, perPixelBand<int32_t>},                      // simple(int)
    {6, spanBand<PlainCopy<ByIndex>, int32_t>},      // boundary(int)
    {7, spanBand<PlainCopy<ByOffset>, int32_t>},     // boundary(int, pre)
    {8, spanBand<UnrolledCopy<ByIndex>, int32_t>},   // boundary(int, unroll)
    {9, spanBand<UnrolledCopy<ByOffset>, int32_t>},  // boundary(int, pre, unroll)
    {10, blockBand<true>},                           // DC block unroll
});

}  // namespace

const KernelSet kPortableSet = {"portable", "none", [] { return true; }, kPortableKernels.data(), limitBand,
                                "scalar loads"};
