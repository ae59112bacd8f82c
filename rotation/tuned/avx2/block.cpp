// DC block and DC block unroll in bands: every sample is still the padded source at block offset +
// in-block offset, eight of them assembled in one register and stored together. The tables keep
// every read inside the zero border, so there is no range test.
#include "rotation/tuned/avx2/band_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/buffers.h"
#include "rotation/block_tables.h"
#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

// An in-block offset plus this is never negative: r and c lie in -22..22.
constexpr int kBias = 22 * kExtSide + 22;

// out[0..7] = base[disp[0..7]], the offsets unsigned so that they can be read in pairs.
ROTBENCH_AVX2 inline void copy8(Pixel *out, const Pixel *base, const std::uint32_t *disp)
{
    store8(out, load8Paired(base, disp));
}

// A block's samples lie within 22 rows and columns of its reference element. The block below
// reads rows that the current block row has not touched, so its neighbourhood is requested a
// block row ahead; without it the loads wait on the outer caches (measured: 1.5x slower).
ROTBENCH_AVX2 inline void prefetchBlock(const Pixel *base)
{
    for (int r = -22; r <= 22; r++) {
        const char *row = reinterpret_cast<const char *>(base + r * kExtSide);
        _mm_prefetch(row - 22 * 4, _MM_HINT_T0);
        _mm_prefetch(row, _MM_HINT_T0);
        _mm_prefetch(row + 22 * 4, _MM_HINT_T0);
    }
}

// Offset r * 1536 + c of the padded source as c * 1536 + r, the same pixel in its transpose. A
// block offset has c in 0..1535; an in-block offset has r and c in -22..22, so r is the nearest
// multiple of 1536 (the bias keeps the division's operand positive).
inline int transposedOffset(int e, bool inBlock)
{
    const int r = inBlock ? (e + kExtSide / 2 + 64 * kExtSide) / kExtSide - 64 : e / kExtSide;
    return (e - r * kExtSide) * kExtSide + r;
}

// Rows [j0, j1) cut through block rows, so a band may start or end inside a block; each block's
// rows are still written in order, its blocks from left to right. Where the turn brings an output
// row nearer the source's columns than its rows, a block row of the padded source would hold its
// 32 output rows on 32 source rows each, more lines and pages than the first-level cache and TLB
// keep (measured 1.3-1.9 ns a pixel against 0.65 at 0 degrees); its transpose holds each on one or
// two, read through the tables' offsets transposed.
template <bool Unrolled>
ROTBENCH_AVX2 void blockBand(const StepBands &step, int j0, int j1)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const int *blocks = rotTable1[step.degrees], *const disp = rotTable2[step.degrees];
    const bool transposed = std::fabs(std::sin(step.theta)) > std::fabs(std::cos(step.theta));
    const Pixel *src = transposed ? basePixelsExtR : basePixelsExt;
    // The in-block offsets of the rows this band writes, transposed where the reads are, biased.
    alignas(32) std::uint32_t offsets[1024];
    const bool oneBlockRow = j0 / 32 == (j1 - 1) / 32;
    const int n0 = oneBlockRow ? (j0 % 32) * 32 : 0, n1 = oneBlockRow ? ((j1 - 1) % 32 + 1) * 32 : 1024;
    for (int n = n0; n < n1; n++)
        offsets[n] = std::uint32_t((transposed ? transposedOffset(disp[n], true) : disp[n]) + kBias);
    const auto blockAt = [&](int n) { return src + (transposed ? transposedOffset(blocks[n], false) : blocks[n]); };
    Pixel *out = rotatedPixels;
    for (int i = j0 / 32; i * 32 < j1; i++) {
        const int k0 = std::max(j0 - i * 32, 0), k1 = std::min(j1 - i * 32, 32);
        const bool below = (i + 1) * 32 < j1;
        for (int j = 0; j < 32; j++) {
            const Pixel *base = blockAt(i * 32 + j) - kBias;   // still inside: its row is at least 65
            if (below) prefetchBlock(blockAt((i + 1) * 32 + j));
            Pixel *o = out + (i * 32 + k0) * kSide + j * 32;
            for (int k = k0; k < k1; k++, o += kSide) {
                const std::uint32_t *d = offsets + k * 32;
                if (Unrolled) {
                    copy8(o, base, d);
                    copy8(o + 8, base, d + 8);
                    copy8(o + 16, base, d + 16);
                    copy8(o + 24, base, d + 24);
                } else {
                    for (int l = 0; l < 32; l += 8) copy8(o + l, base, d + l);
                }
            }
        }
    }
}

}  // namespace

void dcBlockBand(const StepBands &step, int j0, int j1) { blockBand<false>(step, j0, j1); }
void dcBlockUnrollBand(const StepBands &step, int j0, int j1) { blockBand<true>(step, j0, j1); }

}  // namespace avx2
