// The AVX2 band kernels of DC block, DC block unroll, simple, boundary, simple(float) and
// boundary(float), held bit for bit to the plain algorithm and to the model at every angle:
// as one band of the whole image and cut into uneven bands, some starting inside a block of 32
// rows or a group of eight, each band run alone on an output that still holds a marker.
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
#include "tests/model/model.h"
#include "tests/test_images.h"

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

// Row boundaries of each split: the whole image as one band; uneven bands; bands that start
// inside a block of 32 rows and inside a group of eight, one of a single row.
const std::vector<std::vector<int>> kSplits = {
    {0, 1024},
    {0, 1, 333, 1024},
    {0, 17, 40, 41, 1000, 1024},
};

constexpr Pixel kUnwritten = 0xA5C3E1F7u;   // no pixel of either source nor 0

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// rows [j0, j1) of the output all still hold the marker
bool untouched(int j0, int j1)
{
    return std::all_of(rotatedPixels + j0 * kSide, rotatedPixels + j1 * kSide,
                       [](Pixel p) { return p == kUnwritten; });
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

        for (const std::vector<int> &split : kSplits) {
            std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten);
            // Last band first: each band must leave the rows above it alone.
            for (std::size_t b = split.size() - 1; b > 0; b--) {
                const int j0 = split[b - 1], j1 = split[b];
                kernel.run(step, j0, j1);
                if (!untouched(0, j0)) {
                    ADD_FAILURE() << "band [" << j0 << ", " << j1 << ") wrote rows before " << j0;
                    failures++;
                }
            }
            const testing::AssertionResult samePlain = testimages::sameImage(rotatedPixels, plain);
            const testing::AssertionResult sameModel = testimages::sameImage(rotatedPixels, want);
            if (!samePlain || !sameModel) failures++;
            EXPECT_TRUE(samePlain) << "against the plain algorithm, in " << split.size() - 1 << " bands";
            EXPECT_TRUE(sameModel) << "against the model, in " << split.size() - 1 << " bands";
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
