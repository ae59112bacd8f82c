// AVX-512 kernels of the 12-bit fixed-point algorithms: simple(int) and the four span algorithms,
// sixteen columns a register. Fixed-point positions are exact integers, so column k's position
// formed as start + k * step in a lane equals the one reached by k additions.
#include "rotation/geometry.h"
#include "rotation/tuned/avx512/avx512.h"
#include "rotation/tuned/avx512/band_kernels.h"

namespace avx512 {
namespace {

// Pixel indices: row p >> 12 of 1024 pixels, column q >> 12.
struct ByIndex {
    ROTBENCH_AVX512 static __m512i index(const Lanes &l)
    {
        return _mm512_add_epi32(_mm512_slli_epi32(_mm512_srai_epi32(l.p, 12), 10), _mm512_srai_epi32(l.q, 12));
    }
};

// p with its fraction bits cleared is already the row's offset times 4096 bytes.
struct ByOffset {
    ROTBENCH_AVX512 static __m512i index(const Lanes &l)
    {
        return _mm512_add_epi32(_mm512_srli_epi32(_mm512_and_si512(l.p, _mm512_set1_epi32(~0xFFF)), 2),
                                _mm512_srai_epi32(l.q, 12));
    }
};

ROTBENCH_AVX512 inline __m128i load4(const Pixel *src, const unsigned *idx)
{
    __m128i v = _mm_cvtsi32_si128(int(src[idx[0]]));
    v = _mm_insert_epi32(v, int(src[idx[1]]), 1);
    v = _mm_insert_epi32(v, int(src[idx[2]]), 2);
    return _mm_insert_epi32(v, int(src[idx[3]]), 3);
}

// Sixteen samples by sixteen scalar loads assembled in one register.
template <class Get>
ROTBENCH_AVX512 inline __m512i load16(const Pixel *src, const Lanes &l)
{
    alignas(64) unsigned idx[16];   // in-span positions are inside the source: never negative
    _mm512_store_si512(idx, Get::index(l));
    asm("" : "+m"(idx));   // read back by the loads themselves: cheaper than lane extracts
    const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(src, idx)), load4(src, idx + 4), 1);
    const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(src, idx + 8)), load4(src, idx + 12), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The lanes of m sampled, the others 0; a lane outside m reads nothing.
template <class Get>
ROTBENCH_AVX512 inline __m512i load16(const Pixel *src, const Lanes &l, __mmask16 m)
{
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, Get::index(l), src, 4);
}

// Span samples, sixteen to a register; the last part register by a mask. Unrolled: the part
// register first, then groups of 32 as two registers with no test between them.
template <class Get, bool Unrolled>
ROTBENCH_AVX512 inline Pixel *copySpan(Pixel *out, const Pixel *src, int32_t p, int32_t q, int32_t dp, int32_t dq,
                                       int n)
{
    Lanes l = lanes(p, q, dp, dq);
    if (Unrolled) {
        if (n & 16) store16(out, load16<Get>(src, l)), advance(l), out += 16;
        if (n & 15) {
            const __mmask16 m = firstLanes(n & 15);
            _mm512_mask_storeu_epi32(out, m, load16<Get>(src, l, m));
            out += n & 15;
            l = lanes(p + (n & 31) * dp, q + (n & 31) * dq, dp, dq);
        }
        for (n &= ~31; n > 0; n -= 32, out += 32) {
            store16(out, load16<Get>(src, l));
            advance(l);
            store16(out + 16, load16<Get>(src, l));
            advance(l);
        }
        return out;
    }
    for (; n >= 16; n -= 16, out += 16, advance(l)) store16(out, load16<Get>(src, l));
    const __mmask16 m = firstLanes(n);
    _mm512_mask_storeu_epi32(out, m, load16<Get>(src, l, m));
    return out + n;
}

template <class Get, bool Unrolled>
ROTBENCH_AVX512 void spanBand(const StepBands &step, int j0, int j1)
{
    const Walk<int32_t> w = fixedWalk(step.theta);
    const Pixel *src = w.src;
    const int *left = step.left, *right = step.right;
    const int32_t dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    int32_t rowP, rowQ;
    Pixel *out = startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq) {
        const int L = left[j], R = right[j];
        out = zeros(out, L);
        if (L < R) out = copySpan<Get, Unrolled>(out, src, rowP + L * dp, rowQ + L * dq, dp, dq, R - L);
        out = zeros(out, kSide - R);
    }
}

// simple(int): every lane tested (a coordinate in 0..0x3FFFFF is below 0x400000 as an unsigned
// number, a negative one is not); lanes outside read nothing and give 0.
ROTBENCH_AVX512 void perPixelBand(const StepBands &step, int j0, int j1)
{
    const Walk<int32_t> w = fixedWalk(step.theta);
    const Pixel *src = w.src;
    const int32_t dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    const __m512i limit = _mm512_set1_epi32(0x400000);
    int32_t rowP, rowQ;
    Pixel *out = startOfRow(w, j0, rowP, rowQ);
    for (int j = j0; j < j1; j++, rowP += rp, rowQ += rq) {
        Lanes l = lanes(rowP, rowQ, dp, dq);
        for (int i = 0; i < kSide; i += 16, out += 16, advance(l)) {
            const __mmask16 in = _mm512_cmplt_epu32_mask(l.p, limit) & _mm512_cmplt_epu32_mask(l.q, limit);
            store16(out, in ? load16<ByIndex>(src, l, in) : _mm512_setzero_si512());
        }
    }
}

}  // namespace

void simpleIntBand(const StepBands &step, int j0, int j1) { perPixelBand(step, j0, j1); }
void boundaryIntBand(const StepBands &step, int j0, int j1) { spanBand<ByIndex, false>(step, j0, j1); }
void boundaryIntPreBand(const StepBands &step, int j0, int j1) { spanBand<ByOffset, false>(step, j0, j1); }
void boundaryIntUnrollBand(const StepBands &step, int j0, int j1) { spanBand<ByIndex, true>(step, j0, j1); }
void boundaryIntPreUnrollBand(const StepBands &step, int j0, int j1) { spanBand<ByOffset, true>(step, j0, j1); }

}  // namespace avx512
