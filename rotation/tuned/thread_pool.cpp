#include "rotation/tuned/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kField = 0xffff;   // a ticket's piece fields
std::atomic<int> gAwake{0};                // KeepAwake objects alive

// Share t of n over [0, pieces): the shares cover the pieces once, their sizes differ by at most one.
int shareStart(int pieces, int n, int t) { return int(static_cast<long long>(pieces) * t / n); }

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();   // tells the core this is a wait loop: less power, and no pipeline flush when it ends
#endif
}

// Waits until done() holds: pause after pause, the CPU yielded about every kYieldMicros (so that a
// thread waiting for this CPU, the one holding a call's last piece among them, runs within that
// time rather than after a whole slice), for kSpinMicros or on while a KeepAwake lives, but never
// past `awake`; true when done() holds.
template <class Done>
bool waitFor(Done &&done, Clock::duration awake = Clock::duration::max())
{
    const auto start = Clock::now();
    auto yieldAt = start + std::chrono::microseconds(ThreadPool::kYieldMicros);
    for (int k = 1;; k++) {
        if (done()) return true;
        relax();
        if (k % 32) continue;   // the clock read costs more than a pause
        const auto t = Clock::now();
        if (t < yieldAt) continue;
        if (t - start >= std::chrono::microseconds(ThreadPool::kSpinMicros) && (gAwake == 0 || t - start >= awake))
            return done();
        sched_yield();
        yieldAt = Clock::now() + std::chrono::microseconds(ThreadPool::kYieldMicros);
    }
}

std::uint64_t ticketOf(unsigned generation, int front, int back)
{
    return std::uint64_t(generation) << 32 | std::uint64_t(front) << 16 | std::uint64_t(back);
}

// The next piece of a share's ticket for call `generation`, from its front or its back; -1 when
// none is left or the ticket is another call's.
int takePiece(std::atomic<std::uint64_t> &ticket, unsigned generation, bool fromFront)
{
    std::uint64_t t = ticket.load(std::memory_order_acquire);
    for (;;) {
        const int front = int(t >> 16 & kField), back = int(t & kField);
        if (unsigned(t >> 32) != generation || front >= back) return -1;
        const std::uint64_t taken = fromFront ? t + (std::uint64_t(1) << 16) : t - 1;
        if (ticket.compare_exchange_weak(t, taken, std::memory_order_acq_rel, std::memory_order_acquire))
            return fromFront ? front : back - 1;
    }
}

}  // namespace

ThreadPool::KeepAwake::KeepAwake() { gAwake++; }
ThreadPool::KeepAwake::~KeepAwake() { gAwake--; }

ThreadPool::ThreadPool(int threads, std::function<void()> atStart)
    : threads_(threads < 1 ? 1 : threads), shares_(size_t(threads_))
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

void ThreadPool::run(const Call &call)
{
    const unsigned generation = generation_ + 1;
    const int pieces = call.pieces;
    call_ = call;
    done_ = 0;
    for (int t = 0; t < threads_; t++)
        shares_[size_t(t)].ticket.store(ticketOf(generation, shareStart(pieces, threads_, t),
                                                 shareStart(pieces, threads_, t + 1)),
                                        std::memory_order_relaxed);
    generation_ = generation;   // publishes the tickets and the call
    // A worker counts itself asleep under the mutex before it checks generation_ again, so either
    // it sees the new generation or this sees it asleep and wakes it.
    if (sleepers_ > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    take(generation, 0);
    const auto finished = [this, pieces] { return done_.load(std::memory_order_acquire) == pieces; };
    if (!waitFor(finished)) {
        std::unique_lock<std::mutex> lock(mutex_);
        callerAsleep_ = true;
        finished_.wait(lock, finished);
        callerAsleep_ = false;
    }
}

void ThreadPool::take(unsigned generation, int thread)
{
    int ran = 0;
    Call call{};
    const auto runPiece = [&](int p) {
        // Taken: the call cannot end before this piece is done, so call_ is still its own.
        if (ran++ == 0) call = call_;
        (*call.job)(p * call.piece, std::min(call.rows, (p + 1) * call.piece));
    };
    for (int p; (p = takePiece(shares_[size_t(thread)].ticket, generation, true)) >= 0;) runPiece(p);
    for (int k = 1; k < threads_; k++) {
        std::atomic<std::uint64_t> &other = shares_[size_t((thread + k) % threads_)].ticket;
        for (int p; (p = takePiece(other, generation, false)) >= 0;) runPiece(p);
    }
    if (ran == 0) return;
    // One count per thread and call, not one per piece: the line of done_ moves once a thread.
    // The same handshake as the wake-up: the caller marks itself asleep before its last check.
    if (done_.fetch_add(ran, std::memory_order_acq_rel) + ran == call.pieces && callerAsleep_) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_one();
    }
}

void ThreadPool::work(int thread, const std::function<void()> &atStart)
{
    if (atStart) atStart();
    unsigned seen = 0;
    for (;;) {
        const auto called = [&] { return stop_ || generation_ != seen; };
        if (!waitFor(called, std::chrono::milliseconds(kAwakeMillis))) {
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

void ThreadPool::forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job)
{
    if (rows <= 0) return;
    piece = std::max({piece, 1, int((rows + kField - 1) / kField)});   // a ticket counts up to kField pieces
    const int pieces = (rows + piece - 1) / piece;
    if (threads_ == 1) {
        for (int p = 0; p < pieces; p++) job(p * piece, std::min(rows, (p + 1) * piece));
        return;
    }
    run({&job, rows, piece, pieces});
}
