// The product's pool (each thread its own share of 16-row pieces, the rest taken by whoever is
// free, waiting with pauses and yields) against the plainest pool that can split a step: one fixed
// slice of the rows a thread, every thread spinning on pause alone between calls and for the
// call's end, never yielding or sleeping. Both copy the 4 MiB output as the copy ceiling does.
// With every CPU free the plain pool is as good as a pool gets; with fewer free CPUs than threads
// a spinner holds a CPU another thread needs for a whole slice. Run them interleaved, so that the
// machine's drift falls on both:
//   microbench --benchmark_filter=BM_Pool --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
#include "microbench/pools.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image/buffers.h"
#include "rotation/tuned/thread_pool.h"
#include "rotation/tuned/tuned.h"

namespace {

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Thread t of T always copies rows [1024 t/T, 1024 (t+1)/T); the workers spin from their start to
// the pool's end.
class SpinningPool {
public:
    explicit SpinningPool(int threads) : threads_(threads)
    {
        for (int t = 1; t < threads_; t++) workers_.emplace_back(&SpinningPool::work, this, t);
    }
    ~SpinningPool()
    {
        stop_ = true;
        for (std::thread &w : workers_) w.join();
    }
    SpinningPool(const SpinningPool &) = delete;
    SpinningPool &operator=(const SpinningPool &) = delete;

    void forSlices(const std::function<void(int, int)> &job)
    {
        job_ = &job;
        done_ = 0;
        generation_++;
        slice(0);
        while (done_ != threads_ - 1) relax();
    }

private:
    void slice(int t) { (*job_)(kSide * t / threads_, kSide * (t + 1) / threads_); }
    void work(int t)
    {
        for (unsigned seen = 0;;) {
            while (generation_ == seen && !stop_) relax();
            if (stop_) return;
            seen = generation_;
            slice(t);
            done_++;
        }
    }

    const int threads_;
    std::vector<std::thread> workers_;
    const std::function<void(int, int)> *job_ = nullptr;   // written before generation_ moves
    alignas(64) std::atomic<unsigned> generation_{0};
    alignas(64) std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
};

void copyRows(int begin, int end)
{
    std::memcpy(rotatedPixels + begin * kSide, basePixels + begin * kSide, sizeof(Pixel) * kSide * (end - begin));
}

void count(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["steps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The tuned engine's own pool, as the bench's copy ceiling runs it: kept awake through the loop.
void productCopy(benchmark::State &state, int threads)
{
    setTunedThreads(threads);
    const ThreadPool::KeepAwake awake;
    const std::function<void(int, int)> job = copyRows;
    forTunedRows(job);
    for (auto _ : state) {
        forTunedRows(job);
        benchmark::ClobberMemory();
    }
    count(state);
    setTunedThreads(1);   // no worker of this count left to the next benchmark
}

void spinningCopy(benchmark::State &state, int threads)
{
    SpinningPool pool(threads);
    const std::function<void(int, int)> job = copyRows;
    pool.forSlices(job);
    for (auto _ : state) {
        pool.forSlices(job);
        benchmark::ClobberMemory();
    }
    count(state);
}

}  // namespace

void registerPoolBenchmarks(int maxThreads)
{
    for (int t = 1; t <= maxThreads; t++) {
        const std::string at = "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(("BM_PoolCopy/product" + at).c_str(), productCopy, t)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_PoolCopy/spinning" + at).c_str(), spinningCopy, t)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}
