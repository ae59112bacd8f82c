// simple and simple(float) in bands: eight rows in the lanes, a range test per lane (a masked
// gather reads nothing for a lane out of range and gives it 0), eight columns per tile.
#include "rotation/tuned/avx2/block_and_float.h"

#if defined(__x86_64__)
#include <algorithm>

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    const Walk<T> w = floatWalk<T>(step.theta);
    const Pixel *src = w.src;
    const Rows8<T> dp = Rows8<T>::splat(w.dp), dq = Rows8<T>::splat(w.dq);
    const Lookahead<T> ahead = Lookahead<T>::of(w);
    RowStarts<T> starts(w, j0);
    Pixel *out = rotatedPixels + j0 * kSide;
    for (int j = j0; j < j1; j += 8, out += 8 * kSide) {
        const int rows = std::min(8, j1 - j);
        Rows8<T> p, q;
        starts.next8(p, q);
        for (int i = 0; i < kSide; i += 8) {
            ahead.prefetch(src, p, q);
            __m256i tile[8];
            for (int k = 0; k < 8; k++, p.add(dp), q.add(dq)) {
                const __m256i pi = p.truncated(), qi = q.truncated();
                tile[k] = load8Live(src, pi, qi, inSource(pi, qi));
            }
            transpose8(tile);
            for (int r = 0; r < rows; r++) store8(out + r * kSide + i, tile[r]);
        }
    }
}

}  // namespace

void simpleBand(const StepBands &step, int j0, int j1) { perPixelBand<double>(step, j0, j1); }
void simpleFloatBand(const StepBands &step, int j0, int j1) { perPixelBand<float>(step, j0, j1); }

}  // namespace avx2
#endif
