// The model against the program's known values: if the model is wrong, every comparison of
// the library with it is worthless, so it is pinned by values worked out by hand.
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/model.h"
#include "tests/support/sweep.h"
#include "tests/support/test_images.h"

namespace {

using model::Image;
using model::kSide;
using model::Pixel;
using testimages::coordinatePicture;
using testimages::coordinatePixel;
using testimages::describeCoordinate;

// Built on the first call and kept for the rest of the process, so the tests share one source
// picture and render only reads it.
const Image &coordinates()
{
    static const Image picture = coordinatePicture();
    return picture;
}

TEST(ModelTestPattern, WorkedValues)
{
    struct Case { int row, col; Pixel word; };
    const Case cases[] = {
        {0, 0, 0xFF000000u},
        {0, 1, 0xFF000001u},
        {100, 200, 0xFF10219Bu},
        {512, 511, 0xFF7F7F80u},
        {1023, 0, 0xFFFE0001u},
    };
    const Image pattern = model::testPattern();
    for (const Case &c : cases)
        EXPECT_EQ(pattern[c.row * kSide + c.col], c.word) << "row " << c.row << ", column " << c.col;
    // ASSERT rather than EXPECT: a wrong alpha would probably repeat over much of the picture, and
    // the first bad pixel says enough.
    for (Pixel p : pattern)
        ASSERT_EQ(p >> 24, 0xFFu) << "the pattern is opaque everywhere";
}

// Single output pixels whose source pixel follows from the geometry by hand.
TEST(ModelSampling, KnownPositions)
{
    struct Case { int algo, degrees, row, col, srcRow, srcCol; const char *why; };   // src -1: 0
    // The 45-degree rows follow from a turn about the centre, 511.5. Output (0, 299) lies -212.5
    // columns and -511.5 rows from it, so its source row is 0.7071 * -724 + 511.5 = -0.45 and its
    // source column 0.7071 * 299 + 511.5 = 722.9, read as 722. One column on, the source row is
    // 0.26, in range for fixed point too.
    const Case cases[] = {
        {1, 90, 0, 1, 0, 1023, "simple lands one row low at 90 degrees: cos is not 0"},
        {3, 90, 0, 1, 1, 1023, "simple(float) is the exact quarter turn"},
        {5, 90, 0, 1, 1, 1023, "simple(int) is the exact quarter turn"},
        {1, 45, 0, 0, -1, -1, "corners lie about 212 pixels outside the source"},
        {1, 45, 0, 1023, -1, -1, "corners lie about 212 pixels outside the source"},
        {1, 45, 1023, 0, -1, -1, "corners lie about 212 pixels outside the source"},
        {1, 45, 1023, 1023, -1, -1, "corners lie about 212 pixels outside the source"},
        {0, 45, 0, 0, -1, -1, "block reads padded row 44, in the zero border"},
        {10, 45, 0, 0, -1, -1, "block reads padded row 44, in the zero border"},
        {2, 45, 0, 298, -1, -1, "left of the span"},
        {2, 45, 0, 299, 0, 722, "source row -0.45 truncates to 0 and is in range"},
        {4, 45, 0, 299, 0, 722, "source row -0.45 truncates to 0 and is in range"},
        {6, 45, 0, 299, -1, -1, "a negative fixed-point row is out of range"},
        {6, 45, 0, 300, 0, 723, "first in-range column in fixed point"},
        {2, 45, 0, 723, 299, 1022, "last sampled column"},
        {2, 45, 0, 724, -1, -1, "the right bound is in range but written as 0"},
        {6, 45, 0, 724, -1, -1, "the right bound is in range but written as 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "algo " << c.algo << " at " << c.degrees << ", row "
                                        << c.row << ", column " << c.col << ": " << c.why);
        // A negative srcRow alone selects 0, the word written for a pixel with no source; srcCol
        // is not read then.
        const Pixel want = c.srcRow < 0 ? 0 : coordinatePixel(c.srcRow, c.srcCol);
        const Pixel got = model::render(c.algo, c.degrees, coordinates())[c.row * kSide + c.col];
        EXPECT_EQ(describeCoordinate(got), describeCoordinate(want));
    }
}

// Algorithms whose output at a quarter-turn angle is the exact turn of the source; the span
// algorithms write column 1023, their right bound, as 0.
TEST(ModelSampling, ExactTurns)
{
    // An algorithm in neither list is not compared at that angle: 0, 1, 2 and 10 at 90 and 270
    // degrees, 0 and 10 at 180.
    struct Case { int degrees; std::vector<int> exact, exactButLastColumn; };
    const Case cases[] = {
        {0, {0, 1, 3, 5, 10}, {2, 4, 6, 7, 8, 9}},
        {90, {3, 5}, {4, 6, 7, 8, 9}},
        {180, {1, 3, 5}, {2, 4, 6, 7, 8, 9}},
        {270, {3, 5}, {4, 6, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        Image turned(model::kPixels);
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                // One entry for each quarter turn, picked by degrees / 90, so a case must be 0,
                // 90, 180 or 270. At 90 degrees output (0, 1) takes source (1, 1023), the pixel
                // KnownPositions expects of simple(float).
                const int srcRow[] = {j, i, kSide - 1 - j, kSide - 1 - i};
                const int srcCol[] = {i, kSide - 1 - j, kSide - 1 - i, j};
                turned[j * kSide + i] = coordinatePixel(srcRow[c.degrees / 90], srcCol[c.degrees / 90]);
            }
        }
        Image lastColumnZero = turned;
        for (int j = 0; j < kSide; ++j)
            lastColumnZero[j * kSide + kSide - 1] = 0;
        // The image render returns is a temporary; its data() stays valid because sameImage runs
        // within the same full expression.
        for (int algo : c.exact)
            EXPECT_TRUE(testimages::sameImage(model::render(algo, c.degrees, coordinates()).data(),
                                              turned, describeCoordinate))
                << "algo " << algo << " at " << c.degrees;
        for (int algo : c.exactButLastColumn)
            EXPECT_TRUE(testimages::sameImage(model::render(algo, c.degrees, coordinates()).data(),
                                              lastColumnZero, describeCoordinate))
                << "algo " << algo << " at " << c.degrees;
    }
}

TEST(ModelSpanBounds, KnownRows)
{
    int left[kSide], right[kSide];
    for (int degrees : {0, 90, 180, 270}) {
        model::spanBounds(degrees, left, right);
        for (int j = 0; j < kSide; ++j) {
            ASSERT_EQ(left[j], 0) << degrees << " degrees, row " << j;
            ASSERT_EQ(right[j], 1023) << degrees << " degrees, row " << j;
        }
    }
    // In row 0 the source row turns positive between columns 299 (-0.45) and 300 (0.26), and the
    // source column passes 1023 but not 1024 at column 724 (1023.4); at 725 it is 1024.2, outside.
    model::spanBounds(45, left, right);
    EXPECT_EQ(left[0], 300);
    EXPECT_EQ(right[0], 724);
}

// The search must find exactly the columns that simple(int) tests in range: boundary(int) is
// simple(int) with the last in-range column of each row set to 0, at every angle. On a picture
// without zeros, simple(int) is 0 exactly outside the in-range columns.
TEST(ModelSpanBounds, AreTheInRangeColumnsOfSimpleInt)
{
    int left[kSide], right[kSide];
    Image expected, spans;
    for (int degrees : sweep::angles()) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        model::spanBounds(degrees, left, right);
        model::render(5, degrees, coordinates(), expected);
        for (int j = 0; j < kSide; ++j) {
            // Checked before right[j] is used as an index: a bound of kSide or more would reach
            // into the next row or past the image.
            ASSERT_LT(right[j], kSide) << "row " << j << " has no in-range column";
            ASSERT_LE(left[j], right[j]) << "row " << j;
            // Catches a bound too far right. There the pixel is already 0, so clearing it would
            // change nothing and the comparison below could still pass. A bound too far left
            // instead leaves non-zero pixels beyond it in expected.
            ASSERT_NE(expected[j * kSide + right[j]], 0u) << "right bound of row " << j << " out of range";
            expected[j * kSide + right[j]] = 0;
        }
        model::render(6, degrees, coordinates(), spans);
        ASSERT_TRUE(testimages::sameImage(spans.data(), expected, describeCoordinate));
    }
}

TEST(ModelBlockTables, KnownEntries)
{
    int references[kSide], displacements[kSide];
    model::blockTables(0, references, displacements);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            // 271 is the 256-pixel border plus 15: each 32-pixel block is placed by its pixel (15,
            // 15), and displacements are counted from there. Block 1's first row is 303 - 15 =
            // 288, which is 256 + 32.
            EXPECT_EQ(references[i * 32 + j], (271 + 32 * i) * 1536 + (271 + 32 * j));
            EXPECT_EQ(displacements[i * 32 + j], (i - 15) * 1536 + (j - 15));
        }
    }
    struct Case { int degrees, reference0, displacement0; const char *why; };
    // Reference plus displacement gives the padded pixel read. At 45 degrees, rows 65 - 21 = 44
    // and columns 767 + 0 = 767; row 44 is above 256, where the source begins. At 90 degrees the
    // exact turn would give reference row 271 and column displacement 15; truncation makes them
    // 270 and 14.
    const Case cases[] = {
        {90, 270 * 1536 + 1264, -15 * 1536 + 14, "cos 90 is not 0: both land just below a whole number"},
        {45, 65 * 1536 + 767, -21 * 1536 + 0, "pixel (0, 0) reads padded row 44, column 767"},
    };
    for (const Case &c : cases) {
        model::blockTables(c.degrees, references, displacements);
        EXPECT_EQ(references[0], c.reference0) << c.degrees << " degrees: " << c.why;
        EXPECT_EQ(displacements[0], c.displacement0) << c.degrees << " degrees: " << c.why;
    }
    // Entry (15, 15) is the pixel the others are measured from, so a value other than 0 would
    // shift the block's reads away from its reference.
    for (int degrees = 0; degrees < 360; ++degrees) {
        model::blockTables(degrees, references, displacements);
        EXPECT_EQ(displacements[15 * 32 + 15], 0) << "the reference pixel itself at " << degrees;
    }
}

}  // namespace
