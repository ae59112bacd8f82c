// The fixed-point span kernels of every kernel set against the portable ones (the plain row loops)
// on bounds the span search seldom gives: spans that start or end on, just before or just after
// the edge of a 64-column tile, empty spans, spans of one pixel and rows with none, at angles read
// in tiles and in whole rows, in bands that start anywhere. The sweep against the model reaches
// each angle, but only with the bounds the source's own square gives.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "rotation/tuned/band_kernels.h"
#include "tests/support/test_images.h"

namespace {

// The first tile angles past each axis, the last one before 5 degrees off an axis, where the rows
// start again, and that first row angle.
const int kAngles[] = {1, 4, 5, 86, 91, 176, 185, 269, 356, 359};

// Wanted (L, R) of a row, taken in turn; each is then held inside the row's own span, so that no
// sample lies outside the source.
const std::pair<int, int> kEdges[] = {
    {64, 64}, {63, 65}, {64, 128}, {65, 127}, {127, 129}, {0, 64}, {960, 1024}, {1023, 1024},
    {100, 101}, {192, 193}, {1, 1023}, {1024, 1024}, {0, 1024}, {448, 512}, {511, 576},
};

// The rows' bounds of algo's step at degrees, each row's span narrowed to its entry of kEdges.
StepBands edgeStep(int algo, int degrees, int *left, int *right)
{
    StepBands step = prepareStep(algo, degrees, left, right);
    for (int j = 0; j < kSide; j++) {
        const auto [wantL, wantR] = kEdges[j % std::size(kEdges)];
        const int L = std::clamp(wantL, left[j], right[j]);
        right[j] = std::clamp(wantR, L, right[j]);
        left[j] = L;
    }
    return step;
}

TEST(SpanKernels, BoundsAtTileEdgesGiveThePortableOutput)
{
    static const bool started = (startup(nullptr), true);
    (void)started;
    const testimages::Image source = testimages::coordinatePicture();
    std::copy(source.begin(), source.end(), basePixels);
    buildTransposed();
    buildPaddedSource();   // the copies the kernels read
    static int left[kSide], right[kSide];
    testimages::Image portable(kPixels);
    for (const KernelSet &set : kernelSets()) {
        if (&set == &kernelSets().back()) continue;   // the portable set itself
        if (!set.runsHere()) {
            std::printf("skipped: this processor has no %s, its span kernels cannot run here\n", set.name);
            continue;
        }
        for (const int algo : {6, 7, 8, 9}) {
            if (!set.kernels[algo]) continue;
            for (const int degrees : kAngles) {
                const StepBands step = edgeStep(algo, degrees, left, right);
                kPortableSet.kernels[algo](step, 0, kSide);
                portable.assign(rotatedPixels, rotatedPixels + kPixels);
                std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0xA5C3E1F7u));
                // Bands of one row, of fewer rows than a tile and of many, starting anywhere.
                for (const auto &[j0, j1] : {std::pair{0, 1}, {1, 6}, {6, 333}, {333, 1001}, {1001, 1024}})
                    set.kernels[algo](step, j0, j1);
                ASSERT_TRUE(testimages::sameImage(rotatedPixels, portable, testimages::describeCoordinate))
                    << set.name << " kernel of " << algos[algo] << " at " << degrees << " degrees";
            }
        }
    }
}

}  // namespace
