// simple and simple(float) in bands: eight rows in the lanes, a range test per lane (a lane out of
// range loads pixel 0 in place of its own and gives 0), eight columns per tile.
#include "rotation/tuned/avx2/band_kernels.h"

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

// Eight rows of eight pixels, rows and columns exchanged: the lanes hold a column of the eight
// rows, the stores want a row of eight columns.
ROTBENCH_AVX2 inline void transpose8(__m256i r[8])
{
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k++) t[k] = _mm256_castsi256_ps(r[k]);
    for (int k = 0; k < 8; k += 2) {
        u[k] = _mm256_unpacklo_ps(t[k], t[k + 1]);
        u[k + 1] = _mm256_unpackhi_ps(t[k], t[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        t[k] = _mm256_shuffle_ps(u[k], u[k + 2], 0x44);
        t[k + 1] = _mm256_shuffle_ps(u[k], u[k + 2], 0xEE);
        t[k + 2] = _mm256_shuffle_ps(u[k + 1], u[k + 3], 0x44);
        t[k + 3] = _mm256_shuffle_ps(u[k + 1], u[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; k++) {
        r[k] = _mm256_castps_si256(_mm256_permute2f128_ps(t[k], t[k + 4], 0x20));
        r[k + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(t[k], t[k + 4], 0x31));
    }
}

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
