// AVX2 kernels of the 12-bit fixed-point algorithms: simple(int) and the four span algorithms.
// Fixed-point positions are exact integers, so column k's position formed as start + k * step in a
// lane equals the one reached by k additions.
//
// They read the zero-padded copies of the source (basePixelsExt, or basePixelsExtR where the walk
// reads the transpose), whose rows lie 6 KiB apart, not the plain ones, whose rows lie 4 KiB apart:
// near the diagonals a row's successive reads then fell in the same few first- and second-level
// cache sets, and 40 to 50 degrees (and their turns by 90) ran 1.6 times slower than with 6 KiB.
// Positions index from the source's first pixel in the copy (paddedOrigin): those of a span lie
// inside the source, and every other position a turn reaches lies in the border.
#include <algorithm>

#include "rotation/geometry.h"
#include "rotation/tuned/avx2/avx2.h"
#include "rotation/tuned/avx2/band_kernels.h"
#include "rotation/tuned/avx2/pixel_loads.h"
#include "rotation/tuned/avx2/tiles.h"

namespace avx2 {
namespace {

// The first n lanes set, n in 0..8.
ROTBENCH_AVX2 inline __m256i firstLanes(int n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

static_assert(kExtSide == 1536, "rows of the padded copies: 1024 + 512 pixels");

// Pixel indices row * 1536 + column in the padded copies, from the origin; negative to its left
// and below it.
struct ByIndex {
    ROTBENCH_AVX2 static __m256i offsets(const Lanes &l)
    {
        const __m256i row = _mm256_srai_epi32(l.p, 12);
        return _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 10), _mm256_slli_epi32(row, 9)),
                                _mm256_srai_epi32(l.q, 12));
    }
};

// p with its fraction bits cleared is row p >> 12 times 4096: a quarter and an eighth of it make
// the row's 1536 pixels.
struct ByOffset {
    ROTBENCH_AVX2 static __m256i offsets(const Lanes &l)
    {
        const __m256i rows = _mm256_and_si256(l.p, _mm256_set1_epi32(~0xFFF));
        return _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(rows, 2), _mm256_srai_epi32(rows, 3)),
                                _mm256_srai_epi32(l.q, 12));
    }
};

// Eight samples by eight scalar loads assembled in one register: on Zen 3 that beats vpgatherdd
// (the span copies of 6 to 9 measured 10-40% faster). The indices are read two to a load: 6 to 9
// ran 7-12% faster on Zen 2 than with one load an index.
template <class Get>
ROTBENCH_AVX2 inline __m256i loadLanes(const Pixel *src, const Lanes &l)
{
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(index), Get::offsets(l));
    asm("" : "+m"(index));   // read back by the loads themselves: cheaper than eight lane extracts
    return load8Paired(src, index);
}

// The first n < 8 samples of l, by one masked gather and a masked store.
template <class Get>
ROTBENCH_AVX2 inline void gatherTail(Pixel *out, const Pixel *src, const Lanes &l, int n)
{
    const __m256i m = firstLanes(n);
    const __m256i v = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(src),
                                                  Get::offsets(l), m, 4);
    _mm256_maskstore_epi32(reinterpret_cast<int *>(out), m, v);
}

// Span samples, eight to a register: no lane inside a span needs a mask. Unrolled: the remainder
// first, then groups of sixteen as two registers with no test between them.
template <class Get, bool Unrolled>
ROTBENCH_AVX2 inline Pixel *copySpan(Pixel *out, const Pixel *src, int32_t p, int32_t q, int32_t dp, int32_t dq,
                                     int n)
{
    Lanes l = lanes(p, q, dp, dq);
    if (Unrolled) {
        if (n & 8) store8(out, loadLanes<Get>(src, l)), advance(l), out += 8;
        if (n & 7) {
            gatherTail<Get>(out, src, l, n & 7);
            out += n & 7;
            l = lanes(p + (n & 15) * dp, q + (n & 15) * dq, dp, dq);
        }
        for (n &= ~15; n > 0; n -= 16, out += 16) {
            store8(out, loadLanes<Get>(src, l));
            advance(l);
            store8(out + 8, loadLanes<Get>(src, l));
            advance(l);
        }
        return out;
    }
    for (; n >= 8; n -= 8, out += 8, advance(l)) store8(out, loadLanes<Get>(src, l));
    if (n > 0) gatherTail<Get>(out, src, l, n);
    return out + n;
}

// What visitBand needs of a fixed-point walk: a row's start, j additions of the row step formed as
// one product (exact in fixed point), and the requests for a tile's row, held inside the source.
struct FixedRows {
    const Walk<int32_t> &w;
    void operator()(int j, int32_t &p, int32_t &q) const { p = w.p0 + j * w.rp, q = w.q0 + j * w.rq; }
};
struct FixedRequest {
    const Walk<int32_t> &w;
    const Pixel *src;
    ROTBENCH_AVX2 void operator()(int32_t p, int32_t q, int c) const
    {
        request8<12, kExtSide>(src, p + c * w.dp, q + c * w.dq, 8 * w.dp, 8 * w.dq, 0x3FFFFF);
    }
};

// Whole rows or tiles, as visitBand chooses: writing several whole rows side by side, so that the
// source lines one row reads would serve the next, measured no faster here.
template <class Get, bool Unrolled>
ROTBENCH_AVX2 void spanBand(const StepBands &step, int j0, int j1)
{
    const Walk<int32_t> w = fixedWalk(step.theta);
    const Pixel *src = paddedOrigin(w);
    const int *left = step.left, *right = step.right;
    const int32_t dp = w.dp, dq = w.dq;
    const auto piece = [&](Pixel *out, int j, int c0, int c1, int32_t rowP, int32_t rowQ) ROTBENCH_AVX2 {
        const int L = std::clamp(left[j], c0, c1), R = std::clamp(right[j], c0, c1);
        out = zeros(out, L - c0);
        if (L < R) out = copySpan<Get, Unrolled>(out, src, rowP + L * dp, rowQ + L * dq, dp, dq, R - L);
        zeros(out, c1 - R);
    };
    visitBand(inTiles(dp, 1 << 12), j0, j1, FixedRows{w}, FixedRequest{w, src}, piece);
}

// simple(int) with no range test: its test (both coordinates in 0..0x3FFFFF, every negative value
// out) holds exactly when both shifted coordinates land in the padded copy's middle, and a
// position outside reads a 0 of the border, the 0 the test would write. Without the test (a
// group wholly inside loaded unmasked, one wholly outside storing zeros, one across the edge
// gathered by mask) the steps took 1.045x the time over a sweep.
ROTBENCH_AVX2 void perPixelBand(const StepBands &step, int j0, int j1)
{
    const Walk<int32_t> w = fixedWalk(step.theta);
    const Pixel *src = paddedOrigin(w);
    const int32_t dp = w.dp, dq = w.dq;
    const auto piece = [&](Pixel *out, int, int c0, int c1, int32_t rowP, int32_t rowQ) ROTBENCH_AVX2 {
        Lanes l = lanes(rowP + c0 * dp, rowQ + c0 * dq, dp, dq);
        for (int i = c0; i < c1; i += 8, out += 8, advance(l)) store8(out, loadLanes<ByIndex>(src, l));
    };
    visitBand(inTiles(dp, 1 << 12), j0, j1, FixedRows{w}, FixedRequest{w, src}, piece);
}

}  // namespace

void simpleIntBand(const StepBands &step, int j0, int j1) { perPixelBand(step, j0, j1); }
void boundaryIntBand(const StepBands &step, int j0, int j1) { spanBand<ByIndex, false>(step, j0, j1); }
void boundaryIntPreBand(const StepBands &step, int j0, int j1) { spanBand<ByOffset, false>(step, j0, j1); }
void boundaryIntUnrollBand(const StepBands &step, int j0, int j1) { spanBand<ByIndex, true>(step, j0, j1); }
void boundaryIntPreUnrollBand(const StepBands &step, int j0, int j1) { spanBand<ByOffset, true>(step, j0, j1); }

}  // namespace avx2
