// The tuned engine: each step's shared work (the span search, the table rows) done once on the
// calling thread, then the output rows split in pieces over the pool, each written by the kernel
// of the chosen instruction set.
#include "rotation/tuned/tuned.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "image/buffers.h"
#include "rotation/span_search.h"
#include "rotation/span_table.h"
#include "rotation/tuned/band_kernels.h"
#include "rotation/tuned/thread_pool.h"

namespace {

constexpr int kMaxThreads = kSide;   // more would leave bands without a row
constexpr int kPieceRows = 16;

// The kernels of every algorithm from set `first` of kernelSets() on: the set's own, or the first
// later set's where it has none.
struct Path {
    std::size_t first = 0;
    bool forced = false;   // chosen by ROTBENCH_VECTORS
    std::string problem;   // why ROTBENCH_VECTORS was not followed
    BandKernel table[kAlgoCount] = {};
    BandKernel limit = nullptr;
    const char *limitForm = "";
};

void fill(Path &path, std::size_t first)
{
    const std::vector<KernelSet> &sets = kernelSets();
    path.first = first;
    for (int a = 0; a < kAlgoCount; a++)
        for (std::size_t s = sets.size(); s-- > first;)
            if (sets[s].kernels[a]) path.table[a] = sets[s].kernels[a];
    for (std::size_t s = sets.size(); s-- > first;)
        if (sets[s].limit) path.limit = sets[s].limit, path.limitForm = sets[s].limitForm;
}

std::string availableNames()
{
    std::string names;
    for (const KernelSet &set : kernelSets())
        if (set.runsHere()) names += (names.empty() ? "" : ", ") + std::string(set.name);
    return names;
}

// The best set this processor runs, unless ROTBENCH_VECTORS names another it runs. A wrong value
// is not quietly replaced by a guess at what was meant: the caller hears of it, and the path stays
// the best, named as such in every report.
Path fromEnvironment()
{
    const std::vector<KernelSet> &sets = kernelSets();
    Path path;
    std::size_t best = 0;
    while (!sets[best].runsHere()) best++;   // the portable set, last, runs everywhere
    fill(path, best);
    const char *value = std::getenv("ROTBENCH_VECTORS");
    if (!value || !*value) return path;   // set empty: as if unset
    const std::string wanted = value;
    const auto named = std::find_if(sets.begin(), sets.end(), [&](const KernelSet &s) { return wanted == s.value; });
    if (named == sets.end()) {
        std::string values;
        for (const KernelSet &set : sets) values += (values.empty() ? "" : ", ") + std::string(set.value);
        path.problem = "ROTBENCH_VECTORS='" + wanted + "' is not a vector path of this build (" + values + ")";
    } else if (!named->runsHere()) {
        path.problem = "ROTBENCH_VECTORS=" + wanted + ": this processor has no " + named->name + " (available: " +
                       availableNames() + ")";
    } else {
        fill(path, std::size_t(named - sets.begin()));
        path.forced = true;
    }
    return path;
}

Path &path()
{
    static Path chosen = fromEnvironment();
    return chosen;
}

int gThreads = 1;
void (*gWorkerStart)() = nullptr;
std::unique_ptr<ThreadPool> gPool;
// The counts whose pools outlive a change of count (keepTunedPools), and those pools while unused.
std::vector<int> gKeptCounts;
std::map<int, std::unique_ptr<ThreadPool>> gKept;

bool kept(int threads)
{
    return std::find(gKeptCounts.begin(), gKeptCounts.end(), threads) != gKeptCounts.end();
}

ThreadPool &pool()
{
    if (!gPool) gPool = std::make_unique<ThreadPool>(gThreads, gWorkerStart ? gWorkerStart : std::function<void()>());
    return *gPool;
}

}  // namespace

void setTunedThreads(int threads)
{
    const int n = std::clamp(threads, 1, kMaxThreads);
    if (n == gThreads) return;
    if (gPool && kept(gThreads)) gKept[gThreads] = std::move(gPool);
    gPool.reset();   // joins the old workers before the new ones start
    gThreads = n;
    if (const auto k = gKept.find(n); k != gKept.end()) {
        gPool = std::move(k->second);
        gKept.erase(k);
    }
    pool();
}

bool keptPoolsAsleep()
{
    return std::all_of(gKept.begin(), gKept.end(), [](const auto &k) { return k.second->asleep(); });
}

void keepTunedPools(const std::vector<int> &threadCounts)
{
    gKeptCounts.clear();
    for (int t : threadCounts) gKeptCounts.push_back(std::clamp(t, 1, kMaxThreads));
    for (auto k = gKept.begin(); k != gKept.end();) k = kept(k->first) ? std::next(k) : gKept.erase(k);
}

int tunedThreads() { return gThreads; }

void setTunedWorkerStart(void (*start)())
{
    if (start == gWorkerStart) return;
    gWorkerStart = start;
    gPool.reset();
    gKept.clear();
}

std::string tunedVectorsProblem() { return path().problem; }

bool setTunedVectors(const std::string &value)
{
    const std::vector<KernelSet> &sets = kernelSets();
    for (std::size_t s = 0; s < sets.size(); s++)
        if (value == sets[s].value) {
            if (!sets[s].runsHere()) return false;
            fill(path(), s);
            return true;
        }
    return false;
}

const char *tunedVectorPath() { return kernelSets()[path().first].name; }

std::string tunedVectorsSummary()
{
    return std::string(tunedVectorPath()) + (path().forced ? ", forced by ROTBENCH_VECTORS" : "") +
           " (available: " + availableNames() + ")";
}

namespace {

// The vector kernels and the limit read the padded copies, the transpose where a row runs nearer
// the source's columns: built at the engine's first step where the program has not built them (it
// may have prepared the source alone), and from then on buildPaddedSource keeps them fresh.
void needPaddedCopies()
{
    if (!basePixelsExt) buildPaddedSource();
    if (!basePixelsExtR) buildPaddedTranspose();
}

}  // namespace

StepBands prepareStep(int algo, int degrees, int *left, int *right)
{
    StepBands step{algo, degrees, radiansOf(degrees), nullptr, nullptr};
    needPaddedCopies();
    const auto search = [&](const auto &walk) {
        recordSpans(walk, left, right);
        step.left = left, step.right = right;
    };
    switch (kAlgorithms[algo].work) {
    case SharedWork::None: break;
    case SharedWork::SpansOfDoubleWalk: search(floatWalk<double>(step.theta)); break;
    case SharedWork::SpansOfFloatWalk: search(floatWalk<float>(step.theta)); break;
    case SharedWork::SpansOfFixedWalk: search(fixedWalk(step.theta)); break;
    case SharedWork::SpanTableRows: step.left = boundsl[degrees], step.right = boundsr[degrees]; break;
    }
    return step;
}

void runTuned(int algo, int degrees)
{
    if (unsigned(algo) >= unsigned(kAlgoCount)) return;
    // The step's bounds; steps run one at a time, from one thread.
    static int left[kSide], right[kSide];
    const StepBands step = prepareStep(algo, degrees, left, right);
    const BandKernel kernel = path().table[algo];
    forTunedRows([&](int j0, int j1) { kernel(step, j0, j1); });
}

void runTunedLimit(int degrees)
{
    const StepBands step{-1, degrees, radiansOf(degrees), nullptr, nullptr};
    needPaddedCopies();
    const BandKernel kernel = path().limit;
    forTunedRows([&](int j0, int j1) { kernel(step, j0, j1); });
}

const char *tunedLimitForm() { return path().limitForm; }

void forTunedRows(const std::function<void(int j0, int j1)> &rows)
{
    ThreadPool &threads = pool();
    if (threads.threads() == 1) return rows(0, kSide);
    // Pieces of 16 rows (two groups of the 8-row kernels), each thread its own share of them at
    // every step: a thread the machine holds up delays one piece, not its whole share, since the
    // others take what it left.
    threads.forPieces(kSide, kPieceRows, rows);
}
