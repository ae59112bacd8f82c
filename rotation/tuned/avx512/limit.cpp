// The limit by AVX-512 gathers: sixteen positions a register, sixteen reads in one instruction.
#include "rotation/tuned/limit.h"

#include "rotation/tuned/avx512/avx512.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {

ROTBENCH_AVX512 void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++) {
        std::int32_t p, q;
        limitRowStart(w, j, p, q);
        Lanes l = lanes(p, q, w.dp, w.dq);
        for (int i = 0; i < kSide; i += 16, out += 16, advance(l)) {
            const __m512i row = _mm512_srai_epi32(l.p, 16), col = _mm512_srai_epi32(l.q, 16);
            const __m512i at = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(row, 10), _mm512_slli_epi32(row, 9)), col);
            store16(out, _mm512_i32gather_epi32(at, src, 4));   // row * 1536 + column
        }
    }
}

}  // namespace avx512
