// The four pixel buffers and the preparation of the source image.
#pragma once

#include <cstdint>

// One pixel: bytes R, G, B, A in memory order (R in bits 0-7 of a little-endian word).
// 0 is transparent black, written wherever a sample falls outside the source.
using Pixel = std::uint32_t;

constexpr int kSide = 1024;                   // source and output are kSide x kSide
constexpr int kPixels = kSide * kSide;
constexpr int kPad = 256;                     // zero border of the padded source
constexpr int kExtSide = kSide + 2 * kPad;    // 1536
constexpr int kExtPixels = kExtSide * kExtSide;

// Row-major, index row * width + column, row 0 at the bottom of the picture.
extern Pixel *basePixels;     // source, 1024 x 1024
extern Pixel *basePixelsR;    // transposed source: basePixelsR[c * 1024 + r] = basePixels[r * 1024 + c]
extern Pixel *rotatedPixels;  // output, 1024 x 1024
extern Pixel *basePixelsExt;  // padded source, 1536 x 1536, the source at row 256, column 256
extern Pixel *basePixelsExtR; // its transpose: basePixelsExtR[c * 1536 + r] = basePixelsExt[r * 1536 + c]

// Allocates basePixels, basePixelsR and rotatedPixels in that order (once; later calls keep them).
void allocateBuffers();

// The generated XOR test pattern into basePixels.
void fillTestPattern();

// Decoded PNG rows (top row first, 3 or 4 bytes a pixel) into basePixels: the picture's
// bottom-left 1024 x 1024 corner, upright, transparent black beyond a smaller picture.
void convertPNG(const unsigned char *data, int height, int width, bool hasAlpha, int rowBytes);

// basePixelsR from basePixels.
void buildTransposed();

// Allocates basePixelsExt (once), clears it and copies basePixels into its middle; rebuilds
// basePixelsExtR too where it exists.
void buildPaddedSource();
// Allocates basePixelsExtR (once), clears it and copies the transpose of basePixels into its
// middle. Only the tuned engine (its block and fixed-point kernels, from its first step, and the
// limit row) reads it, so only the programs that run that engine build it: the window program
// keeps to its four buffers.
void buildPaddedTranspose();
