// Microbenchmarks: each algorithm stepping one degree per iteration as the window program does, on
// the plain engine and on the tuned one at one thread, at 8 and at every CPU, the tuned kernels at
// single angles, the start-up table builds, the 4 MiB copy that bounds every algorithm from above,
// the pools (pools.cpp) and the bench's sampling (sampling.cpp).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "image/buffers.h"
#include "microbench/pools.h"
#include "microbench/sampling.h"
#include "rotation/block_tables.h"
#include "rotation/cpus.h"
#include "rotation/engine.h"
#include "rotation/tuned/thread_pool.h"
#include "rotation/tuned/tuned.h"
#include "rotation/registry.h"
#include "rotation/span_table.h"
#include "rotation/startup.h"

namespace {

// Arguments: algorithm, engine (0 plain, 1 tuned), threads (0 for every usable CPU).
void BM_Algorithm(benchmark::State &state)
{
    const int algo = int(state.range(0));
    const Engine engine = state.range(1) ? Engine::Tuned : Engine::Plain;
    const int threads = state.range(2) ? int(state.range(2)) : usableCpus();
    setTunedThreads(threads);
    const ThreadPool::KeepAwake awake;   // as the bench keeps its samples
    state.SetLabel(std::string(algos[algo]) +
                   (engine == Engine::Plain ? ", plain" : ", tuned on " + std::to_string(threads) + " threads"));
    int degrees = 0;
    runEngine(engine, algo, degrees);   // the pool's workers awake and the output's pages present
    for (auto _ : state) {
        degrees = nextAngle(degrees);
        runEngine(engine, algo, degrees);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["steps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    setTunedThreads(1);   // no worker of this count left to the next benchmark
}
BENCHMARK(BM_Algorithm)
    ->ArgNames({"algo", "tuned", "threads"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 10, 1), {0}, {1}})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 10, 1), {1}, {1, 8, 0}})
    ->UseRealTime()   // the pool's threads work while the calling one waits
    ->Unit(benchmark::kMillisecond);

// One angle over and over on one thread, the tuned engine's kernels or the limit row (algorithm
// -1): the per-angle cost that a sweep averages away, near the axes and away from them.
void BM_TunedAngle(benchmark::State &state)
{
    const int algo = int(state.range(0)), degrees = int(state.range(1));
    setTunedThreads(1);
    state.SetLabel(algo < 0 ? std::string("limit") : std::string(algos[algo]));
    const auto step = [&] { algo < 0 ? runTunedLimit(degrees) : runTuned(algo, degrees); };
    step();   // the output's pages present
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TunedAngle)
    ->ArgNames({"algo", "degrees"})
    ->ArgsProduct({{-1, 1, 2, 3, 4, 5, 9}, {1, 2, 3, 5, 7, 8, 10, 30, 40, 44, 45, 46, 50, 89, 92, 135, 178, 183, 225, 268, 271}})
    ->Unit(benchmark::kMicrosecond);

// Each iteration builds a table for all 360 angles; items are angles.
template <void (*Build)()>
void BM_Table(benchmark::State &state)
{
    for (auto _ : state) {
        Build();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 360);
}
BENCHMARK_TEMPLATE(BM_Table, genBounds)->Name("BM_GenBounds")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Table, genRotTable)->Name("BM_GenRotTable")->Unit(benchmark::kMillisecond);

void BM_CopyCeiling(benchmark::State &state)
{
    for (auto _ : state) {
        std::memcpy(rotatedPixels, basePixels, sizeof(Pixel) * kPixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * int64_t(sizeof(Pixel)) * kPixels);
}
BENCHMARK(BM_CopyCeiling)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // What was measured: this build of the library, beside the context the library records.
    benchmark::AddCustomContext("rotbench_compiler", ROTBENCH_COMPILER);
    benchmark::AddCustomContext("rotbench_build_type", ROTBENCH_BUILD_TYPE);
    benchmark::AddCustomContext("rotbench_flags", ROTBENCH_FLAGS);
    // The tables every table-driven algorithm reads, built once as the window program builds them.
    startup(nullptr);
    buildPaddedTranspose();   // the limit row reads it at the angles nearer the source's columns
    registerPoolBenchmarks(usableCpus());
    registerSamplingBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
