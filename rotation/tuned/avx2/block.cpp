// DC block and DC block unroll in bands: every sample is still basePixelsExt[block offset +
// in-block offset], eight of them a gather with the in-block offsets loaded eight at a time.
// The tables keep every read inside the zero border, so no lane is masked.
#include "rotation/tuned/avx2/block_and_float.h"

#if defined(__x86_64__)
#include <algorithm>

#include "image/buffers.h"
#include "rotation/block_tables.h"
#include "rotation/vector_paths.h"

namespace avx2 {
namespace {

ROTBENCH_AVX2 inline void copy8(Pixel *out, const int *base, const int *disp)
{
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(disp));
    store8(out, _mm256_i32gather_epi32(base, d, 4));
}

// Rows [j0, j1) cut through block rows, so a band may start or end inside a block; each block's
// rows are still written in order, its blocks from left to right.
template <bool Unrolled>
ROTBENCH_AVX2 void blockBand(const StepBands &step, int j0, int j1)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const int *blocks = rotTable1[step.degrees], *disp = rotTable2[step.degrees];
    const Pixel *ext = basePixelsExt;
    Pixel *out = rotatedPixels;
    for (int i = j0 / 32; i * 32 < j1; i++) {
        const int k0 = std::max(j0 - i * 32, 0), k1 = std::min(j1 - i * 32, 32);
        for (int j = 0; j < 32; j++) {
            const int *base = reinterpret_cast<const int *>(ext + blocks[i * 32 + j]);
            Pixel *o = out + (i * 32 + k0) * kSide + j * 32;
            for (int k = k0; k < k1; k++, o += kSide) {
                const int *d = disp + k * 32;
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
#endif
