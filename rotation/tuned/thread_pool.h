// A fixed set of worker threads that split a range of rows into bands.
#pragma once

#include <condition_variable>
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
    // caller takes the first); returns when all are done. Between calls the workers sleep.
    void forBands(int rows, const std::function<void(int begin, int end)> &job);

private:
    void work(int band);

    const int threads_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)> *job_ = nullptr;   // set for the duration of one call
    int rows_ = 0;
    unsigned generation_ = 0;   // counts calls: a worker runs each generation once
    int pending_ = 0;           // workers still running the current call
    bool stop_ = false;
};
