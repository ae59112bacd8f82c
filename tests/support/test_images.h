// Source pictures for the tests and the comparison that explains a differing output.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/model.h"

namespace testimages {

using model::Image;
using model::Pixel;

// Says what a pixel value stands for in a failure message.
using Describe = std::string (*)(Pixel);

std::string hex(Pixel p);

// Every pixel encodes its own row and column, with a marker bit so that no pixel is 0:
// a wrong sample names the source pixel it took, and 0 still means "outside".
Pixel coordinatePixel(int row, int col);
Image coordinatePicture();
std::string describeCoordinate(Pixel p);   // "source (row, column)" or "0 (outside)"

// Seeded, so a failure repeats.
Image randomPicture(std::uint32_t seed);

// Both kSide x kSide: equal, or the first differing pixel (row, column, got, want) and how
// many pixels differ.
testing::AssertionResult sameImage(const Pixel *got, const Image &want, Describe describe = hex);

// Tables of count entries in rows of kSide (one row an angle, or an output row): equal, or the
// first differing entry (row, index, got, want) and how many differ.
testing::AssertionResult sameTable(const int *got, const int *want, int count = model::kSide);

}  // namespace testimages
