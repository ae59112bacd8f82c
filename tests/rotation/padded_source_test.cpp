// The zero-padded copies of the source, which the tuned engine's vector kernels read in place of
// the plain ones: each holds the source (the transpose, transposed) at row and column 256 and 0
// everywhere else, a new source rebuilds both once the transpose exists, and the engine's first
// step builds both where the program has not.
#include <algorithm>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/algorithms.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"
#include "tests/support/test_images.h"

namespace {

// copy against basePixels, read as copy[(r + 256) * 1536 + c + 256] = source[r][c], or its
// transpose, and 0 outside; the first wrong pixel otherwise.
testing::AssertionResult holdsTheSource(const char *name, const Pixel *copy, bool transposed)
{
    for (int r = 0; r < kExtSide; r++)
        for (int c = 0; c < kExtSide; c++) {
            const int sr = (transposed ? c : r) - kPad, sc = (transposed ? r : c) - kPad;
            const bool inside = sr >= 0 && sr < kSide && sc >= 0 && sc < kSide;
            const Pixel want = inside ? basePixels[sr * kSide + sc] : 0;
            if (copy[r * kExtSide + c] != want)
                return testing::AssertionFailure()
                       << name << " row " << r << ", column " << c << ": got " << testimages::hex(copy[r * kExtSide + c])
                       << ", want " << testimages::hex(want) << (inside ? "" : " (border)");
        }
    return testing::AssertionSuccess();
}

void load(const testimages::Image &pixels) { std::copy(pixels.begin(), pixels.end(), basePixels); }

TEST(PaddedSource, BothCopiesHoldTheSourceInABorderOfZeros)
{
    allocateBuffers();
    load(testimages::randomPicture(31u));
    buildPaddedSource();
    buildPaddedTranspose();
    EXPECT_TRUE(holdsTheSource("padded", basePixelsExt, false));
    EXPECT_TRUE(holdsTheSource("padded transpose", basePixelsExtR, true));
    // A new source through buildPaddedSource alone: the transpose follows it.
    load(testimages::coordinatePicture());
    buildPaddedSource();
    EXPECT_TRUE(holdsTheSource("padded, second source", basePixelsExt, false));
    EXPECT_TRUE(holdsTheSource("padded transpose, second source", basePixelsExtR, true));
}

// A program that prepared its source and nothing else, as a peer check may; false where this
// process has built the copies already (ctest runs each test alone).
bool sourceAlone()
{
    if (basePixelsExt || basePixelsExtR) return false;
    allocateBuffers();
    load(testimages::coordinatePicture());
    buildTransposed();
    return true;
}

TEST(PaddedSource, TheTunedEngineBuildsThemAtItsFirstStepWhereTheProgramHasNot)
{
    if (!sourceAlone()) GTEST_SKIP() << "this process built the copies already: run this test alone";
    rotate1(radiansOf(30));
    const testimages::Image plain(rotatedPixels, rotatedPixels + kPixels);
    runTuned(1, 30);
    EXPECT_TRUE(holdsTheSource("padded", basePixelsExt, false));
    EXPECT_TRUE(holdsTheSource("padded transpose", basePixelsExtR, true));
    EXPECT_TRUE(testimages::sameImage(rotatedPixels, plain, testimages::describeCoordinate));
}

TEST(PaddedSource, TheLimitBuildsThemAtItsFirstStepWhereTheProgramHasNot)
{
    if (!sourceAlone()) GTEST_SKIP() << "this process built the copies already: run this test alone";
    runTunedLimit(30);
    EXPECT_TRUE(holdsTheSource("padded", basePixelsExt, false));
    EXPECT_TRUE(holdsTheSource("padded transpose", basePixelsExtR, true));
}

}  // namespace
