// simple and simple(float) in bands: eight rows in the lanes, a range test per lane (a lane out of
// range loads pixel 0 in place of its own and gives 0), eight columns per tile.
#include "rotation/tuned/avx2/band_kernels.h"

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

// The eight columns from (p, q) on of a group's rows, stepped past them, row r to to + r * pitch.
template <class T>
ROTBENCH_AVX2 inline void tile(const Pixel *src, Rows8<T> &p, Rows8<T> &q, const FloatBand<T> &b, int rows, Pixel *to,
                               int pitch)
{
    alignas(32) unsigned idx[8][8];   // [column][row]; unsigned: a live index is never negative
    __m256i live[8], any = _mm256_setzero_si256(), all = _mm256_set1_epi32(-1);
    for (int k = 0; k < 8; k++, p.add(b.dp), q.add(b.dq)) {
        const __m256i pi = p.truncated(), qi = q.truncated();
        if (k == 0) b.ahead.prefetch(src, _mm256_add_epi32(_mm256_slli_epi32(pi, 10), qi));
        live[k] = inSource(pi, qi);
        any = _mm256_or_si256(any, live[k]);
        all = _mm256_and_si256(all, live[k]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]), liveIndex(pi, qi, live[k]));
    }
    // A tile wholly outside the source, as in the corners, reads nothing.
    if (_mm256_testz_si256(any, any)) {
        for (int r = 0; r < rows; r++) store8(to + r * pitch, _mm256_setzero_si256());
        return;
    }
    asm("" : "+m"(idx));   // read back by the loads themselves: cheaper than lane extracts
    // A tile wholly inside, as most are: each row's eight samples read down the column of idx,
    // already in the order of the row, with nothing to mask or turn.
    if (_mm256_testc_si256(all, _mm256_set1_epi32(-1))) {
        int r = 0;
        for (; r + 1 < rows; r += 2) {
            __m256i first, second;
            load8x2(src, &idx[0][r], first, second);
            store8(to + r * pitch, first), store8(to + (r + 1) * pitch, second);
        }
        if (r < rows) store8(to + r * pitch, load8<8>(src, &idx[0][r]));
        return;
    }
    __m256i turned[8];
    for (int k = 0; k < 8; k++) turned[k] = _mm256_and_si256(load8(src, idx[k]), live[k]);
    transpose8(turned);
    for (int r = 0; r < rows; r++) store8(to + r * pitch, turned[r]);
}

template <class T>
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    FloatBand<T> b(step.theta, j0, j1);
    const bool inStage = staged(b.w);
    Stage stage;
    constexpr int pitch = sizeof stage.rows[0] / sizeof(Pixel);
    for (; b.more(); b.advance()) {
        const Pixel *src = b.w.src;
        Pixel *out = b.out;
        const int rows = b.rows();
        Rows8<T> p, q;
        b.starts.next8(p, q);
        for (int i = 0; i < kSide; i += 8) {
            if (!inStage) {
                tile(src, p, q, b, rows, out + i, kSide);
                continue;
            }
            tile(src, p, q, b, rows, &stage.rows[0][i % kStageSide], pitch);
            if (i % kStageSide == kStageSide - 8)
                for (int r = 0; r < rows; r++) unstage(out + r * kSide + i + 8 - kStageSide, stage.rows[r], kStageSide);
        }
    }
}

}  // namespace

void simpleBand(const StepBands &step, int j0, int j1) { perPixelBand<double>(step, j0, j1); }
void simpleFloatBand(const StepBands &step, int j0, int j1) { perPixelBand<float>(step, j0, j1); }

}  // namespace avx2
