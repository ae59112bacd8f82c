// A fixed set of worker threads that split a range of rows.
//
// A call wakes the workers, which stay awake for a moment after their part is done: the next step
// usually follows within microseconds, and a worker that slept would need a system call and a
// scheduler pass to start it. After kSpinMicros without work a worker sleeps, so a pool left
// alone takes no CPU.
#pragma once

#include <atomic>
#include <condition_variable>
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
    // Runs job(begin, end) on threads() contiguous bands of [0, rows), one band per thread (the
    // caller takes the first); returns when all are done.
    void forBands(int rows, const std::function<void(int begin, int end)> &job);
    // Runs job(begin, end) on consecutive pieces of [0, rows) of `piece` rows (the last may be
    // shorter), each piece taken by whichever thread is free next; returns when all are done. A
    // thread that the machine delays holds up only the piece it has, not a whole band.
    void forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job);

    static constexpr int kSpinMicros = 200;

private:
    // Runs part(t) for every thread t (the caller is 0) and waits for all of them.
    void run(const std::function<void(int thread)> &part);
    void work(int thread, const std::function<void()> &atStart);

    const int threads_;
    std::vector<std::thread> workers_;
    const std::function<void(int)> *part_ = nullptr;   // set for the duration of one call
    std::atomic<unsigned> generation_{0};   // counts calls: a worker runs each generation once
    std::atomic<int> pending_{0};           // workers still running the current call
    std::atomic<int> sleepers_{0};          // workers asleep on wake_
    std::atomic<bool> callerAsleep_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> nextPiece_{0};
    std::mutex mutex_;                      // only for the sleeps
    std::condition_variable wake_, done_;
};
