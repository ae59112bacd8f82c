/*
 * Folds blocks of eight pixels into four chains, adds the leftovers singly, then combines the
 * chains in a fixed order.
 */
#include "cli/pixels.h"

#include <cstring>

uint64_t pixelDigest(const Pixel *pixels, size_t n)
{
    uint64_t h[4] = {1, 2, 3, 4};
    const auto mix = [](uint64_t &chain, uint64_t word) { chain = (chain ^ word) * 0x9E3779B97F4A7C15ull + (chain >> 29); };
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t w[4];
        std::memcpy(w, pixels + k, sizeof w);   // pixels need not be aligned for 64-bit words
        for (int c = 0; c < 4; c++) mix(h[c], w[c]);
    }
    // With n = 10, pixels 8 and 9 go to chains 0 and 1.
    for (; k < n; k++) mix(h[k % 4], pixels[k]);
    return ((h[0] * 31 + h[1]) * 31 + h[2]) * 31 + h[3];
}
