// The limit row's kernels. A reference, not an algorithm: all it must do is read what a rotation
// of the source reads, one pixel per output pixel. On a source whose every pixel names its own
// row and column, each output pixel of the portable kernel must name the source pixel under its
// exact turned position (or, within 1/50 of a pixel of a boundary between two, either), or be 0
// where that position lies outside the source; every vector set's kernel must give the portable
// one's output bit for bit, in bands that start anywhere.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "rotation/tuned/band_kernels.h"
#include "tests/support/test_images.h"

namespace {

// Both sides of each axis and of 45 degrees, where rows cross the source's rows or columns fastest
// and slowest, and angles between; 4 and 86 the last angles off an axis read in tiles, 5 and 95 the
// first read in whole rows again.
const int kAngles[] = {0, 1, 2, 4, 5, 30, 44, 45, 46, 86, 89, 90, 91, 95, 135, 179, 180, 181, 226, 269, 270, 271, 314, 359};

void useCoordinateSource()
{
    static const bool started = (startup(nullptr), true);
    (void)started;
    const testimages::Image pixels = testimages::coordinatePicture();
    std::copy(pixels.begin(), pixels.end(), basePixels);
    buildPaddedSource();
    buildPaddedTranspose();
}

void runLimit(BandKernel kernel, int degrees, int j0 = 0, int j1 = kSide)
{
    kernel({-1, degrees, radiansOf(degrees), nullptr, nullptr}, j0, j1);
}

// k in [floor(v - slack), floor(v + slack)].
bool near(int k, double v, double slack) { return k >= std::floor(v - slack) && k <= std::floor(v + slack); }

TEST(LimitRow, ReadsTheSourcePixelUnderEachTurnedPosition)
{
    useCoordinateSource();
    constexpr double kSlack = 0.02;   // 16.16 steps added over a row drift by under 0.01 of a pixel
    for (const int degrees : kAngles) {
        runLimit(kPortableSet.limit, degrees);
        const double theta = radiansOf(degrees), cs = std::cos(theta), sn = std::sin(theta);
        int wrong = 0;
        for (int j = 0; j < kSide && wrong < 5; j++)
            for (int i = 0; i < kSide && wrong < 5; i++) {
                const double x = 511.5 + cs * (i - 511.5) - sn * (j - 511.5);
                const double y = 511.5 + sn * (i - 511.5) + cs * (j - 511.5);
                const Pixel got = rotatedPixels[j * kSide + i];
                bool right;
                if (got == 0)
                    right = !(x >= kSlack && x < kSide - kSlack && y >= kSlack && y < kSide - kSlack);
                else
                    right = got == testimages::coordinatePixel(int(got >> 10 & 1023), int(got & 1023)) &&
                            near(int(got >> 10 & 1023), y, kSlack) && near(int(got & 1023), x, kSlack);
                if (!right) {
                    wrong++;
                    ADD_FAILURE() << degrees << " degrees, output row " << j << ", column " << i << " (source x "
                                  << x << ", y " << y << "): got " << testimages::describeCoordinate(got);
                }
            }
    }
}

TEST(LimitRow, EverySetGivesThePortableOutput)
{
    useCoordinateSource();
    testimages::Image portable(kPixels);
    for (const KernelSet &set : kernelSets()) {
        if (!set.limit || set.limit == kPortableSet.limit) continue;
        if (!set.runsHere()) {
            std::printf("skipped: this processor has no %s, its limit kernel cannot run here\n", set.name);
            continue;
        }
        for (const int degrees : kAngles) {
            runLimit(kPortableSet.limit, degrees);
            portable.assign(rotatedPixels, rotatedPixels + kPixels);
            std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0xA5C3E1F7u));
            // Bands starting anywhere, one of a single row, as the pool's pieces and a user's split.
            for (const auto &[j0, j1] : {std::pair{0, 1}, {1, 333}, {333, 1000}, {1000, 1024}}) runLimit(set.limit, degrees, j0, j1);
            ASSERT_TRUE(testimages::sameImage(rotatedPixels, portable, testimages::describeCoordinate))
                << set.name << " limit kernel at " << degrees << " degrees";
        }
    }
}

}  // namespace
