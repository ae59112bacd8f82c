#include "rotation/tuned/thread_pool.h"

#include <algorithm>
#include <chrono>

namespace {

// Band b of n over [0, rows): the bands cover the rows once, their sizes differ by at most one.
int bandStart(int rows, int n, int b) { return int(static_cast<long long>(rows) * b / n); }

using Clock = std::chrono::steady_clock;

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();   // tells the core this is a wait loop: the other hyperthread gets the issue slots
#endif
}

// Spins until done() holds or kSpinMicros have passed; true when done() holds.
template <class Done>
bool spinFor(Done &&done)
{
    const auto until = Clock::now() + std::chrono::microseconds(ThreadPool::kSpinMicros);
    for (int k = 1;; k++) {
        if (done()) return true;
        if (k % 64 == 0 && Clock::now() >= until) return false;   // the clock read costs more than a pause
        relax();
    }
}

}  // namespace

ThreadPool::ThreadPool(int threads, std::function<void()> atStart) : threads_(threads < 1 ? 1 : threads)
{
    workers_.reserve(threads_ - 1);
    for (int t = 1; t < threads_; t++) workers_.emplace_back(&ThreadPool::work, this, t, atStart);
}

ThreadPool::~ThreadPool()
{
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);   // a worker between its check and its sleep sees stop_
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void ThreadPool::run(const std::function<void(int thread)> &part)
{
    if (threads_ == 1) return part(0);
    part_ = &part;
    pending_ = threads_ - 1;
    generation_++;
    // A worker counts itself asleep under the mutex before it checks generation_ again, so either
    // it sees the new generation or this sees it asleep and wakes it.
    if (sleepers_ > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    part(0);
    if (!spinFor([this] { return pending_ == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        callerAsleep_ = true;
        done_.wait(lock, [this] { return pending_ == 0; });
        callerAsleep_ = false;
    }
    part_ = nullptr;
}

void ThreadPool::work(int thread, const std::function<void()> &atStart)
{
    if (atStart) atStart();
    unsigned seen = 0;
    for (;;) {
        const auto called = [&] { return stop_ || generation_ != seen; };
        if (!spinFor(called)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_++;
            wake_.wait(lock, called);
            sleepers_--;
        }
        if (stop_) return;
        seen = generation_;
        (*part_)(thread);
        // The same handshake as the wake-up: the caller marks itself asleep before its last check.
        if (--pending_ == 0 && callerAsleep_) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void ThreadPool::forBands(int rows, const std::function<void(int begin, int end)> &job)
{
    const int n = threads_;
    run([&](int t) { job(bandStart(rows, n, t), bandStart(rows, n, t + 1)); });
}

void ThreadPool::forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job)
{
    const int pieces = (rows + piece - 1) / piece;
    nextPiece_ = 0;
    run([&](int) {
        for (int p; (p = nextPiece_++) < pieces;) job(p * piece, std::min(rows, (p + 1) * piece));
    });
}
