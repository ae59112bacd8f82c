// The limit by AVX-512 gathers: sixteen positions a register, sixteen reads in one instruction.
#include "rotation/tuned/limit.h"

#include "rotation/tuned/avx512/avx512.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {
namespace {

// Row * 1536 + column of each lane's position.
ROTBENCH_AVX512 inline __m512i padIndex(const Lanes &l)
{
    const __m512i row = _mm512_srai_epi32(l.p, 16), col = _mm512_srai_epi32(l.q, 16);
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(row, 10), _mm512_slli_epi32(row, 9)), col);
}

}  // namespace

ROTBENCH_AVX512 void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *src = w.src;
    const std::int32_t dp = w.dp, dq = w.dq;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++) {
        std::int32_t p, q;
        int begin, end;
        limitRowStart(w, j, p, q);
        limitSpan(w, p, q, 0, kSide, begin, end);
        out = zeros(out, begin);
        Lanes l = lanes(p + begin * dp, q + begin * dq, dp, dq);
        int i = begin;
        for (; i + 16 <= end; i += 16, out += 16, advance(l)) {
            store16(out, _mm512_i32gather_epi32(padIndex(l), src, 4));
        }
        // The last few in the source by a masked gather: its other lanes read nothing.
        const __mmask16 last = firstLanes(end - i);
        _mm512_mask_storeu_epi32(out, last, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), last, padIndex(l), src, 4));
        out = zeros(out + (end - i), kSide - end);
    }
}

}  // namespace avx512
