// boundary in bands, from the bounds the step's span search found: each row gets L zeros, the
// samples of columns L to R - 1 with no range test, and zeros from column R on (column R, the last
// in-range column, is 0 by design). Eight rows share the eight double lanes of one register, each
// starting at its own column L, formed directly and then stepped as the plain row write does; a
// lane past the end of its row's span goes on stepping, and its index is never read.
#include <algorithm>

#include "rotation/geometry.h"
#include "rotation/tuned/avx512/avx512.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {
namespace {

// Pixel indices (p << 10) + q of the eight rows' positions truncated toward zero.
ROTBENCH_AVX512 inline __m256i indices(__m512d p, __m512d q)
{
    return _mm256_add_epi32(_mm256_slli_epi32(_mm512_cvttpd_epi32(p), 10), _mm512_cvttpd_epi32(q));
}

ROTBENCH_AVX512 void spanBand(const StepBands &step, int j0, int j1)
{
    const Walk<double> w = floatWalk<double>(step.theta);
    const Pixel *src = w.src;
    const int *left = step.left, *right = step.right;
    const __m512d dp = _mm512_set1_pd(w.dp), dq = _mm512_set1_pd(w.dq);
    // What every row reads 64 columns on, requested now (see simple.cpp).
    const __m512d aheadP = _mm512_set1_pd(w.dp * 64), aheadQ = _mm512_set1_pd(w.dq * 64);
    double rowP, rowQ;
    startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j += 8) {
        const int rows = std::min(8, j1 - j);
        Pixel *out = rotatedPixels + j * kSide;
        alignas(64) double ps[8], qs[8];   // rows past the band are harmless values never stored
        alignas(32) int first[8] = {}, count[8] = {};   // a row's span start and its sample count
        int most = 0;
        for (int r = 0; r < 8; r++, rowP += w.rp, rowQ += w.rq) ps[r] = rowP, qs[r] = rowQ;
        for (int r = 0; r < rows; r++) {
            const int L = left[j + r], R = right[j + r];
            Pixel *o = out + r * kSide;
            zeros(o, L);
            zeros(o + R, kSide - R);
            first[r] = L;
            count[r] = std::max(R - L, 0);
            most = std::max(most, count[r]);
        }
        // Column L of each row formed directly: row start + L * step, each rounded to double.
        const __m512d firstV = _mm512_cvtepi32_pd(_mm256_load_si256(reinterpret_cast<const __m256i *>(first)));
        __m512d p = _mm512_add_pd(_mm512_load_pd(ps), _mm512_mul_pd(firstV, dp));
        __m512d q = _mm512_add_pd(_mm512_load_pd(qs), _mm512_mul_pd(firstV, dq));
        for (int t = 0; t < most; t += 8) {
            alignas(32) unsigned idx[8][8];   // [column][row]; a live index is never negative
            _mm256_store_si256(reinterpret_cast<__m256i *>(idx[0]),
                               indices(_mm512_add_pd(p, aheadP), _mm512_add_pd(q, aheadQ)));
            asm("" : "+m"(idx));   // read back by scalar loads: cheaper than lane extracts
            for (int r = 0; r < 8; r++) _mm_prefetch(reinterpret_cast<const char *>(src + idx[0][r]), _MM_HINT_T0);
            for (int k = 0; k < 8; k++, p = _mm512_add_pd(p, dp), q = _mm512_add_pd(q, dq))
                _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]), indices(p, q));
            for (int r = 0; r < rows; r++) {
                const int n = std::min(count[r] - t, 8);
                Pixel *o = out + r * kSide + first[r] + t;
                if (n == 8)   // the common case, with a count the compiler can see
                    for (int k = 0; k < 8; k++) o[k] = src[idx[k][r]];
                else
                    for (int k = 0; k < n; k++) o[k] = src[idx[k][r]];
            }
        }
    }
}

}  // namespace

void boundaryBand(const StepBands &step, int j0, int j1) { spanBand(step, j0, j1); }

}  // namespace avx512
