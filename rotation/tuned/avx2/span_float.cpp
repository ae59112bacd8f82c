// boundary and boundary(float) in bands, from the bounds the step's span search found: each row
// gets L zeros, the samples of columns L to R - 1 with no range test, and zeros from column R on
// (column R, the last in-range column, is 0 by design). The eight rows of a group walk side by
// side in the lanes over the columns from the first multiple of eight at or before the group's
// least L to its greatest R, in the per-pixel kernels' tiles: a lane holds a harmless position
// until its own column L, where it takes that column's position formed directly, as the plain row
// write does, and from there is stepped as the plain loop steps; the columns of each row outside
// its span then get their zeros. Each row walked alone from its own L, four rows at a time, took
// 1.13x (double) and 1.35x (float) the time over a sweep.
#include "rotation/tuned/avx2/band_kernels.h"

#include <algorithm>

#include "rotation/tuned/avx2/float_rows.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void spanBand(const StepBands &step, int j0, int j1)
{
    const int *left = step.left, *right = step.right;
    FloatBand<T> b(step.theta, j0, j1);
    for (; b.more(); b.advance()) {
        Pixel *out = b.out;
        const int j = b.j, rows = b.rows();
        alignas(32) int first[8];   // a row's L, or -1 for a row with no span (or none in the band)
        int begin = kSide, end = 0, lastFirst = -1;
        for (int r = 0; r < 8; r++) {
            const bool some = r < rows && right[j + r] > left[j + r];
            first[r] = some ? left[j + r] : -1;
            if (some)
                begin = std::min(begin, left[j + r]), end = std::max(end, right[j + r]),
                lastFirst = std::max(lastFirst, left[j + r]);
        }
        Rows8<T> rowP, rowQ;
        b.starts.next8(rowP, rowQ);
        if (begin < end) {
            const __m256i firstV = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
            const Rows8<T> p0 = Rows8<T>::at(rowP, firstV, b.w.dp), q0 = Rows8<T>::at(rowQ, firstV, b.w.dq);
            int c = begin / 8 * 8;
            // Before a lane's L: the position of its own column, so in the padded copy.
            Rows8<T> p = Rows8<T>::at(rowP, _mm256_set1_epi32(c), b.w.dp), q = Rows8<T>::at(rowQ, _mm256_set1_epi32(c), b.w.dq);
            for (; c <= lastFirst; c += 8)
                tile(b, p, q, rows, out + c, [&, c](int k, Rows8<T> &pk, Rows8<T> &qk) ROTBENCH_AVX2 {
                    const __m256i here = _mm256_cmpeq_epi32(firstV, _mm256_set1_epi32(c + k));
                    pk.restart(p0, here), qk.restart(q0, here);
                });
            for (; c < end; c += 8) tile(b, p, q, rows, out + c, NoRestart{});
        }
        for (int r = 0; r < rows; r++) {
            const int L = left[j + r], R = std::max(right[j + r], L);
            Pixel *o = out + r * kSide;
            std::fill(o, o + L, Pixel(0));
            std::fill(o + R, o + kSide, Pixel(0));
        }
    }
}

}  // namespace

void boundaryBand(const StepBands &step, int j0, int j1) { spanBand<double>(step, j0, j1); }
void boundaryFloatBand(const StepBands &step, int j0, int j1) { spanBand<float>(step, j0, j1); }

}  // namespace avx2
