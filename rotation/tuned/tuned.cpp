// The tuned engine: each step's shared work (the span search, the table rows) done once on the
// calling thread, then the output rows split in bands over the pool, each band written by the
// kernel of the best instruction set this processor has.
#include <algorithm>
#include <memory>

#include "rotation/engine.h"
#include "rotation/span_search.h"
#include "rotation/span_table.h"
#include "rotation/tuned/avx2/block_and_float.h"
#include "rotation/tuned/kernels.h"
#include "rotation/tuned/thread_pool.h"

namespace {

constexpr int kMaxThreads = kSide;   // more would leave bands without a row
constexpr int kPieceRows = 16;

bool hasAvx2()
{
#if defined(__x86_64__)
    // Called explicitly: a static initialiser may run before the compiler's own processor probe.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

struct Kernels {
    BandKernel table[kAlgoCount];
    const char *paths;
};

// Chosen once, at the first step.
const Kernels &kernels()
{
    static const Kernels chosen = [] {
        Kernels k;
        std::copy(kScalarKernels, kScalarKernels + kAlgoCount, k.table);
        k.paths = "none";
#if defined(__x86_64__)
        if (hasAvx2()) {
            avx2::useFixedKernels(k.table);
            avx2::useBlockAndFloatKernels(k.table);
            k.paths = "AVX2";
        }
#endif
        return k;
    }();
    return chosen;
}

int gThreads = 1;
std::unique_ptr<ThreadPool> gPool;

ThreadPool &pool()
{
    if (!gPool) gPool = std::make_unique<ThreadPool>(gThreads);
    return *gPool;
}

}  // namespace

void setTunedThreads(int threads)
{
    const int n = std::clamp(threads, 1, kMaxThreads);
    if (n == gThreads) return;
    gThreads = n;
    gPool.reset();   // joins the old workers before the new ones start
    pool();
}

int tunedThreads() { return gThreads; }

const char *tunedVectorPaths() { return kernels().paths; }

void runTuned(int algo, int degrees)
{
    if (unsigned(algo) >= unsigned(kAlgoCount)) return;
    // The step's bounds; steps run one at a time, from one thread.
    static int left[kSide], right[kSide];
    StepBands step{algo, degrees, radiansOf(degrees), nullptr, nullptr};
    switch (algo) {
    case 2: recordSpans(floatWalk<double>(step.theta), left, right); break;
    case 4: recordSpans(floatWalk<float>(step.theta), left, right); break;
    case 6:
    case 8: recordSpans(fixedWalk(step.theta), left, right); break;
    }
    if (algo == 2 || algo == 4 || algo == 6 || algo == 8) step.left = left, step.right = right;
    if (algo == 7 || algo == 9) step.left = boundsl[degrees], step.right = boundsr[degrees];
    const BandKernel kernel = kernels().table[algo];
    forTunedRows([&](int j0, int j1) { kernel(step, j0, j1); });
}

void forTunedRows(const std::function<void(int j0, int j1)> &rows)
{
    ThreadPool &threads = pool();
    if (threads.threads() == 1) return rows(0, kSide);
    // Pieces of 16 rows, taken as threads come free: a thread the machine holds up delays one
    // piece, not a fifteenth of the image. 16 rows are two groups of the 8-row kernels.
    threads.forPieces(kSide, kPieceRows, rows);
}
