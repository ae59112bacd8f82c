// The library against the model, bit for bit: every algorithm on pictures it prepared itself
// and on pictures it has not seen, on both engines and through every instruction set's own band
// kernels, its tables, and the output that start-up leaves. The model renders each source and
// angle once, and every run of the library is held to that one output; each run is made on one
// source, the one that shows its faults best.
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "tests/support/model.h"
#include "tests/support/sweep.h"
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

Image coordinateSource() { return testimages::coordinatePicture(); }
Image randomSource() { return testimages::randomPicture(777u); }

// What a source is run through. No code of the library looks at a pixel's value, so a run made
// on one source that tells every source pixel apart would find nothing more on another:
//   Plain    the plain engine alone (on the program's own picture, as the window shows it);
//   Engines  the plain engine, and the tuned engine as a caller takes it: on one thread on the
//            best path, and through the pool on every path this processor runs (each pixel names
//            the source pixel it came from, so a failure says where a run read);
//   Kernels  the plain engine, and each kernel set's own kernels alone, whole and in bands (on
//            random pixels, any bit of which may be wrong).
enum class Runs { Plain, Engines, Kernels };

struct Source {
    const char *name;
    Image (*make)();
    Describe describe;
    Runs runs;
};

const Source kSources[] = {
    {"TestPattern", model::testPattern, testimages::hex, Runs::Plain},
    {"Coordinates", coordinateSource, testimages::describeCoordinate, Runs::Engines},
    {"Random", randomSource, testimages::hex, Runs::Kernels},
};

constexpr Pixel kUnwritten = 0xA5C3E1F7u;   // no pixel of any source nor 0

// Row boundaries of the uneven split a set's own kernel is cut into: bands that start and end
// inside a block of 32 rows and inside a group of eight, two of a single row, one of hundreds.
const std::vector<int> kSplit = {0, 1, 17, 40, 41, 333, 1000, 1024};

// The first pixel in [from, to) where the output differs from want, or to.
long firstDifferent(const Image &want, long from, long to)
{
    const Pixel *out = rotatedPixels;
    if (std::equal(out + from, out + to, want.begin() + from)) return to;   // the common case, at memcmp's speed
    return std::mismatch(out + from, out + to, want.begin() + from).first - out;
}

// The first pixel in [from, to) that no longer holds the marker, or to. Each run of 4096 pixels
// is first tested whole, in a loop without an early exit that the compiler turns into vector
// code: the bands' checks read the rest of the image after each band.
long firstWritten(long from, long to)
{
    const Pixel *out = rotatedPixels;
    for (long k = from; k < to; k += 4096) {
        const long end = std::min(to, k + 4096);
        Pixel changed = 0;
        for (long i = k; i < end; i++) changed |= out[i] ^ kUnwritten;
        if (changed) return std::find_if(out + k, out + end, [](Pixel p) { return p != kUnwritten; }) - out;
    }
    return to;
}

// Rows [j0, j1) of the output equal want's, and every other row still holds the marker.
testing::AssertionResult bandWritten(const Image &want, int j0, int j1)
{
    const long end = kPixels;
    for (const auto &[from, to] : {std::pair{0L, long(j0) * kSide}, std::pair{long(j1) * kSide, end}}) {
        const long k = firstWritten(from, to);
        if (k != to)
            return testing::AssertionFailure() << "band [" << j0 << ", " << j1 << "): row " << k / kSide << ", column "
                                               << k % kSide << ": got " << testimages::hex(rotatedPixels[k])
                                               << ", want the row left alone";
    }
    const long k = firstDifferent(want, long(j0) * kSide, long(j1) * kSide);
    if (k != long(j1) * kSide)
        return testing::AssertionFailure() << "band [" << j0 << ", " << j1 << "): row " << k / kSide << ", column "
                                           << k % kSide << ": got " << testimages::hex(rotatedPixels[k]) << ", want "
                                           << testimages::hex(want[k]);
    return testing::AssertionSuccess();
}

// One way of computing an algorithm's output: through an engine, or one kernel set's own kernel
// called directly on the whole image or on the bands of a split.
struct Run {
    std::string name;
    Engine engine;
    int threads;
    const char *vectors;             // the tuned engine's path, by its ROTBENCH_VECTORS value
    BandKernel kernel;               // set: this kernel alone, not an engine
    const std::vector<int> *split;   // with a kernel: its bands, else the whole image
};

// The runs of algo a source takes (Runs above). The tuned engine goes through the pool on seven
// threads (an odd count that does not divide the 1024 rows); the pool's pieces are the same
// whatever the thread count, so other counts repeat these outputs (the thread tests hold the tuned
// engine to the plain one at 1, 2, 3, 7 and all threads). A path takes its set's own kernel or
// falls back to the next set's; each set's own kernel is also run alone, on the whole image and
// on the bands of the uneven split. A sweep for other compiler flags leaves out the pool, which
// flags do not change.
std::vector<Run> runs(int algo, Runs what)
{
    std::vector<Run> list = {{"plain", Engine::Plain, 1, nullptr, nullptr, nullptr}};
    if (what == Runs::Plain) return list;
    const bool pool = sweep::kind() != sweep::Kind::Flags;
    bool best = true;
    for (const KernelSet &set : kernelSets()) {
        if (!set.runsHere()) continue;
        const std::string path = std::string("tuned ") + set.name;
        if (what == Runs::Engines) {
            if (best) list.push_back({path + " on 1 thread", Engine::Tuned, 1, set.value, nullptr, nullptr});
            if (pool) list.push_back({path + " on 7 threads", Engine::Tuned, 7, set.value, nullptr, nullptr});
        } else if (set.kernels[algo]) {
            const std::string own = std::string(set.name) + " kernel";
            std::string bands;
            for (int row : kSplit) bands += (bands.empty() ? "" : " ") + std::to_string(row);
            list.push_back({own + " on the whole image", Engine::Tuned, 1, nullptr, set.kernels[algo], nullptr});
            list.push_back({own + " in bands split at " + bands, Engine::Tuned, 1, nullptr, set.kernels[algo], &kSplit});
        }
        best = false;
    }
    return list;
}

// The output buffer with every pixel unwritten.
void markAll() { std::fill(rotatedPixels, rotatedPixels + kPixels, kUnwritten); }

// The output of one run into rotatedPixels, against want.
testing::AssertionResult runMatches(const Run &run, int algo, int degrees, const Image &want, Describe describe)
{
    markAll();   // no row left over
    if (!run.kernel) {
        setTunedThreads(run.threads);
        if (run.vectors && !setTunedVectors(run.vectors))
            return testing::AssertionFailure() << "the path " << run.vectors << " cannot be set";
        runEngine(run.engine, algo, degrees);
        return testimages::sameImage(rotatedPixels, want, describe);
    }
    static int left[kSide], right[kSide];
    const StepBands step = prepareStep(algo, degrees, left, right);
    if (!run.split) {
        run.kernel(step, 0, kSide);
        return testimages::sameImage(rotatedPixels, want, describe);
    }
    // Each band alone: its own rows exactly, nothing outside them; the band's rows are unwritten
    // again before the next.
    for (std::size_t b = 1; b < run.split->size(); b++) {
        const int j0 = (*run.split)[b - 1], j1 = (*run.split)[b];
        run.kernel(step, j0, j1);
        testing::AssertionResult band = bandWritten(want, j0, j1);
        if (!band) return band;
        std::fill(rotatedPixels + long(j0) * kSide, rotatedPixels + long(j1) * kSide, kUnwritten);
    }
    return testing::AssertionSuccess();
}

// Every run of algo against the model at each angle of the sweep; the model renders each angle
// once for all of them. A failure names the run, the angles it differs at and the first difference.
void expectMatchesModel(const Source &source, int algo)
{
    startOnce();
    const Image pixels = source.make();
    loadSource(pixels);
    const std::vector<Run> all = runs(algo, source.runs);
    std::vector<std::vector<int>> differing(all.size());
    std::vector<std::string> first(all.size());
    Image want;
    for (int degrees : sweep::angles()) {
        model::render(algo, degrees, pixels, want);
        for (std::size_t r = 0; r < all.size(); ++r) {
            const testing::AssertionResult same = runMatches(all[r], algo, degrees, want, source.describe);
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
                      << " differs at " << differing[r].size() << " of " << sweep::angles().size()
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

TEST(KernelSets, PortableSetIsLastRunsEverywhereAndHasEveryKernel)
{
    const std::vector<KernelSet> &sets = kernelSets();
    ASSERT_FALSE(sets.empty());
    const KernelSet &last = sets.back();
    EXPECT_STREQ(last.value, "none");
    EXPECT_TRUE(last.runsHere());
    for (int a = 0; a < kAlgoCount; a++) EXPECT_NE(last.kernels[a], nullptr) << algos[a] << " has no portable kernel";
}

// A path is taken exactly when this processor runs its set; the sets it lacks, whose kernels the
// sweep above cannot run, are said with the reason.
TEST(KernelSets, OnlyThePathsThisProcessorRunsAreTaken)
{
    std::string lacking;
    const char *best = nullptr;
    for (const KernelSet &set : kernelSets()) {
        EXPECT_EQ(setTunedVectors(set.value), set.runsHere()) << set.name;
        if (!set.runsHere()) lacking += std::string(lacking.empty() ? "" : ", ") + set.name;
        else if (!best) best = set.value;
    }
    ASSERT_TRUE(best && setTunedVectors(best));   // the best path again, as the engine starts
    if (!lacking.empty())
        GTEST_SKIP() << "this processor has no " << lacking << ": those band kernels cannot run here";
}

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
    for (int degrees : sweep::angles()) {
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

// Near the source's columns the tuned block kernels read a transposed copy of the padded source,
// made at their first step: a later source must reach it too, or the second picture would be
// turned from the first one's pixels.
TEST(LibraryTunedEngine, BlockKernelsFollowANewSource)
{
    startOnce();
    setTunedThreads(1);
    for (const Image &pixels : {coordinateSource(), randomSource()}) {
        loadSource(pixels);
        for (int algo : {0, 10})
            for (int degrees : {90, 271}) {
                runEngine(Engine::Tuned, algo, degrees);
                EXPECT_TRUE(testimages::sameImage(rotatedPixels, model::render(algo, degrees, pixels)))
                    << algos[algo] << " at " << degrees << " degrees";
            }
    }
}

}  // namespace
