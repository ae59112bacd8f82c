// boundary and boundary(float) in bands, from the bounds the step's span search found: each row
// gets L zeros, the samples of columns L to R - 1 with no range test, and zeros from column R on
// (column R, the last in-range column, is 0 by design). Eight rows share the lanes, each starting
// at its own column L, formed directly and then stepped as the plain row write does; a lane past
// the end of its row's span goes on stepping, and its index is never read.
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
    FloatBand<T> b(step.theta, j0, j1);
    const bool inStage = staged(b.w);
    Stage stage;
    for (; b.more(); b.advance()) {
        const Pixel *src = b.w.src;
        Pixel *out = b.out;
        const int j = b.j, rows = b.rows();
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
        b.starts.next8(p, q);
        p = Rows8<T>::at(p, firstV, b.w.dp), q = Rows8<T>::at(q, firstV, b.w.dq);
        // The lanes give eight columns of the eight rows' indices; each row then reads its own
        // samples down its column of them, stopping at its column R - 1 (measured faster than
        // turning a tile of samples, and eight loads into one register and one store faster than
        // eight scalar copies).
        for (int t = 0; t < most; t += 8) {
            alignas(32) unsigned idx[8][8];   // [column][row]; a live index is never negative
            for (int k = 0; k < 8; k++, p.add(b.dp), q.add(b.dq)) {
                const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(p.truncated(), 10), q.truncated());
                if (k == 0) b.ahead.prefetch(src, index);
                _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]), index);
            }
            for (int r = 0; r < rows; r++) {
                const int n = std::min(count[r] - t, 8);
                Pixel *o = inStage ? &stage.rows[r][t % kStageSide] : out + r * kSide + first[r] + t;
                if (n == 8)   // the common case: a row's eight samples read down the column of idx
                    store8(o, load8<8>(src, &idx[0][r]));
                else
                    for (int k = 0; k < n; k++) o[k] = src[idx[k][r]];
            }
            if (inStage && (t % kStageSide == kStageSide - 8 || t + 8 >= most)) {
                const int t0 = t - t % kStageSide;
                for (int r = 0; r < rows; r++)
                    unstage(out + r * kSide + first[r] + t0, stage.rows[r], std::clamp(count[r] - t0, 0, kStageSide));
            }
        }
    }
}

}  // namespace

void boundaryBand(const StepBands &step, int j0, int j1) { spanBand<double>(step, j0, j1); }
void boundaryFloatBand(const StepBands &step, int j0, int j1) { spanBand<float>(step, j0, j1); }

}  // namespace avx2
