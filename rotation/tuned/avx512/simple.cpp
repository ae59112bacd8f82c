// simple in bands: eight rows in the eight double lanes of one register, each advanced by its own
// chain of additions, exactly the additions the plain loop makes for that row; a range test per
// lane by mask (a lane out of range loads pixel 0 in place of its own and gives 0); eight columns
// per tile, turned into rows for the stores.
#include <algorithm>

// First: it brings the intrinsics headers in (see there).
#include "rotation/tuned/avx512/avx512.h"

#include "rotation/geometry.h"
#include "rotation/tuned/avx2/pixel_loads.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {
namespace {

// The eight row positions truncated toward zero, as pixel indices (p << 10) + q, with the lanes
// whose coordinates both lie in 0..1023 (compared unsigned, so a negative one is outside).
struct Column {
    __m256i index;
    __mmask8 live;
};

ROTBENCH_AVX512 inline Column column(__m512d p, __m512d q)
{
    const __m256i pi = _mm512_cvttpd_epi32(p), qi = _mm512_cvttpd_epi32(q);
    const __m256i side = _mm256_set1_epi32(kSide);
    const __mmask8 live = _mm256_cmplt_epu32_mask(pi, side) & _mm256_cmplt_epu32_mask(qi, side);
    return {_mm256_maskz_add_epi32(live, _mm256_slli_epi32(pi, 10), qi), live};
}

ROTBENCH_AVX512 void perPixelBand(const StepBands &step, int j0, int j1)
{
    const Walk<double> w = floatWalk<double>(step.theta);
    const Pixel *src = w.src;
    const __m512d dp = _mm512_set1_pd(w.dp), dq = _mm512_set1_pd(w.dq);
    // What every row of a group reads 64 columns on, requested now: the walks cross the source
    // along lines the hardware prefetcher does not follow. Only an address: its rounding does not
    // matter, and a prefetch outside the source cannot fault.
    const __m512d aheadP = _mm512_set1_pd(w.dp * 64), aheadQ = _mm512_set1_pd(w.dq * 64);
    double rowP, rowQ;
    startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j += 8) {
        const int rows = std::min(8, j1 - j);
        alignas(64) double ps[8], qs[8];   // rows past the band are harmless values never stored
        for (int r = 0; r < 8; r++, rowP += w.rp, rowQ += w.rq) ps[r] = rowP, qs[r] = rowQ;
        __m512d p = _mm512_load_pd(ps), q = _mm512_load_pd(qs);
        Pixel *out = rotatedPixels + j * kSide;
        for (int i = 0; i < kSide; i += 8) {
            alignas(32) unsigned idx[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(idx),
                               column(_mm512_add_pd(p, aheadP), _mm512_add_pd(q, aheadQ)).index);
            asm("" : "+m"(idx));   // read back by scalar loads: cheaper than lane extracts
            for (int r = 0; r < 8; r++) _mm_prefetch(reinterpret_cast<const char *>(src + idx[r]), _MM_HINT_T0);
            __m256i tile[8];
            for (int k = 0; k < 8; k++, p = _mm512_add_pd(p, dp), q = _mm512_add_pd(q, dq)) {
                const Column c = column(p, q);
                _mm256_store_si256(reinterpret_cast<__m256i *>(idx), c.index);
                asm("" : "+m"(idx));
                tile[k] = _mm256_maskz_mov_epi32(c.live, avx2::load8(src, idx));
            }
            avx2::transpose8(tile);
            for (int r = 0; r < rows; r++) avx2::store8(out + r * kSide + i, tile[r]);
        }
    }
}

}  // namespace

void simpleBand(const StepBands &step, int j0, int j1) { perPixelBand(step, j0, j1); }

}  // namespace avx512
