// simple and simple(float) in bands: eight rows in the lanes, a range test per lane (a lane out of
// range loads pixel 0 in place of its own and gives 0), eight columns per tile.
#include "rotation/tuned/avx2/band_kernels.h"

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    for (FloatBand<T> b(step.theta, j0, j1); b.more(); b.advance()) {
        const Pixel *src = b.w.src;
        Pixel *out = b.out;
        const int rows = b.rows();
        Rows8<T> p, q;
        b.starts.next8(p, q);
        for (int i = 0; i < kSide; i += 8) {
            b.ahead.prefetch(src, p, q);
            __m256i tile[8];
            for (int k = 0; k < 8; k++, p.add(b.dp), q.add(b.dq)) {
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
