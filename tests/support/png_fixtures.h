// PNG files for the reader's tests and the fuzzer's seeds, made in memory: pictures written with
// libpng, broken files as byte strings built around them. Nothing binary is kept in the tree.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "image/buffers.h"
#include "image/png_reader.h"

// The address sanitizer's shadow memory does not fit under an address-space cap.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

using Bytes = std::vector<unsigned char>;

// A picture as its header describes it.
struct Picture {
    int width, height;
    int colourType;             // PNG_COLOR_TYPE_*
    int bitDepth;
    bool interlaced = false;    // Adam7
    bool transparency = false;  // a tRNS chunk
};

// Sample `channel` (0 R or grey or palette index, 1 G, 2 B, 3 A) of the pixel at column x and
// file row y (top row 0). R, G and B together tell every pixel of a picture up to 4096 x 4096
// apart, so a wrong byte says which pixel it came from; none of the four is 0 at (0, 0), so a
// picture is never mistaken for transparent black or for the test pattern's first pixel.
unsigned char sampleAt(int x, int y, int channel);

// The picture's samples (sampleAt; 16-bit samples are the 8-bit one twice, palette indices
// sampleAt & 3) written with libpng. Empty if libpng failed.
Bytes writePicture(const Picture &p);

// One chunk: length, type, data and the CRC over type and data.
Bytes pngChunk(const char *type, const Bytes &data);

// What readPNG must return in *data for an 8-bit RGB or RGBA picture: rows top first.
Bytes expectedBlock(const Picture &p);

// What the source must hold after start-up from that picture: its bottom-left 1024 x 1024
// corner upright, alpha 255 for RGB, transparent black beyond it.
std::vector<Pixel> expectedSource(const Picture &p);

// One file of the table and what the reader must make of it.
struct FileCase {
    std::string name;   // also the seed's file name
    PngResult want;
    Picture picture;    // for ok: what the block holds
    Bytes bytes;
};

// The whole table: good pictures of several kinds and sizes, refused kinds, damaged files.
const std::vector<FileCase> &fileCases();
const FileCase &fileCase(const std::string &name);

// Writes bytes to path whole; throws if it cannot.
std::string writeFile(const std::string &path, const Bytes &bytes);   // returns path

std::ostream &operator<<(std::ostream &out, PngResult result);
