// The tuned engine's kernel tables: every instruction set's own band kernels held bit for bit to
// the plain algorithm and to the model at every angle, as one band of the whole image and cut into
// uneven bands, some starting inside a block of 32 rows or a group of eight, each band run alone on
// an output that holds a marker, which every row outside the band must keep. A set this processor
// cannot run is skipped with the reason.
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "rotation/tuned/band_kernels.h"
#include "tests/support/model.h"
#include "tests/support/test_images.h"

namespace {

using model::Image;

// A set's own kernel for one algorithm.
struct Kernel {
    std::size_t set;
    int algo;
};

void PrintTo(const Kernel &k, std::ostream *os) { *os << kernelSets()[k.set].name << " kernel of " << algos[k.algo]; }

std::vector<Kernel> ownKernels()
{
    std::vector<Kernel> list;
    for (std::size_t s = 0; s < kernelSets().size(); s++)
        for (int a = 0; a < kAlgoCount; a++)
            if (kernelSets()[s].kernels[a]) list.push_back({s, a});
    return list;
}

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

TEST(KernelSets, PortableSetIsLastRunsEverywhereAndHasEveryKernel)
{
    const std::vector<KernelSet> &sets = kernelSets();
    ASSERT_FALSE(sets.empty());
    const KernelSet &last = sets.back();
    EXPECT_STREQ(last.value, "none");
    EXPECT_TRUE(last.runsHere());
    for (int a = 0; a < kAlgoCount; a++) EXPECT_NE(last.kernels[a], nullptr) << algos[a] << " has no portable kernel";
}

class OwnKernel : public testing::TestWithParam<std::tuple<int, Kernel>> {};

TEST_P(OwnKernel, EqualsPlainAndModelAtEveryAngle)
{
    const Source &source = kSources[std::get<0>(GetParam())];
    const Kernel kernel = std::get<1>(GetParam());
    const KernelSet &set = kernelSets()[kernel.set];
    if (!set.runsHere()) GTEST_SKIP() << "this processor has no " << set.name << ": its band kernels cannot run here";
    const BandKernel run = set.kernels[kernel.algo];
    static const bool started = (startup(nullptr), true);
    (void)started;
    const Image pixels = source.make();
    std::copy(pixels.begin(), pixels.end(), basePixels);
    buildTransposed();
    buildPaddedSource();

    int left[kSide], right[kSide];
    Image plain(kPixels), want;
    int failures = 0;
    for (int degrees = 0; degrees < 360 && failures < 3; degrees++) {
        SCOPED_TRACE(testing::Message() << set.name << " kernel of " << algos[kernel.algo] << " at " << degrees
                                        << " degrees on " << source.name);
        runAlgorithm(kernel.algo, degrees);
        std::copy(rotatedPixels, rotatedPixels + kPixels, plain.begin());
        model::render(kernel.algo, degrees, pixels, want);
        const StepBands step = prepareStep(kernel.algo, degrees, left, right);

        std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten);
        run(step, 0, kSide);
        const testing::AssertionResult samePlain = testimages::sameImage(rotatedPixels, plain);
        const testing::AssertionResult sameModel = testimages::sameImage(rotatedPixels, want);
        EXPECT_TRUE(samePlain) << "whole image against the plain algorithm";
        EXPECT_TRUE(sameModel) << "whole image against the model";
        failures += !samePlain || !sameModel;

        // Each band alone: its own rows exactly, nothing outside them.
        for (const std::vector<int> &split : kSplits)
            for (std::size_t b = 1; b < split.size(); b++) {
                std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten);
                run(step, split[b - 1], split[b]);
                const testing::AssertionResult band = bandWritten(want, split[b - 1], split[b]);
                EXPECT_TRUE(band) << "against the model";
                failures += !band;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, OwnKernel,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kSources))), testing::ValuesIn(ownKernels())),
    [](const testing::TestParamInfo<std::tuple<int, Kernel>> &info) {
        const Kernel k = std::get<1>(info.param);
        return std::string(kSources[std::get<0>(info.param)].name) + "_" + kernelSets()[k.set].value + "_algo" +
               std::to_string(k.algo);
    });

}  // namespace
