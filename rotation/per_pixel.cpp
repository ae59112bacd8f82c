// simple, simple(float), simple(int): a range test and a sample for every output pixel.
// simple is the reference the others are measured against; all three walk every pixel by
// repeated addition, so each position carries the rounding of the additions before it.
#include "rotation/algorithms.h"
#include "rotation/geometry.h"
#include "rotation/vector_paths.h"

namespace {

constexpr int kJam = 2;   // rows walked side by side

// Floating walks: each addition waits for the one before it in its row, so kJam rows advance
// together to overlap those waits. Every row still takes exactly its own chain of additions.
template <class T>
void perPixel(const Walk<T> w)
{
    // Locals only: a store through a Pixel pointer may alias any global the loop would read.
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels;
    const T dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    T rowP = w.p0, rowQ = w.q0;
    for (int j = 0; j < kSide; j += kJam, out += kJam * kSide) {
        T p[kJam], q[kJam];
        for (int r = 0; r < kJam; r++, rowP += rp, rowQ += rq) p[r] = rowP, q[r] = rowQ;
        for (int i = 0; i < kSide; i++)
            for (int r = 0; r < kJam; r++) {
                out[r * kSide + i] = inRange(p[r], q[r]) ? sample(src, p[r], q[r]) : 0;
                p[r] += dp;
                q[r] += dq;
            }
    }
}

void perPixelFixed(const Walk<int32_t> w)
{
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels;
    const int32_t dp = w.dp, dq = w.dq, rp = w.rp, rq = w.rq;
    int32_t rowP = w.p0, rowQ = w.q0;
    for (int j = 0; j < kSide; j++, rowP += rp, rowQ += rq) {
        int32_t p = rowP, q = rowQ;
        for (int i = 0; i < kSide; i++, p += dp, q += dq) *out++ = inRange(p, q) ? sample(src, p, q) : 0;
    }
}

#if defined(__x86_64__)
// Single precision: eight rows advance in the lanes of one register, each by its own chain of
// additions, eight columns at a time; the 8 x 8 tile is turned so that each row is stored whole.
ROTBENCH_AVX2 void perPixelFloatAvx2(const Walk<float> w)
{
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels;
    float rowP = w.p0, rowQ = w.q0;
    const __m256 dp = _mm256_set1_ps(w.dp), dq = _mm256_set1_ps(w.dq);
    for (int j = 0; j < kSide; j += 8, out += 8 * kSide) {
        alignas(32) float ps[8], qs[8];
        for (int r = 0; r < 8; r++, rowP += w.rp, rowQ += w.rq) ps[r] = rowP, qs[r] = rowQ;
        __m256 p = _mm256_load_ps(ps), q = _mm256_load_ps(qs);
        for (int i = 0; i < kSide; i += 8) {
            __m256i tile[8];
            for (int k = 0; k < 8; k++, p = _mm256_add_ps(p, dp), q = _mm256_add_ps(q, dq))
                tile[k] = avx2::gatherTruncated(src, _mm256_cvttps_epi32(p), _mm256_cvttps_epi32(q));
            avx2::transpose8(tile);
            for (int r = 0; r < 8; r++) avx2::store8(out + r * kSide + i, tile[r]);
        }
    }
}

// Eight columns a gather; lanes out of range are masked, read nothing and write 0.
ROTBENCH_AVX2 void perPixelFixedAvx2(const Walk<int32_t> w)
{
    const Pixel *src = w.src;
    Pixel *out = rotatedPixels;
    int32_t rowP = w.p0, rowQ = w.q0;
    for (int j = 0; j < kSide; j++, rowP += w.rp, rowQ += w.rq) {
        avx2::Lanes l = avx2::lanes(rowP, rowQ, w.dp, w.dq);
        for (int i = 0; i < kSide; i += 8, out += 8, avx2::advance(l)) avx2::store8(out, avx2::gatherOrZero(src, l));
    }
}
#endif

}  // namespace

void rotate1(double theta) { perPixel(floatWalk<double>(theta)); }
void rotate3(double theta)
{
#if defined(__x86_64__)
    if (vectorPaths) return perPixelFloatAvx2(floatWalk<float>(theta));
#endif
    perPixel(floatWalk<float>(theta));
}

void rotate5(double theta)
{
#if defined(__x86_64__)
    if (vectorPaths) return perPixelFixedAvx2(fixedWalk(theta));
#endif
    perPixelFixed(fixedWalk(theta));
}
