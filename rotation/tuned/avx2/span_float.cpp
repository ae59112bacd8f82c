// boundary and boundary(float) in bands, from the bounds the step's span search found: each row
// gets L zeros, the samples of columns L to R - 1 with no range test, and zeros from column R on
// (column R, the last in-range column, is 0 by design). The rows go four at a time in the lanes,
// each starting at its own column L, formed directly and then stepped as the plain row write does;
// a lane past the end of its row's span goes on stepping, and its index is never read. Eight rows
// at a time, as the per-pixel kernels take them, took 1.23x (double) and 1.14x (float) the time
// over a sweep; their arithmetic was not what cost (with none at all, eight rows ran only 1.06x
// faster). The per-pixel kernels ran slower four rows at a time.
#include "rotation/tuned/avx2/band_kernels.h"

#include <algorithm>

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void spanBand(const StepBands &step, int j0, int j1)
{
    const int *left = step.left, *right = step.right;
    FloatBand<T> b(step.theta, j0, j1, false);
    const Rows4<T> dp = Rows4<T>::splat(b.w.dp), dq = Rows4<T>::splat(b.w.dq);
    for (; b.more(); b.advance()) {
        const Pixel *src = b.src;
        Pixel *out = b.out;
        const int j = b.j, rows = b.rows();
        alignas(32) int first[8] = {}, count[8] = {};   // a row's span start and its sample count
        for (int r = 0; r < rows; r++) {
            const int L = left[j + r], R = right[j + r];
            Pixel *o = out + r * kSide;
            std::fill(o, o + L, Pixel(0));
            std::fill(o + R, o + kSide, Pixel(0));
            first[r] = L;
            count[r] = std::max(R - L, 0);
        }
        const __m256i firstV = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
        Rows8<T> p8, q8;
        b.starts.next8(p8, q8);
        p8 = Rows8<T>::at(p8, firstV, b.w.dp), q8 = Rows8<T>::at(q8, firstV, b.w.dq);
        for (int r0 = 0; r0 < rows; r0 += 4) {
            Rows4<T> p = p8.half(r0 / 4), q = q8.half(r0 / 4);
            const int n4 = std::min(4, rows - r0);
            const int most = *std::max_element(count + r0, count + r0 + n4);
            // The lanes give eight columns of the four rows' indices; each row then reads its own
            // samples down its column of them, stopping at its column R - 1.
            for (int t = 0; t < most; t += 8) {
                alignas(16) unsigned idx[8][4];   // [column][row]; a live index is never negative
                for (int k = 0; k < 8; k++, p.add(dp), q.add(dq)) {
                    const __m128i index = _mm_add_epi32(_mm_slli_epi32(p.truncated(), 10), q.truncated());
                    if (k == 0) b.ahead.prefetch(src, index);
                    _mm_store_si128(reinterpret_cast<__m128i *>(idx[k]), index);
                }
                for (int r = 0; r < n4; r++) {
                    const int n = std::min(count[r0 + r] - t, 8);
                    Pixel *o = out + (r0 + r) * kSide + first[r0 + r] + t;
                    if (n == 8)   // the common case: a row's eight samples read down the column of idx
                        store8(o, load8<4>(src, &idx[0][r]));
                    else
                        for (int k = 0; k < n; k++) o[k] = src[idx[k][r]];
                }
            }
        }
    }
}

}  // namespace

void boundaryBand(const StepBands &step, int j0, int j1) { spanBand<double>(step, j0, j1); }
void boundaryFloatBand(const StepBands &step, int j0, int j1) { spanBand<float>(step, j0, j1); }

}  // namespace avx2
