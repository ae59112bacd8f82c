// The order in which the fixed-point kernels visit a band's pixels, chosen per angle. Far from an
// axis, and on one: whole rows, top to bottom. A few degrees off an axis an output row crosses a
// source row every 1/sin(angle) pixels, reading a line or two of each of dozens of source rows, and
// some of those angles ran 1.5-3.5x slower than their neighbours (which ones changed from one
// process to the next); in tiles of 64 columns the rows of a tile share all but one of their
// source rows, and the tile's rows a few ahead are requested early, which held every one of them
// near the others' speed. The positions are exact integers, so the order changes no pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rotation/tuned/avx2/avx2.h"

namespace avx2 {

constexpr int kTileSide = 64;   // columns of a tile: a multiple of the kernels' eight lanes
constexpr int kTileRows = 16;   // rows of a tile: few enough pages of output and source for the TLB
constexpr int kAheadRows = 4;   // how far ahead in the order a tile's rows are requested

// Tiles where a row crosses a source row every 1/sin(4 degrees) = 14 to 1/sin(1 degree) = 57
// pixels: step, a walk's step across the rows of the buffer it reads, at most 4.5 degrees' in a
// unit of one, and never on the axis itself, where a row reads one source row straight along.
inline bool inTiles(int32_t step, int32_t one) { return step != 0 && std::abs(double(step)) <= 0.0785 * one; }

// Calls piece(out, j, c0, c1, p, q) for every row j of [j0, j1), with columns [c0, c1) of it, out at
// column c0 and (p, q) the row's start from start(j, p, q): whole rows, or tiles of kTileSide columns
// and at most kTileRows rows, left to right, then the next rows. With tiles, request(p, q, c) asks
// for what the row starting at (p, q) reads in the tile from column c, kAheadRows pieces before it.
template <class Start, class Request, class Piece>
ROTBENCH_AVX2 inline void visitBand(bool tiles, int j0, int j1, Start &&start, Request &&request, Piece &&piece)
{
    Pixel *out = rotatedPixels;   // a local: the pieces' stores could otherwise force reloads
    int32_t p[kTileRows + kAheadRows], q[kTileRows + kAheadRows];
    if (!tiles) {
        for (int j = j0; j < j1; j++) {
            start(j, p[0], q[0]);
            piece(out + j * kSide, j, 0, kSide, p[0], q[0]);
        }
        return;
    }
    for (int top = j0; top < j1; top += kTileRows) {
        const int bottom = std::min(top + kTileRows, j1), rows = bottom - top;
        for (int j = top; j < std::min(bottom + kAheadRows, j1); j++) start(j, p[j - top], q[j - top]);
        for (int c0 = 0; c0 < kSide; c0 += kTileSide)
            for (int r = 0; r < rows; r++) {
                // The piece kAheadRows on: in this tile, near the top of the next one, or after the
                // last tile near the top of the next rows' first.
                int ahead = r + kAheadRows, c = c0;
                if (ahead >= rows) {
                    ahead -= rows, c += kTileSide;
                    if (c == kSide) ahead += rows, c = 0;
                }
                if (top + ahead < j1) request(p[ahead], q[ahead], c);
                piece(out + (top + r) * kSide + c0, top + r, c0, c0 + kTileSide, p[r], q[r]);
            }
    }
}

// Asks for the pixels of src at (p + k dp, q + k dq) for k = 0..7, in fixed point of `bits`
// fraction bits, on a buffer of `width` pixels a row (a multiple of 512), each position first held
// within [0, limit] so that no request strays out of the buffer's pages.
template <int bits, int width>
ROTBENCH_AVX2 inline void request8(const Pixel *src, int32_t p, int32_t q, int32_t dp, int32_t dq, int32_t limit)
{
    static_assert(width == 1024 || width == 1536);
    Lanes l = lanes(p, q, dp, dq);
    const __m256i lo = _mm256_setzero_si256(), hi = _mm256_set1_epi32(limit);
    const __m256i row = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(l.p, lo), hi), bits);
    const __m256i col = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(l.q, lo), hi), bits);
    const __m256i rowStart = width == 1024 ? _mm256_slli_epi32(row, 10)
                                           : _mm256_add_epi32(_mm256_slli_epi32(row, 10), _mm256_slli_epi32(row, 9));
    alignas(32) unsigned index[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(index), _mm256_add_epi32(rowStart, col));
    asm("" : "+m"(index));   // read back by the requests themselves: cheaper than lane extracts
    for (int k = 0; k < 8; k++) _mm_prefetch(reinterpret_cast<const char *>(src + index[k]), _MM_HINT_T0);
}

}  // namespace avx2
