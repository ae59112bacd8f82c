// A fixed set of worker threads that split a range of rows in pieces.
//
// Thread t of T (the caller is thread 0) owns the same contiguous share of a call's P pieces at
// every call, [P t/T, P (t+1)/T), and takes them from the front, so that its rows stay on its
// core from step to step (where the host leaves the thread on it). Each share has its ticket on a
// cache line of its own, taken by compare-and-swap, and the ticket carries the call's number: a
// worker that comes late finds nothing left to take. A thread whose share is done goes once round
// the other shares, taking their pieces from the back, so that a thread the machine holds up
// delays at most the piece it has, and a call ends when its last piece is done, without waiting
// for a worker the machine has not run yet.
//
// Waiting (for a call, or for the last piece) is a spin with pause and one yield of the CPU about
// every kYieldMicros, never a spin that keeps a thread the call needs off its CPU for a whole
// slice. Between calls the workers wait so for kSpinMicros (the next step usually follows within
// microseconds, and a worker that slept would need a system call and a scheduler pass to start
// it), then sleep, so a pool left alone takes no CPU; while a KeepAwake lives they wait so for up
// to kAwakeMillis: a sample's steps follow each other well within it, and a pool not in use (another
// row's, whose worker the host held up past the moment the pools went to sleep) spins no longer.
// No thread is pinned: the scheduler moves them where the CPUs are free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
public:
    // threads - 1 workers started once; the calling thread works too. Each worker runs atStart
    // first, when given (the companion gives each an alternate signal stack there).
    explicit ThreadPool(int threads, std::function<void()> atStart = {});
    ~ThreadPool();                       // stops and joins every worker
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int threads() const { return threads_; }
    // Every worker asleep between calls, none spinning or held up by the host on its way to sleep.
    bool asleep() const { return sleepers_ == threads_ - 1; }
    // Runs job(begin, end) on consecutive pieces of [0, rows) of `piece` rows (the last may be
    // shorter), each thread its own share first; returns when all are done.
    void forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job);

    // While one lives, the workers of every pool stay awake between calls (up to kAwakeMillis).
    class KeepAwake {
    public:
        KeepAwake();
        ~KeepAwake();
        KeepAwake(const KeepAwake &) = delete;
        KeepAwake &operator=(const KeepAwake &) = delete;
    };

    static constexpr int kSpinMicros = 200;
    static constexpr int kAwakeMillis = 20;
    static constexpr int kYieldMicros = 20;

private:
    struct Call {
        const std::function<void(int, int)> *job;
        int rows, piece, pieces;
    };
    // A share's ticket: the call's number (high 32 bits), its next piece from the front (next 16)
    // and the end of what is left (low 16). Alone on its cache line: the owner takes from it at
    // every piece, and no other share's traffic should move that line.
    struct alignas(64) Share {
        std::atomic<std::uint64_t> ticket{0};
    };
    // Runs the call's pieces on the caller and the workers, and waits for all of them.
    void run(const Call &call);
    // Takes and runs pieces of call `generation`: its own share's, then the others' once round.
    void take(unsigned generation, int thread);
    void work(int thread, const std::function<void()> &atStart);

    const int threads_;
    std::vector<std::thread> workers_;
    std::vector<Share> shares_;
    Call call_{};                           // written only while no piece of any call is out
    alignas(64) std::atomic<unsigned> generation_{0};   // the current call's number, what workers wait on
    std::atomic<bool> stop_{false};
    alignas(64) std::atomic<int> done_{0};  // pieces of the current call finished, added once a thread
    std::atomic<int> sleepers_{0};          // workers asleep on wake_
    std::atomic<bool> callerAsleep_{false};
    std::mutex mutex_;                      // only for the sleeps
    std::condition_variable wake_, finished_;
};
