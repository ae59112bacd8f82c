// simple(int) in bands, sixteen columns a register. Fixed-point positions are exact integers, so
// column k's position formed as start + k * step in a lane equals the one reached by k additions.
// Each lane is tested by mask (a coordinate in 0..0x3FFFFF is below 0x400000 as an unsigned
// number, a negative one is not), and one masked gather reads the lanes inside: the lanes outside
// read nothing and give 0. (The span algorithms keep their AVX2 kernels: sixteen-lane forms, by
// gather or by sixteen scalar loads, measured no faster on Zen 4: see band_kernels.h.)
#include "rotation/geometry.h"
#include "rotation/tuned/avx512/avx512.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {
namespace {

ROTBENCH_AVX512 void perPixelBand(const StepBands &step, int j0, int j1)
{
    const Walk<int32_t> w = fixedWalk(step.theta);
    const Pixel *src = w.src;
    const int32_t dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    const __m512i limit = _mm512_set1_epi32(0x400000), zero = _mm512_setzero_si512();
    int32_t rowP, rowQ;
    Pixel *out = startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq) {
        Lanes l = lanes(rowP, rowQ, dp, dq);
        for (int i = 0; i < kSide; i += 16, out += 16, advance(l)) {
            const __mmask16 in = _mm512_cmplt_epu32_mask(l.p, limit) & _mm512_cmplt_epu32_mask(l.q, limit);
            const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(_mm512_srai_epi32(l.p, 12), 10),
                                                   _mm512_srai_epi32(l.q, 12));
            store16(out, in ? _mm512_mask_i32gather_epi32(zero, in, index, src, 4) : zero);
        }
    }
}

}  // namespace

void simpleIntBand(const StepBands &step, int j0, int j1) { perPixelBand(step, j0, j1); }

}  // namespace avx512
