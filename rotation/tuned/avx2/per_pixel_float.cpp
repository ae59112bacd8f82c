// simple and simple(float) in bands: eight rows in the lanes, eight columns a tile, every position
// read from the zero-padded copy of the source with no range test (see FloatBand). Without the test
// and its masks the steps took 0.85x (double) and 0.80x (float) the time over a sweep, near the
// axes too, where the tested form had to gather its rows' output first.
#include "rotation/tuned/avx2/band_kernels.h"

#include "rotation/tuned/avx2/float_rows.h"

namespace avx2 {
namespace {

template <class T>
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    FloatBand<T> b(step.theta, j0, j1);
    for (; b.more(); b.advance()) {
        const int rows = b.rows();
        Rows8<T> p, q;
        b.starts.next8(p, q);
        for (int i = 0; i < kSide; i += 8) tile(b, p, q, rows, b.out + i, NoRestart{});
    }
}

}  // namespace

void simpleBand(const StepBands &step, int j0, int j1) { perPixelBand<double>(step, j0, j1); }
void simpleFloatBand(const StepBands &step, int j0, int j1) { perPixelBand<float>(step, j0, j1); }

}  // namespace avx2
