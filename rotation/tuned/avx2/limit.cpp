// The limit in AVX2: eight positions a register, read by eight scalar loads assembled in one
// register, which on Zen 2 ran the limit 1.5-2x faster than vpgatherdd (as the span kernels found).
#include "rotation/tuned/limit.h"

#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/band_kernels.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {

ROTBENCH_AVX2 void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j++) {
        std::int32_t p, q;
        limitRowStart(w, j, p, q);
        Lanes l = lanes(p, q, w.dp, w.dq);
        for (int i = 0; i < kSide; i += 8, out += 8, advance(l)) {
            const __m256i row = _mm256_srai_epi32(l.p, 16), col = _mm256_srai_epi32(l.q, 16);
            const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 10), _mm256_slli_epi32(row, 9)), col);
            alignas(32) unsigned index[8];   // row * 1536 + column
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), at);
            asm("" : "+m"(index));   // read back by the loads themselves: cheaper than eight lane extracts
            store8(out, load8(src, index));
        }
    }
}

}  // namespace avx2
