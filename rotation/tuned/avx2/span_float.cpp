// boundary and boundary(float) in bands, from the bounds the step's span search found: each row
// gets L zeros, the samples of columns L to R - 1 with no range test, and zeros from column R on
// (column R, the last in-range column, is 0 by design). Eight rows share the lanes, each starting
// at its own column L, formed directly and then stepped as the plain row write does; a lane past
// the end of its row's span goes on stepping, and its index is never read.
#include "rotation/tuned/avx2/block_and_float.h"

#if defined(__x86_64__)
#include <algorithm>

#include "rotation/tuned/avx2/float_rows.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void spanBand(const StepBands &step, int j0, int j1)
{
    const Walk<T> w = floatWalk<T>(step.theta);
    const Pixel *src = w.src;
    const int *left = step.left, *right = step.right;
    const Rows8<T> dp = Rows8<T>::splat(w.dp), dq = Rows8<T>::splat(w.dq);
    const Lookahead<T> ahead = Lookahead<T>::of(w);
    RowStarts<T> starts(w, j0);
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j += 8, out += 8 * kSide) {
        const int rows = std::min(8, j1 - j);
        alignas(32) int first[8] = {}, count[8] = {};   // a row's span start and its sample count
        int most = 0;
        for (int r = 0; r < rows; r++) {
            const int L = left[j + r], R = right[j + r];
            Pixel *o = out + r * kSide;
            std::fill(o, o + L, Pixel(0));
            std::fill(o + R, o + kSide, Pixel(0));
            first[r] = L;
            count[r] = std::max(R - L, 0);
            most = std::max(most, count[r]);
        }
        const __m256i firstV = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
        Rows8<T> p, q;
        starts.next8(p, q);
        p = Rows8<T>::at(p, firstV, w.dp), q = Rows8<T>::at(q, firstV, w.dq);
        // The lanes give eight columns of the eight rows' indices; each row then copies its own
        // samples, stopping at its column R - 1 (measured faster than turning a tile of samples).
        for (int t = 0; t < most; t += 8) {
            ahead.prefetch(src, p, q);
            alignas(32) unsigned idx[8][8];   // [column][row]; a live index is never negative
            for (int k = 0; k < 8; k++, p.add(dp), q.add(dq))
                _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]),
                                   _mm256_add_epi32(_mm256_slli_epi32(p.truncated(), 10), q.truncated()));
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

void boundaryBand(const StepBands &step, int j0, int j1) { spanBand<double>(step, j0, j1); }
void boundaryFloatBand(const StepBands &step, int j0, int j1) { spanBand<float>(step, j0, j1); }

}  // namespace avx2
#endif
