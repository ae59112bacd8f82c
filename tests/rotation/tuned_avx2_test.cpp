// The AVX2 band kernels of DC block, DC block unroll, simple, boundary, simple(float) and
// boundary(float), held bit for bit to the plain algorithm and to the model at every angle: as one
// band of the whole image, and cut into uneven bands, some starting inside a block of 32 rows or
// a group of eight, each band run alone on an output that holds a marker, which every row outside
// the band must keep.
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/span_search.h"
#include "rotation/startup.h"
#include "rotation/tuned/avx2/block_and_float.h"
#include "tests/support/model.h"
#include "tests/support/test_images.h"

namespace {

using model::Image;

#if defined(__x86_64__)

struct Kernel {
    int algo;
    BandKernel run;
};

const Kernel kKernels[] = {
    {0, avx2::dcBlockBand},     {10, avx2::dcBlockUnrollBand},    {1, avx2::simpleBand},
    {2, avx2::boundaryBand},    {3, avx2::simpleFloatBand},       {4, avx2::boundaryFloatBand},
};

struct Source {
    const char *name;
    Image (*make)();
};

Image randomSource() { return testimages::randomPicture(777u); }

const Source kSources[] = {{"TestPattern", model::testPattern}, {"Random", randomSource}};

// Row boundaries of the uneven splits: bands that start inside a block of 32 rows and inside a
// group of eight, one of a single row.
const std::vector<std::vector<int>> kSplits = {
    {0, 1, 333, 1024},
    {0, 17, 40, 41, 1000, 1024},
};

constexpr Pixel kUnwritten = 0xA5C3E1F7u;   // no pixel of either source nor 0

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Rows [j0, j1) of the output equal want's, and every other row still holds the marker.
testing::AssertionResult bandWritten(const Image &want, int j0, int j1)
{
    for (int k = 0; k < kPixels; k++) {
        const int row = k / kSide;
        const bool inBand = row >= j0 && row < j1;
        const Pixel expected = inBand ? want[k] : kUnwritten;
        if (rotatedPixels[k] != expected)
            return testing::AssertionFailure()
                   << "band [" << j0 << ", " << j1 << "): row " << row << ", column " << k % kSide << ": got "
                   << testimages::hex(rotatedPixels[k]) << ", want "
                   << (inBand ? testimages::hex(expected) : std::string("the row left alone"));
    }
    return testing::AssertionSuccess();
}

class Avx2BandKernel : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Avx2BandKernel, EqualsPlainAndModelAtEveryAngle)
{
    if (!haveAvx2()) GTEST_SKIP() << "this processor has no AVX2: its band kernels cannot run here";
    static const bool started = (startup(nullptr), true);
    (void)started;
    const Source &source = kSources[std::get<0>(GetParam())];
    const Kernel &kernel = kKernels[std::get<1>(GetParam())];
    const Image pixels = source.make();
    std::copy(pixels.begin(), pixels.end(), basePixels);
    buildTransposed();
    buildPaddedSource();

    int left[kSide], right[kSide];
    Image plain(kPixels), want;
    int failures = 0;
    for (int degrees = 0; degrees < 360 && failures < 3; degrees++) {
        SCOPED_TRACE(testing::Message() << algos[kernel.algo] << " at " << degrees << " degrees on "
                                        << source.name);
        runAlgorithm(kernel.algo, degrees);
        std::copy(rotatedPixels, rotatedPixels + kPixels, plain.begin());
        model::render(kernel.algo, degrees, pixels, want);

        StepBands step{kernel.algo, degrees, radiansOf(degrees), nullptr, nullptr};
        if (kernel.algo == 2) recordSpans(floatWalk<double>(step.theta), left, right);
        if (kernel.algo == 4) recordSpans(floatWalk<float>(step.theta), left, right);
        if (kernel.algo == 2 || kernel.algo == 4) step.left = left, step.right = right;

        std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten);
        kernel.run(step, 0, kSide);
        const testing::AssertionResult samePlain = testimages::sameImage(rotatedPixels, plain);
        const testing::AssertionResult sameModel = testimages::sameImage(rotatedPixels, want);
        EXPECT_TRUE(samePlain) << "whole image against the plain algorithm";
        EXPECT_TRUE(sameModel) << "whole image against the model";
        failures += !samePlain || !sameModel;

        // Each band alone: its own rows exactly, nothing outside them.
        for (const std::vector<int> &split : kSplits)
            for (std::size_t b = 1; b < split.size(); b++) {
                std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten);
                kernel.run(step, split[b - 1], split[b]);
                const testing::AssertionResult band = bandWritten(want, split[b - 1], split[b]);
                EXPECT_TRUE(band) << "against the model";
                failures += !band;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, Avx2BandKernel,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kSources))),
                     testing::Range(0, static_cast<int>(std::size(kKernels)))),
    [](const testing::TestParamInfo<std::tuple<int, int>> &info) {
        return std::string(kSources[std::get<0>(info.param)].name) + "_algo" +
               std::to_string(kKernels[std::get<1>(info.param)].algo);
    });

#else

TEST(Avx2BandKernel, EqualsPlainAndModelAtEveryAngle)
{
    GTEST_SKIP() << "not an x86-64 build: there are no AVX2 band kernels to test";
}

#endif

}  // namespace
