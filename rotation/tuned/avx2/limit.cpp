// The limit by AVX2 gathers: eight positions a register, eight reads in one instruction.
#include "rotation/tuned/limit.h"

#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/band_kernels.h"

namespace avx2 {

ROTBENCH_AVX2 void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const int *ext = reinterpret_cast<const int *>(basePixelsExt);
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++) {
        std::int32_t x, y;
        limitRowStart(w, j, x, y);
        Lanes l = lanes(x, y, w.dx, w.dy);
        for (int i = 0; i < kSide; i += 8, out += 8, advance(l)) {
            const __m256i row = _mm256_srai_epi32(l.q, 16), col = _mm256_srai_epi32(l.p, 16);
            const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 10), _mm256_slli_epi32(row, 9)), col);
            store8(out, _mm256_i32gather_epi32(ext, at, 4));   // row * 1536 + column
        }
    }
}

}  // namespace avx2
