// An independent model of the eleven rotation algorithms and their tables, written for
// plainness rather than speed. The tests hold the library to it pixel for pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

using Pixel = std::uint32_t;     // bytes R, G, B, A in memory; 0 means "outside the source"
using Image = std::vector<Pixel>;

constexpr int kSide = 1024;
constexpr int kPixels = kSide * kSide;
constexpr int kAlgorithms = 11;  // 0..10, 10 being "DC block unroll"
constexpr int kNoSpan = 1024;    // both bounds of a row without an in-range column

// The generated XOR test pattern, row 0 first.
Image testPattern();

// Whole degrees in radians: the product with pi first, then the quotient.
double radians(int degrees);

// Output of algorithm algo (0..10) at whole degree degrees on source (kSide x kSide, row 0 at
// the bottom), into out, which is resized to kSide x kSide and then written whole.
void render(int algo, int degrees, const Image &source, Image &out);
Image render(int algo, int degrees, const Image &source);

// The bounds the fixed-point span search finds at degrees, per output row.
void spanBounds(int degrees, int left[kSide], int right[kSide]);

// The block tables at degrees: per block the padded-source offset of its turned reference
// pixel, per in-block position the turned displacement as one offset.
void blockTables(int degrees, int references[kSide], int displacements[kSide]);

// FNV-1a 64 of n bytes.
std::uint64_t fnv1a(const void *bytes, std::size_t n);

// FNV-1a 64 of a kSide x kSide image: pixels in index order, each as its bytes R, G, B, A.
std::uint64_t imageHash(const Pixel *pixels);

}  // namespace model
