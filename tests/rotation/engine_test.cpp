// The rotation step: the angle it advances and what an index outside the registry does.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/span_table.h"
#include "rotation/startup.h"
#include "tests/support/test_images.h"

namespace {

using testimages::sameImage;
using testimages::sameTable;

std::vector<Pixel> output() { return std::vector<Pixel>(rotatedPixels, rotatedPixels + kPixels); }

// The output now against a fresh run of algo at degrees (which overwrites it).
testing::AssertionResult outputIs(int algo, int degrees)
{
    const std::vector<Pixel> got = output();
    runAlgorithm(algo, degrees);
    return sameImage(got.data(), output());
}

// rotate() keeps its angle to itself: the whole sequence is one test, in one process.
TEST(RotationStep, AnglesRunFromOneAndWrapAfter359)
{
    startup(nullptr);
    const int saved = rotType;
    rotType = 7;   // reads its table by whole degrees: any other angle shows
    rotate();
    EXPECT_TRUE(outputIs(7, 1)) << "the first step uses 1 degree";

    rotType = 11;   // outside the registry: the angle advances, the output stays
    const std::vector<Pixel> before = output();
    rotate();
    EXPECT_TRUE(sameImage(rotatedPixels, before));
    rotType = -1;   // negative, outside too
    rotate();
    EXPECT_TRUE(sameImage(rotatedPixels, before));

    rotType = 7;
    rotate();
    EXPECT_TRUE(outputIs(7, 4)) << "two skipped steps still advanced the angle";
    for (int step = 5; step <= 359; step++) rotate();
    EXPECT_TRUE(outputIs(7, 359));
    rotate();
    EXPECT_TRUE(outputIs(7, 0)) << "359 wraps to 0";
    rotType = 1;   // another algorithm goes on from the same angle
    rotate();
    EXPECT_TRUE(outputIs(1, 1));
    rotType = saved;
}

TEST(RotationStep, NextAngleIsOneDegreeOnAndWrapsAfter359)
{
    for (const auto &[degrees, next] : {std::pair{0, 1}, {1, 2}, {180, 181}, {358, 359}, {359, 0}})
        EXPECT_EQ(nextAngle(degrees), next) << degrees;
}

// Start-up writes only the last angle's rotation; genBounds writes all 360 in turn. Both must
// leave the same table and the same output.
TEST(SpanTable, StartUpLeavesWhatGenBoundsLeaves)
{
    startup(nullptr);
    const std::vector<int> left(&boundsl[0][0], &boundsl[0][0] + 360 * 1024);
    const std::vector<int> right(&boundsr[0][0], &boundsr[0][0] + 360 * 1024);
    const std::vector<Pixel> out = output();
    std::fill(&boundsl[0][0], &boundsl[0][0] + 360 * 1024, -7);
    std::fill(&boundsr[0][0], &boundsr[0][0] + 360 * 1024, -7);
    std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0x12345678));
    genBounds();
    EXPECT_TRUE(sameTable(&boundsl[0][0], left.data(), 360 * 1024)) << "boundsl, one row an angle";
    EXPECT_TRUE(sameTable(&boundsr[0][0], right.data(), 360 * 1024)) << "boundsr, one row an angle";
    EXPECT_TRUE(sameImage(rotatedPixels, out));
}

TEST(Registry, NamesInIndexOrder)
{
    const char *want[kAlgoCount] = {"DC block", "simple", "boundary", "simple(float)", "boundary(float)",
                                    "simple(int)", "boundary(int)", "boundary(int, pre)",
                                    "boundary(int, unroll)", "boundary(int, pre, unroll)", "DC block unroll"};
    for (int i = 0; i < kAlgoCount; i++) EXPECT_STREQ(algos[i], want[i]) << i;
    EXPECT_EQ(rotType, 9) << "boundary(int, pre, unroll) is selected at start";
}

}  // namespace
