#include "rotation/tuned/thread_pool.h"

namespace {

// Band b of n over [0, rows): the bands cover the rows once, their sizes differ by at most one.
int bandStart(int rows, int n, int b) { return int(static_cast<long long>(rows) * b / n); }

}  // namespace

ThreadPool::ThreadPool(int threads) : threads_(threads < 1 ? 1 : threads)
{
    workers_.reserve(threads_ - 1);
    for (int b = 1; b < threads_; b++) workers_.emplace_back(&ThreadPool::work, this, b);
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void ThreadPool::forBands(int rows, const std::function<void(int begin, int end)> &job)
{
    const int n = threads();
    if (n == 1) return job(0, rows);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        rows_ = rows;
        pending_ = n - 1;
        generation_++;
    }
    wake_.notify_all();
    job(0, bandStart(rows, n, 1));
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void ThreadPool::work(int band)
{
    const int n = threads_;
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        const std::function<void(int, int)> &job = *job_;
        const int rows = rows_;
        lock.unlock();
        job(bandStart(rows, n, band), bandStart(rows, n, band + 1));
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}
