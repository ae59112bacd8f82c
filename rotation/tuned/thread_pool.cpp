#include "rotation/tuned/thread_pool.h"

#include <algorithm>
#include <chrono>

namespace {

// Band b of n over [0, rows): the bands cover the rows once, their sizes differ by at most one.
int bandStart(int rows, int n, int b) { return int(static_cast<long long>(rows) * b / n); }

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kField = 0xffff;   // the ticket's task fields
std::atomic<int> gAwake{0};                // KeepAwake objects alive

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();   // tells the core this is a wait loop: the other hyperthread gets the issue slots
#endif
}

// Spins until done() holds or kSpinMicros have passed, and on while a KeepAwake lives; true when
// done() holds.
template <class Done>
bool waitFor(Done &&done)
{
    const auto until = Clock::now() + std::chrono::microseconds(ThreadPool::kSpinMicros);
    for (int k = 1;; k++) {
        if (done()) return true;
        if (k % 64 == 0 && Clock::now() >= until) break;   // the clock read costs more than a pause
        relax();
    }
    // Held awake: a yield between looks lets any thread waiting for this CPU (a worker holding the
    // step's last piece among them) run first, where a plain spin would keep it off for a slice.
    while (gAwake > 0) {
        for (int k = 0; k < 64; k++) {
            if (done()) return true;
            relax();
        }
        std::this_thread::yield();
    }
    return done();
}

}  // namespace

ThreadPool::KeepAwake::KeepAwake() { gAwake++; }
ThreadPool::KeepAwake::~KeepAwake() { gAwake--; }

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
    // A worker that ends the process (exit from the code it runs) runs the static destructors
    // itself: it is left to the process's end, never joined by itself.
    for (std::thread &t : workers_) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void ThreadPool::run(const Call &call, int tasks)
{
    const unsigned generation = generation_ + 1;
    call_ = call;
    done_ = 0;
    ticket_ = std::uint64_t(generation) << 32 | std::uint64_t(tasks) << 16;
    generation_ = generation;
    // A worker counts itself asleep under the mutex before it checks generation_ again, so either
    // it sees the new generation or this sees it asleep and wakes it.
    if (sleepers_ > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    take(generation, 0);
    const auto finished = [this, tasks] { return done_ == tasks; };
    if (!waitFor(finished)) {
        std::unique_lock<std::mutex> lock(mutex_);
        callerAsleep_ = true;
        finished_.wait(lock, finished);
        callerAsleep_ = false;
    }
}

void ThreadPool::take(unsigned generation, int thread)
{
    std::uint64_t ticket = ticket_;
    for (;;) {
        const int tasks = int(ticket >> 16 & kField), next = int(ticket & kField);
        if (unsigned(ticket >> 32) != generation || next >= tasks) return;
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1)) continue;
        // Taken: the call cannot end before this task is done, so call_ is still its own.
        const Call call = call_;
        if (call.piece == 0)
            (*call.job)(bandStart(call.rows, threads_, thread), bandStart(call.rows, threads_, thread + 1));
        else
            (*call.job)(next * call.piece, std::min(call.rows, (next + 1) * call.piece));
        // The same handshake as the wake-up: the caller marks itself asleep before its last check.
        if (done_.fetch_add(1) + 1 == tasks && callerAsleep_) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_one();
        }
        if (call.piece == 0) return;   // one band a thread
        ticket = ticket_;
    }
}

void ThreadPool::work(int thread, const std::function<void()> &atStart)
{
    if (atStart) atStart();
    unsigned seen = 0;
    for (;;) {
        const auto called = [&] { return stop_ || generation_ != seen; };
        if (!waitFor(called)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_++;
            wake_.wait(lock, called);
            sleepers_--;
        }
        if (stop_) return;
        seen = generation_;
        take(seen, thread);
    }
}

void ThreadPool::forBands(int rows, const std::function<void(int begin, int end)> &job)
{
    if (threads_ == 1) return job(0, rows);
    run({&job, rows, 0}, threads_);
}

void ThreadPool::forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job)
{
    if (rows <= 0) return;
    piece = std::max({piece, 1, int((rows + kField - 1) / kField)});   // the ticket counts up to kField pieces
    const int pieces = (rows + piece - 1) / piece;
    if (threads_ == 1) {
        for (int p = 0; p < pieces; p++) job(p * piece, std::min(rows, (p + 1) * piece));
        return;
    }
    run({&job, rows, piece}, pieces);
}
