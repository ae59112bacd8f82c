// The tuned engine's pool and its threads: every row in exactly one piece, each thread its own
// share, no thread left behind, and the same output at any thread count.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/cpus.h"
#include "rotation/engine.h"
#include "rotation/tuned/tuned.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "rotation/tuned/thread_pool.h"

namespace {

// Threads of this process now.
int taskCount()
{
    DIR *dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent *e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// Threads of this process once the count has settled: a thread that join has returned for may
// still be listed for a moment. Waits (at most 2 s) until the count is `want`, or when want is
// negative until it has held for 10 ms; gives the count last seen.
int settledTaskCount(int want = -1)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int last = taskCount(), held = 0;
    while (last != want && (want >= 0 || held < 10) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int n = taskCount();
        held = n == last ? held + 1 : 0;
        last = n;
    }
    return last;
}

// How many of these threads of this process are asleep now (state S: a wait on a condition
// variable is one).
int asleep(const std::vector<pid_t> &threads)
{
    int n = 0;
    for (const pid_t tid : threads) {
        char stat[512] = {};
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
        if (FILE *f = fopen(path.c_str(), "r")) {
            const size_t got = fread(stat, 1, sizeof stat - 1, f);
            fclose(f);
            stat[got] = 0;
            // The state follows the name, which is in parentheses and may itself hold ") ".
            if (const char *close = strrchr(stat, ')')) n += close[1] == ' ' && close[2] == 'S';
        }
    }
    return n;
}

// CPU seconds this process has used.
double processCpu()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs at(piece) for one piece on each thread of the pool, piece t on thread t (the caller's is
// piece 0). Each piece waits (at most 10 s) until every thread holds one: a thread takes from its
// own share first, and no thread can go on to another's share before all have begun, so none
// takes a second piece.
template <class At>
void onEachThread(ThreadPool &pool, At &&at)
{
    const int n = pool.threads();
    std::atomic<int> arrived{0};
    pool.forPieces(n, 1, [&](int piece, int) {
        arrived++;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        at(piece);
    });
}

// Each thread owns the same share of the pieces at every call, begun from its front: the first
// piece of share t runs on the same thread call after call, a thread of its own, the caller's
// share the caller's. Each share's first piece waits until all have begun (as in onEachThread),
// after which threads may take from others' shares.
TEST(ThreadPool, EachThreadOwnsTheSameShareAtEveryCall)
{
    for (const int threads : {2, 3, 7}) {
        ThreadPool pool(threads);
        const int pieces = 3 * threads + 1;   // shares of 3 and 4 pieces
        std::vector<int> firsts;
        for (int t = 0; t < threads; t++) firsts.push_back(int(static_cast<long long>(pieces) * t / threads));
        std::vector<std::thread::id> owner(threads);
        for (int call = 0; call < 20; call++) {
            std::atomic<int> arrived{0};
            std::mutex mutex;
            std::vector<std::thread::id> ran(threads);
            pool.forPieces(pieces, 1, [&](int piece, int) {
                const auto first = std::find(firsts.begin(), firsts.end(), piece);
                if (first == firsts.end()) return;
                arrived++;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (arrived < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                std::lock_guard<std::mutex> lock(mutex);
                ran[size_t(first - firsts.begin())] = std::this_thread::get_id();
            });
            SCOPED_TRACE(testing::Message() << threads << " threads, call " << call);
            EXPECT_EQ(ran[0], std::this_thread::get_id()) << "the caller's share";
            EXPECT_EQ(int(std::set<std::thread::id>(ran.begin(), ran.end()).size()), threads) << "a thread a share";
            if (call == 0) owner = ran;
            EXPECT_EQ(ran, owner) << "the same thread for each share as at the first call";
        }
    }
}

TEST(ThreadPool, EveryRowInOnePieceOfTheGivenSize)
{
    struct PieceCase {
        int rows, threads, piece;
    };
    for (const PieceCase c : {PieceCase{1024, 1, 16}, PieceCase{1024, 15, 16}, PieceCase{1024, 4, 1000},
                              PieceCase{1000, 7, 16}, PieceCase{5, 8, 2}, PieceCase{0, 3, 16}}) {
        ThreadPool pool(c.threads);
        for (int call = 0; call < 50; call++) {
            std::vector<int> covered(c.rows, 0);
            std::mutex mutex;
            std::vector<std::pair<int, int>> pieces;
            pool.forPieces(c.rows, c.piece, [&](int begin, int end) {
                for (int r = begin; r < end; r++) covered[r]++;   // pieces that overlap race here
                std::lock_guard<std::mutex> lock(mutex);
                pieces.push_back({begin, end});
            });
            SCOPED_TRACE(testing::Message() << c.rows << " rows on " << c.threads << " threads in pieces of "
                                            << c.piece << ", call " << call);
            EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
            ASSERT_EQ(int(pieces.size()), (c.rows + c.piece - 1) / c.piece);
            for (const auto &p : pieces) {
                EXPECT_EQ(p.first % c.piece, 0) << "piece at " << p.first;
                EXPECT_EQ(p.second, std::min(c.rows, p.first + c.piece)) << "piece at " << p.first;
            }
        }
    }
}

// Workers stay awake for a moment after a call, then sleep: a pool left alone costs no CPU. While
// a KeepAwake lives they keep looking for work; once it ends they sleep again.
TEST(ThreadPool, IdleWorkersSleepUnlessKeptAwake)
{
    ThreadPool pool(8);
    // The workers, by their thread ids: one piece each, the caller's the first.
    std::vector<pid_t> workers;
    std::mutex mutex;
    onEachThread(pool, [&](int piece) {
        if (piece == 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        workers.push_back(pid_t(syscall(SYS_gettid)));
    });
    ASSERT_EQ(workers.size(), 7u);
    std::atomic<long> sum{0};
    long looped = 0;   // calls a millisecond apart
    const auto calls = [&] {
        for (int call = 0; call < 200; call++) pool.forPieces(1024, 16, [&](int begin, int end) { sum += end - begin; });
    };
    // CPU seconds the process uses over 200 ms of the pool left idle, from 50 ms (far past the
    // spin) after the last call.
    const auto idleCpu = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double start = processCpu();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return processCpu() - start;
    };
    calls();
    // Seven spinning workers would burn 1.4 s of CPU in these 200 ms.
    EXPECT_LT(idleCpu(), 0.05) << "asleep after the spin";
    EXPECT_EQ(asleep(workers), 7) << "every worker asleep after the spin";
    {
        const ThreadPool::KeepAwake awake;
        calls();
        // Calls a millisecond apart, as a sample's slower steps come: no worker sleeps between them.
        // A worker that keeps looking is never asleep, however little CPU a loaded machine gives
        // it, so this holds under load where a count of CPU seconds would not. A worker may sleep
        // once kAwakeMillis have passed since the start of the last call it saw, so a look is made
        // only where the previous call began less than that ago (never after the first call): a
        // caller held up longer, by a loaded machine or a sanitizer's slowdown, lets them sleep, as
        // it should.
        using Clock = std::chrono::steady_clock;
        const auto awakeFor = std::chrono::milliseconds(ThreadPool::kAwakeMillis);
        int most = 0, looks = 0;
        for (auto previous = Clock::now() - awakeFor, start = previous; looks < 50 && looped < 2000; previous = start) {
            const auto until = Clock::now() + std::chrono::milliseconds(1);
            while (Clock::now() < until) {}
            start = Clock::now();
            pool.forPieces(1024, 16, [&](int begin, int end) { sum += end - begin; });
            looped++;
            if (Clock::now() - previous < awakeFor) most = std::max(most, asleep(workers)), looks++;
        }
        EXPECT_GT(looks, 0) << "no call came within the awake time of the one before";
        EXPECT_EQ(most, 0) << "awake while kept awake";
        // Left alone past kAwakeMillis, a pool sleeps even so: a pool not in use (another row's)
        // spins through no sample. Looked at until all sleep, for at most 2 s.
        int sleeping = 0;
        for (int look = 0; look < 200 && sleeping < 7; look++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sleeping = asleep(workers);
        }
        EXPECT_EQ(sleeping, 7) << "asleep once left alone, though kept awake";
    }
    EXPECT_LT(idleCpu(), 0.05) << "asleep again once no longer kept awake";
    EXPECT_EQ(asleep(workers), 7) << "every worker asleep again";
    EXPECT_EQ(sum, (2 * 200 + looped) * 1024);
}

// A worker held up outside any call, as the host holds up a vCPU, by a signal handler that waits.
std::atomic<bool> gHeld{false}, gReleased{false};
void holdUntilReleased(int)
{
    gHeld = true;
    while (!gReleased) {}   // lock-free atomics only: safe in a handler
}

// A call ends once its tasks are done, without waiting for a worker that has taken none: while
// one worker is held up, calls go on without it; once free, it takes its part again.
TEST(ThreadPool, CallsDoNotWaitForAWorkerHeldUp)
{
    // Kept awake, as the bench keeps a timed sample: no thread sleeps on a condition variable,
    // whose next wake-up would wait for every earlier sleeper to leave, the held one too.
    const ThreadPool::KeepAwake awake;
    ThreadPool pool(4);
    std::mutex mutex;
    std::vector<pthread_t> workers;
    onEachThread(pool, [&](int piece) {
        if (piece == 0) return;   // the caller's
        std::lock_guard<std::mutex> lock(mutex);
        workers.push_back(pthread_self());
    });
    ASSERT_EQ(workers.size(), 3u);
    struct sigaction hold = {}, old = {};
    hold.sa_handler = holdUntilReleased;
    sigemptyset(&hold.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &hold, &old), 0);
    gHeld = false, gReleased = false;
    ASSERT_EQ(pthread_kill(workers[1], SIGUSR1), 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gHeld && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    ASSERT_TRUE(gHeld);
    // Released after the calls, or after 5 s if they wait for it (the old pool's hang).
    std::atomic<bool> called{false};
    std::thread watchdog([&] {
        while (!called && std::chrono::steady_clock::now() < bound + std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gReleased = true;
    });
    std::atomic<long> rows{0};
    for (int call = 0; call < 100; call++) pool.forPieces(1024, 16, [&](int begin, int end) { rows += end - begin; });
    const bool withoutIt = !gReleased;
    called = true;
    watchdog.join();
    EXPECT_TRUE(withoutIt) << "the calls waited for the held worker";
    EXPECT_EQ(rows, 100 * 1024);
    std::set<pthread_t> ran;
    onEachThread(pool, [&](int) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.insert(pthread_self());
    });
    EXPECT_EQ(ran.size(), 4u) << "every thread has a piece again, the held one too";
    sigaction(SIGUSR1, &old, nullptr);
}

// The process's threads with the engine on one thread. A pool made and ended first: a runtime
// that starts a helper thread with the first thread (ThreadSanitizer does) has done so before the
// count is taken.
int tasksOnOneThread()
{
    startup(nullptr);
    setTunedThreads(2);
    setTunedThreads(1);
    runTuned(9, 1);
    return settledTaskCount();
}

// The pool's workers start with the pool, stay across steps and end with it.
TEST(TunedThreads, PoolKeptAcrossStepsAndJoinedOnChange)
{
    const int base = tasksOnOneThread();
    ASSERT_GT(base, 0);
    setTunedThreads(7);
    EXPECT_EQ(tunedThreads(), 7);
    EXPECT_EQ(settledTaskCount(base + 6), base + 6);
    for (int a = 0; a < 40; a++) runTuned(a % kAlgoCount, a);
    EXPECT_EQ(settledTaskCount(base + 6), base + 6) << "no thread a step";
    setTunedThreads(3);
    EXPECT_EQ(settledTaskCount(base + 2), base + 2) << "the old workers are joined";
    setTunedThreads(0);
    EXPECT_EQ(tunedThreads(), 1) << "at least one thread";
    EXPECT_EQ(settledTaskCount(base), base);
}

// Thread ids of this process now.
std::set<int> taskIds()
{
    std::set<int> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(dir))
            if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
        closedir(dir);
    }
    return ids;
}

// A kept count's pool outlives a change to another count and comes back with the same workers;
// one not kept is joined on a change, and dropping the kept counts ends the unused pools.
TEST(TunedThreads, KeptCountsKeepTheirWorkersAcrossChanges)
{
    const int base = tasksOnOneThread();
    ASSERT_GT(base, 0);
    keepTunedPools({1, 3, 7});
    setTunedThreads(7);
    runTuned(9, 1);
    setTunedThreads(3);
    runTuned(9, 2);
    EXPECT_EQ(settledTaskCount(base + 8), base + 8) << "the 7-thread pool kept beside the 3-thread one";
    const std::set<int> both = taskIds();
    setTunedThreads(7);
    runTuned(9, 3);
    setTunedThreads(3);
    EXPECT_EQ(settledTaskCount(base + 8), base + 8) << "no worker started again";
    EXPECT_EQ(taskIds(), both) << "the same workers";
    {
        // A kept pool left for another count sleeps, however long a sample keeps the pools awake:
        // its workers take no CPU from the pool in use. Looked at for at most 2 s.
        const ThreadPool::KeepAwake awake;
        setTunedThreads(7);
        runTuned(9, 4);
        setTunedThreads(3);
        runTuned(9, 5);
        bool asleep = keptPoolsAsleep();
        for (int look = 0; look < 200 && !asleep; look++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            asleep = keptPoolsAsleep();
        }
        EXPECT_TRUE(asleep) << "the 7-thread pool asleep beside the 3-thread one in use";
    }
    setTunedThreads(5);
    EXPECT_EQ(settledTaskCount(base + 12), base + 12) << "a count not kept starts its own";
    setTunedThreads(3);
    EXPECT_EQ(settledTaskCount(base + 8), base + 8) << "and is joined on the next change";
    keepTunedPools({3});
    EXPECT_EQ(settledTaskCount(base + 2), base + 2) << "the 7-thread pool, no longer kept, ended";
    keepTunedPools({});
    setTunedThreads(1);
    EXPECT_EQ(settledTaskCount(base), base);
}

// Tuned against plain for every algorithm at several thread counts, on the angles where spans
// and blocks reach furthest and where the walk changes source. At each count the pool is kept
// across all of an algorithm's steps, as a run of several angles keeps it: a worker still on one
// step when the next begins shows here.
TEST(TunedThreads, SameOutputAtEveryThreadCount)
{
    startup(nullptr);
    const int angles[] = {0, 1, 44, 45, 46, 89, 90, 91, 137, 180, 226, 269, 270, 314, 359};
    std::vector<std::vector<Pixel>> plain(std::size(angles));
    for (int algo = 0; algo < kAlgoCount; algo++) {
        for (std::size_t k = 0; k < std::size(angles); k++) {
            runAlgorithm(algo, angles[k]);
            plain[k].assign(rotatedPixels, rotatedPixels + kPixels);
        }
        for (int threads : {1, 2, 3, 7, usableCpus()}) {
            setTunedThreads(threads);
            for (std::size_t k = 0; k < std::size(angles); k++) {
                std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0xDEADBEEF));
                runTuned(algo, angles[k]);
                EXPECT_TRUE(std::equal(plain[k].begin(), plain[k].end(), rotatedPixels))
                    << algos[algo] << " at " << angles[k] << " degrees on " << threads << " threads";
            }
        }
    }
    setTunedThreads(1);
}

}  // namespace
