#include "image/buffers.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>

Pixel *basePixels = nullptr;
Pixel *basePixelsR = nullptr;
Pixel *rotatedPixels = nullptr;
Pixel *basePixelsExt = nullptr;
Pixel *basePixelsExtR = nullptr;

namespace {

// One array of count pixels in large pages where the system hands them out on request (nothing
// changes where it does not). A step's reads cross the whole source: on 4 KiB pages they need
// thousands of TLB entries, and which cache sets the rows fall in followed the physical pages each
// process happened to get; on 2 MiB pages the tuned rows and the copy ran 1.05-1.2x faster. Each
// buffer starts 20 KiB and a cache line further past a 2 MiB boundary than the one before: with all
// of them on the boundary, the same pixel of the source and of the output shared their cache sets,
// and the plain DC block ran 0.85x as fast as on small pages (staggered, 0.9x).
Pixel *newPixels(std::size_t count)
{
    constexpr std::size_t kLargePage = std::size_t(2) << 20, kStagger = (20 * 1024 + 64) / sizeof(Pixel);
    static std::size_t buffers = 0;
    const std::size_t skip = buffers++ * kStagger;   // five buffers at most
    Pixel *block = new (std::align_val_t(kLargePage)) Pixel[skip + count];
    madvise(block, (skip + count) * sizeof(Pixel), MADV_HUGEPAGE);   // advice only: refused, the pages stay small
    return block + skip;
}

}  // namespace

// Every pixel of these three is written before it is read, so they are not cleared.
void allocateBuffers()
{
    if (!basePixels) basePixels = newPixels(kPixels);
    if (!basePixelsR) basePixelsR = newPixels(kPixels);
    if (!rotatedPixels) rotatedPixels = newPixels(kPixels);
}

void fillTestPattern()
{
    Pixel *out = basePixels;
    for (int i = 0; i < kSide; i++) {
        const int b = (255 * i) / 1024;
        for (int j = 0; j < kSide; j++) {
            const int a = (i ^ j) & 255;
            const int c = (255 * j) / 1024;
            const Pixel r = (a * (255 - b)) / 255, g = (a * c) / 255, bl = (a * b) / 255;
            out[i * kSide + j] = 0xFF000000u | bl << 16 | g << 8 | r;
        }
    }
}

void convertPNG(const unsigned char *data, int height, int width, bool hasAlpha, int rowBytes)
{
    const int k = hasAlpha ? 4 : 3;
    Pixel *out = basePixels;
    for (int i = 0; i < kSide; i++) {
        // The file's rows run top to bottom; row 0 of the source is the picture's bottom row.
        const unsigned char *row = i < height ? data + (long long)(height - 1 - i) * rowBytes : nullptr;
        for (int j = 0; j < kSide; j++) {
            Pixel v = 0;
            if (row && j < width) {
                const unsigned char *p = row + j * k;
                const Pixel alpha = hasAlpha ? p[3] : 255;
                v = p[0] | Pixel(p[1]) << 8 | Pixel(p[2]) << 16 | alpha << 24;
            }
            out[i * kSide + j] = v;
        }
    }
}

void buildTransposed()
{
    const Pixel *src = basePixels;
    Pixel *dst = basePixelsR;
    for (int r = 0; r < kSide; r++)
        for (int c = 0; c < kSide; c++)
            dst[c * kSide + r] = src[r * kSide + c];
}

void buildPaddedSource()
{
    if (!basePixelsExt) basePixelsExt = newPixels(kExtPixels);
    std::memset(basePixelsExt, 0, sizeof(Pixel) * kExtPixels);
    for (int r = 0; r < kSide; r++)
        std::memcpy(basePixelsExt + (r + kPad) * kExtSide + kPad, basePixels + r * kSide,
                    sizeof(Pixel) * kSide);
    // Once the transpose exists a reader may take either copy: they must show the same source.
    if (basePixelsExtR) buildPaddedTranspose();
}

void buildPaddedTranspose()
{
    if (!basePixelsExtR) basePixelsExtR = newPixels(kExtPixels);
    std::memset(basePixelsExtR, 0, sizeof(Pixel) * kExtPixels);
    for (int r = 0; r < kSide; r++)
        for (int c = 0; c < kSide; c++) basePixelsExtR[(c + kPad) * kExtSide + r + kPad] = basePixels[r * kSide + c];
}
