// A fixed set of worker threads that split a range of rows.
//
// A call hands out its tasks (bands or pieces) through one atomic ticket that carries the call's
// number: a worker that comes late finds nothing left to take, and a call ends when its last task
// is done, without waiting for a worker the machine has not run yet. Between calls the workers
// spin for kSpinMicros (the next step usually follows within microseconds, and a worker that
// slept would need a system call and a scheduler pass to start it), then sleep, so a pool left
// alone takes no CPU. While a KeepAwake lives they do not sleep between calls: they keep looking,
// yielding the CPU between looks, so that no step of a timed sample pays for waking a thread.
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
    explicit ThreadPool(int threads);   // threads - 1 workers started once; the calling thread works too
    ~ThreadPool();                       // stops and joins every worker
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int threads() const { return threads_; }
    // Runs job(begin, end) on threads() contiguous bands of [0, rows), one band per thread (the
    // caller takes the first); returns when all are done.
    void forBands(int rows, const std::function<void(int begin, int end)> &job);
    // Runs job(begin, end) on consecutive pieces of [0, rows) of `piece` rows (the last may be
    // shorter), each piece taken by whichever thread is free next; returns when all are done. A
    // thread that the machine delays holds up only the piece it has, or nothing if it has none.
    void forPieces(int rows, int piece, const std::function<void(int begin, int end)> &job);

    // While one lives, the workers of every pool stay awake between calls.
    class KeepAwake {
    public:
        KeepAwake();
        ~KeepAwake();
        KeepAwake(const KeepAwake &) = delete;
        KeepAwake &operator=(const KeepAwake &) = delete;
    };

    static constexpr int kSpinMicros = 200;

private:
    struct Call {
        const std::function<void(int, int)> *job;
        int rows, piece;   // piece 0: one band a thread
    };
    // Runs `tasks` tasks of the call on the caller and the workers, and waits for all of them.
    void run(const Call &call, int tasks);
    // Takes and runs tasks of call `generation` until none is left (one band, in bands).
    void take(unsigned generation, int thread);
    void work(int thread);

    const int threads_;
    std::vector<std::thread> workers_;
    Call call_{};                           // written only while no task of any call is out
    // The call's number (high 32 bits), its tasks (next 16) and the next task to take (low 16).
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<unsigned> generation_{0};   // the current call's number, what workers wait on
    std::atomic<int> done_{0};              // tasks of the current call finished
    std::atomic<int> sleepers_{0};          // workers asleep on wake_
    std::atomic<bool> callerAsleep_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;                      // only for the sleeps
    std::condition_variable wake_, finished_;
};
