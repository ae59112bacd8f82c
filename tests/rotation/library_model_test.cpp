// The library against the model, bit for bit: every algorithm on pictures it prepared itself
// and on pictures it has not seen, its tables, and the output that start-up leaves.
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "tests/support/model.h"
#include "rotation/block_tables.h"
#include "rotation/cpus.h"
#include "rotation/engine.h"
#include "rotation/tuned/band_kernels.h"
#include "rotation/tuned/tuned.h"
#include "rotation/registry.h"
#include "rotation/span_table.h"
#include "rotation/startup.h"
#include "tests/support/test_images.h"

namespace {

using model::Image;
using testimages::Describe;

// The tables depend on nothing a test changes, so one start-up serves the whole process.
void startOnce()
{
    static const bool started = (startup(nullptr), true);
    (void)started;
}

// A new source with its transposed and padded copies, as start-up derives them.
void loadSource(const Image &pixels)
{
    std::copy(pixels.begin(), pixels.end(), basePixels);
    buildTransposed();
    buildPaddedSource();
}

std::vector<int> allAngles()
{
    std::vector<int> angles(360);
    for (int a = 0; a < 360; ++a)
        angles[a] = a;
    return angles;
}

// Every seventh degree, plus the quarter turns and their neighbours, where cos or sin is
// almost but not quite 0.
std::vector<int> spreadOfAngles()
{
    std::vector<int> angles;
    for (int a = 0; a < 360; a += 7)
        angles.push_back(a);
    for (int quarter : {90, 180, 270})
        for (int a : {quarter - 1, quarter, quarter + 1})
            angles.push_back(a);
    angles.push_back(359);
    return angles;
}

Image randomSource() { return testimages::randomPicture(20240601u); }

struct Source {
    const char *name;
    Image (*make)();
    Describe describe;
    std::vector<int> angles;
};

const Source kSources[] = {
    {"TestPattern", model::testPattern, testimages::hex, allAngles()},
    {"Coordinates", testimages::coordinatePicture, testimages::describeCoordinate, allAngles()},
    {"Random", randomSource, testimages::hex, spreadOfAngles()},
};

// The thread counts the tuned engine is held to the model at: odd counts that do not divide the
// 1024 rows, so that bands start inside blocks and mid-way through spans, and every usable CPU.
std::vector<int> threadCounts() { return {1, 2, 3, 7, usableCpus()}; }

struct Run {
    std::string name;
    Engine engine;
    int threads;
    const char *vectors;   // the tuned engine's path, by its ROTBENCH_VECTORS value
};

// The plain engine, and the tuned engine on every vector path this processor runs (the portable
// one included): the best at each thread count, the lower ones (whose own kernels the kernel table
// tests cut into uneven bands) on one thread and on seven. The kernel table tests skip, with the
// reason, the paths it cannot run.
std::vector<Run> runs()
{
    std::vector<Run> list = {{"plain", Engine::Plain, 1, nullptr}};
    bool best = true;
    for (const KernelSet &set : kernelSets()) {
        if (!set.runsHere()) continue;
        for (int n : best ? threadCounts() : std::vector<int>{1, 7})
            list.push_back({"tuned " + std::string(set.name) + " on " + std::to_string(n) + " threads",
                            Engine::Tuned, n, set.value});
        best = false;
    }
    return list;
}

// Every run of algo against the model at each of the source's angles; the model is rendered once
// an angle for all of them.
void expectMatchesModel(const Source &source, int algo)
{
    startOnce();
    const Image pixels = source.make();
    loadSource(pixels);
    const std::vector<Run> all = runs();
    std::vector<std::vector<int>> differing(all.size());
    std::vector<std::string> first(all.size());
    Image want;
    for (int degrees : source.angles) {
        model::render(algo, degrees, pixels, want);
        for (std::size_t r = 0; r < all.size(); ++r) {
            setTunedThreads(all[r].threads);
            if (all[r].vectors) {
                ASSERT_TRUE(setTunedVectors(all[r].vectors)) << all[r].name;
            }
            std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0xDEADBEEF));   // no row left over
            runEngine(all[r].engine, algo, degrees);
            const testing::AssertionResult same = testimages::sameImage(rotatedPixels, want, source.describe);
            if (!same) {
                if (differing[r].empty())
                    first[r] = same.message();
                differing[r].push_back(degrees);
            }
        }
    }
    setTunedThreads(1);
    for (std::size_t r = 0; r < all.size(); ++r) {
        if (differing[r].empty())
            continue;
        std::string angles;
        for (std::size_t k = 0; k < differing[r].size() && k < 20; ++k)
            angles += " " + std::to_string(differing[r][k]);
        if (differing[r].size() > 20)
            angles += " ...";
        ADD_FAILURE() << algos[algo] << " (algo " << algo << "), " << all[r].name << ", on " << source.name
                      << " differs at " << differing[r].size() << " of " << source.angles.size()
                      << " angles:" << angles << "\nat " << differing[r][0] << " degrees: " << first[r];
    }
}

class LibraryMatchesModel : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(LibraryMatchesModel, AtEveryAngle)
{
    expectMatchesModel(kSources[std::get<0>(GetParam())], std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LibraryMatchesModel,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kSources))),
                     testing::Range(0, model::kAlgorithms)),
    [](const testing::TestParamInfo<std::tuple<int, int>> &info) {
        return std::string(kSources[std::get<0>(info.param)].name) + "_algo" +
               std::to_string(std::get<1>(info.param));
    });

// A pair of the library's tables (one row an angle) against the model's at every angle.
struct TablePair {
    const char *names[2];
    int (*tables[2])[1024];
    void (*model)(int degrees, int first[model::kSide], int second[model::kSide]);
};

void expectTablesMatch(const TablePair &pair)
{
    startOnce();
    int want[2][model::kSide];
    for (int degrees = 0; degrees < 360; ++degrees) {
        pair.model(degrees, want[0], want[1]);
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE(testimages::sameTable(pair.tables[t][degrees], want[t]))
                << pair.names[t] << " at " << degrees << " degrees";
    }
}

TEST(LibraryTables, SpanTable) { expectTablesMatch({{"boundsl", "boundsr"}, {boundsl, boundsr}, model::spanBounds}); }

TEST(LibraryTables, BlockTables)
{
    expectTablesMatch({{"rotTable1", "rotTable2"}, {rotTable1, rotTable2}, model::blockTables});
}

// Start-up runs the span search for every angle in turn, so it leaves the last one's output.
TEST(LibraryStartup, LeavesBoundaryIntAt359)
{
    startup(nullptr);
    const Image pattern = model::testPattern();
    EXPECT_TRUE(testimages::sameImage(basePixels, pattern)) << "source";
    EXPECT_TRUE(testimages::sameImage(rotatedPixels, model::render(6, 359, pattern))) << "output";
}

}  // namespace
