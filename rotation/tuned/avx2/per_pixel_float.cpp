// simple and simple(float) in bands: eight rows in the lanes, eight columns a tile, every position
// read from the zero-padded copy of the source the walk indexes, with no range test. A turn's
// positions lie at most 212 pixels outside the source (the output's corners, 511.5 sqrt(2) from its
// middle), inside the copy's 256-pixel border, and a truncated coordinate is in range exactly when
// it lands in the copy's middle: a lane out of range reads a 0 of the border, the 0 the test would
// write. Without the test and its masks the steps took 0.85x (double) and 0.80x (float) the time
// over a sweep, near the axes too, where the tested form had to gather its rows' output first.
#include "rotation/tuned/avx2/band_kernels.h"

#include "rotation/tuned/avx2/float_rows.h"
#include "rotation/tuned/avx2/pixel_loads.h"

namespace avx2 {
namespace {

// Rows [0, rows) of a tile, row r to out + r * kSide, each row's eight samples read down its
// column of idx, already in the order of the row.
ROTBENCH_AVX2 inline void samples(const Pixel *src, const int (&idx)[8][8], int rows, Pixel *out)
{
    int r = 0;
#pragma GCC unroll 4
    for (; r + 1 < rows; r += 2) {
        __m256i first, second;
        load8x2(src, &idx[0][r], first, second);
        store8(out + r * kSide, first), store8(out + (r + 1) * kSide, second);
    }
    if (r < rows) store8(out + r * kSide, load8<8>(src, &idx[0][r]));
}

// The eight columns from (p, q) on of a group's rows, stepped past them, row r to out + r * kSide.
template <class T>
ROTBENCH_AVX2 inline void tile(const FloatBand<T> &b, Rows8<T> &p, Rows8<T> &q, int rows, Pixel *out)
{
    alignas(32) int idx[8][8];   // [column][row]: row * 1536 + column from the source's pixel (0, 0)
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++, p.add(b.dp), q.add(b.dq)) {
        const __m256i pi = p.truncated();
        const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(pi, 10), _mm256_slli_epi32(pi, 9)),
                                            q.truncated());
        if (k == 0) b.ahead.prefetch(b.src, at);
        _mm256_store_si256(reinterpret_cast<__m256i *>(idx[k]), at);
    }
    asm("" : "+m"(idx));   // read back by the loads themselves: cheaper than lane extracts
    // A whole group, as every band of a multiple of eight rows has, with its count a constant.
    if (rows == 8)
        samples(b.src, idx, 8, out);
    else
        samples(b.src, idx, rows, out);
}

template <class T>
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    FloatBand<T> b(step.theta, j0, j1, true);
    for (; b.more(); b.advance()) {
        const int rows = b.rows();
        Rows8<T> p, q;
        b.starts.next8(p, q);
        for (int i = 0; i < kSide; i += 8) tile(b, p, q, rows, b.out + i);
    }
}

}  // namespace

void simpleBand(const StepBands &step, int j0, int j1) { perPixelBand<double>(step, j0, j1); }
void simpleFloatBand(const StepBands &step, int j0, int j1) { perPixelBand<float>(step, j0, j1); }

}  // namespace avx2
