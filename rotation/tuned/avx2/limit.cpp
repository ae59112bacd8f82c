// The limit in AVX2: eight positions a register, read by eight scalar loads assembled in one
// register, which on Zen 2 ran the limit 1.5-2x faster than vpgatherdd (as the span kernels found);
// in whole rows or, a few degrees off an axis, in tiles, as the fixed-point kernels visit theirs.
#include "rotation/tuned/limit.h"

#include <climits>

#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/band_kernels.h"
#include "rotation/tuned/avx2/pixel_loads.h"
#include "rotation/tuned/avx2/tiles.h"

namespace avx2 {

ROTBENCH_AVX2 void limitBand(const StepBands &step, int j0, int j1)
{
    const LimitWalk w = limitWalk(step.theta);
    const Pixel *src = w.src;
    const std::int32_t dp = w.dp, dq = w.dq;
    // Whole rows read only their run in the source; a tile's piece of a row reads all of it,
    // border and all: cut to the run, the angles in tiles ran slower (916 against 835 us a step at
    // 1 degree).
    const bool tiles = inTiles(dp, 1 << 16);
    const auto start = [&](int j, std::int32_t &p, std::int32_t &q) { limitRowStart(w, j, p, q); };
    const auto request = [&](std::int32_t p, std::int32_t q, int c) ROTBENCH_AVX2 {
        request8<16, kExtSide>(src, p + c * dp, q + c * dq, 8 * dp, 8 * dq, INT_MAX);
    };
    const auto piece = [&](Pixel *out, int, int c0, int c1, std::int32_t p, std::int32_t q) ROTBENCH_AVX2 {
        int begin = c0, end = c1;
        if (!tiles) limitSpan(w, p, q, c0, c1, begin, end);
        out = zeros(out, begin - c0);
        Lanes l = lanes(p + begin * dp, q + begin * dq, dp, dq);
        int i = begin;
        for (; i + 8 <= end; i += 8, out += 8, advance(l)) {
            const __m256i row = _mm256_srai_epi32(l.p, 16), col = _mm256_srai_epi32(l.q, 16);
            const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 10), _mm256_slli_epi32(row, 9)), col);
            alignas(32) std::uint32_t index[8];   // row * 1536 + column
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), at);
            asm("" : "+m"(index));   // read back by the loads themselves: cheaper than eight lane extracts
            store8(out, load8Paired(src, index));
        }
        // The last few in the source one by one: a whole register would read past the run.
        for (std::int32_t pi = p + i * dp, qi = q + i * dq; i < end; i++, pi += dp, qi += dq)
            *out++ = src[(pi >> 16) * kExtSide + (qi >> 16)];
        zeros(out, c1 - end);
    };
    visitBand(tiles, j0, j1, start, request, piece);
}

}  // namespace avx2
