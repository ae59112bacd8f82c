// Reads an 8-bit RGB or RGBA PNG file into one block of bytes, rows top first, as stored.
#pragma once

#include <cstdio>

// The largest pixel block the reader allocates: 1 GiB, a 16384 x 16384 RGBA or an 18918 x 18918
// RGB picture. Only a picture's bottom-left 1024 x 1024 corner is ever used, while the largest
// header libpng lets through (1,000,000 x 1,000,000 RGBA) would ask for 4 TB.
constexpr unsigned long long kMaxPNGBlockBytes = 1ull << 30;

// Why a file gave no picture.
enum class PngResult {
    ok,
    readFailed,    // the file could not be opened or read (errno tells why: a directory, say)
    notRegular,    // a FIFO, a device or a socket: never opened for reading, as it could block
    notPNG,        // no PNG signature, or fewer than 8 bytes
    notRGB,        // grey, grey with alpha or palette
    sixteenBit,    // RGB or RGBA with 16-bit samples, the only other depth they have
    damaged,       // libpng gave up: truncated, bad CRC, bad deflate data, bad header...
    tooLarge,      // the block would exceed kMaxPNGBlockBytes
    outOfMemory,   // the block, the row pointers or a libpng structure could not be allocated
};

// The reader under readPNG, on a file open at its start, which it leaves open. Outputs and
// ownership as readPNG's, written only for ok. libpng reports its errors and warnings on stderr
// as readPNG lets it; quiet silences them.
PngResult readPNGStream(std::FILE *fp, bool quiet, unsigned char **data, int *height, int *width,
                        bool *hasAlpha, int *rowBytes);

// The file at path, opened without blocking and read when it is a regular file. notRegular for
// anything else but a directory, which gives readFailed with EISDIR.
PngResult readPNGFile(char const *path, bool quiet, unsigned char **data, int *height, int *width,
                      bool *hasAlpha, int *rowBytes);

// readPNGFile, with libpng's messages on stderr. 0 on success: *data (released by the caller with delete[]) holds height rows of rowBytes
// bytes. -1 on every failure, with no output written and nothing left open or allocated.
int readPNG(char const *path, unsigned char **data, int *height, int *width, bool *hasAlpha,
            int *rowBytes);
