/*
 * Makes source pictures for testing rotations and reports where two results differ. In the
 * coordinate picture a pixel's value encodes its own position, so an output pixel tells which
 * source pixel it was taken from; the random picture fills all 32 bits instead. The image and
 * table comparisons share one helper, which returns at once on equal data and otherwise counts the
 * differences.
 */
#include "tests/support/test_images.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace testimages {

namespace {
// Keeps the pixel at row 0, column 0 from being 0, which means outside the source.
constexpr Pixel kMarker = 0x80000000u;
}

std::string hex(Pixel p)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", p);
    return text;
}

Pixel coordinatePixel(int row, int col)
{
    // Row fills bits 10 to 19 and column bits 0 to 9, so both must be 0 to 1023: row 2, column 3
    // gives 0x80000803.
    return kMarker | static_cast<Pixel>(row) << 10 | static_cast<Pixel>(col);
}

Image coordinatePicture()
{
    Image out(model::kPixels);
    for (int row = 0; row < model::kSide; ++row)
        for (int col = 0; col < model::kSide; ++col)
            out[row * model::kSide + col] = coordinatePixel(row, col);
    return out;
}

std::string describeCoordinate(Pixel p)
{
    if (p == 0)
        return "0 (outside)";
    // With the 20 position bits masked off, exactly the marker must remain: 0x80100000 is refused.
    if ((p & ~0xFFFFFu) != kMarker)
        return hex(p) + " (not a source pixel)";
    return "source (" + std::to_string((p >> 10) & 1023) + ", " + std::to_string(p & 1023) + ")";
}

Image randomPicture(std::uint32_t seed)
{
    std::mt19937 generator(seed);
    Image out(model::kPixels);
    for (Pixel &p : out)
        p = static_cast<Pixel>(generator());
    return out;
}

namespace {

// The first of count entries where got and want differ, with how many do; both in rows of kSide.
template <typename T, typename Show>
testing::AssertionResult sameEntries(const T *got, const T *want, int count, const char *entries,
                                     const char *column, Show show)
{
    if (std::equal(want, want + count, got))
        return testing::AssertionSuccess();
    // The arrays are known to differ here, so the loop is sure to set first. Index 2051 is
    // reported as row 2, column 3.
    int first = -1, differing = 0;
    for (int k = 0; k < count; ++k) {
        if (got[k] != want[k]) {
            if (first < 0)
                first = k;
            ++differing;
        }
    }
    return testing::AssertionFailure()
           << differing << " " << entries << " differ, first at row " << first / model::kSide << ", "
           << column << " " << first % model::kSide << ": got " << show(got[first]) << ", want "
           << show(want[first]);
}

}  // namespace

testing::AssertionResult sameImage(const Pixel *got, const Image &want, Describe describe)
{
    return sameEntries(got, want.data(), model::kPixels, "pixels", "column", describe);
}

testing::AssertionResult sameTable(const int *got, const int *want, int count)
{
    return sameEntries(got, want, count, "entries", "entry", [](int v) { return v; });
}

}  // namespace testimages
