// The bench's sampling against the plain loop of BM_Algorithm, in one process: BM_BenchSample
// times tuned 9 as the bench's rounds do (takeSample: the row's select, the wait for quiet
// workers, the settling steps, a clock read a step), each sample after one of the copy ceiling on
// another thread count, as the rounds put other rows between, with the pools of the bench's
// thread counts kept. Run both interleaved, so that the machine's drift falls on both:
//   microbench --benchmark_filter='BM_(BenchSample|Algorithm/algo:9/tuned:1)/'
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=8 --benchmark_min_time=0.5
#include "microbench/sampling.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "cli/bench/record/plan.h"
#include "cli/bench/run/bench_run.h"
#include "image/buffers.h"
#include "rotation/cpus.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

namespace {

Subject tunedRow(int algo, int threads)
{
    return {Row{RowKind::Algorithm, algo, algos[algo], Engine::Tuned, threads, {}, {}}, [threads] { setTunedThreads(threads); },
            [algo](int degrees) { runTuned(algo, degrees); }};
}

Subject copyRow(int threads)
{
    return {Row{RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, threads, {}, {}}, [threads] { setTunedThreads(threads); },
            [](int) {
                forTunedRows([](int begin, int end) {
                    std::memcpy(rotatedPixels + begin * kSide, basePixels + begin * kSide,
                                sizeof(Pixel) * kSide * (end - begin));
                });
            }};
}

// Argument: threads (0 for every usable CPU). The copy between runs on 1 thread, or on every CPU
// when the row itself runs on 1.
void BM_BenchSample(benchmark::State &state)
{
    const int all = usableCpus(), threads = state.range(0) ? int(state.range(0)) : all;
    keepTunedPools({1, 8, all});
    const Subject row = tunedRow(9, threads), between = copyRow(threads == 1 ? all : 1);
    // The bench's samples (at least 0.25 s each), sized from a few steps rather than its sweep.
    Plan plan = kFullPlan;
    plan.warmupSteps = 0;
    RowRun rowRun, betweenRun;
    warmUp(between, plan, betweenRun);
    warmUp(row, plan, rowRun);
    state.SetLabel(std::string(algos[9]) + ", tuned on " + std::to_string(threads) + " threads, sampled as the bench");
    double seconds = 0, steps = 0;
    for (auto _ : state) {
        Samples other, taken;
        takeSample(between, betweenRun, other);
        takeSample(row, rowRun, taken);
        state.SetIterationTime(rowRun.sampleSeconds);
        seconds += rowRun.sampleSeconds;
        steps += rowRun.steps;
    }
    state.counters["steps"] = benchmark::Counter(seconds > 0 ? steps / seconds : 0);
    keepTunedPools({});
    setTunedThreads(1);
}

}  // namespace

void registerSamplingBenchmarks()
{
    benchmark::RegisterBenchmark("BM_BenchSample", BM_BenchSample)
        ->ArgName("threads")
        ->Args({1})
        ->Args({8})
        ->Args({0})
        ->UseManualTime()   // the samples' own timed steps, as the bench counts them
        ->Unit(benchmark::kMillisecond);
}
