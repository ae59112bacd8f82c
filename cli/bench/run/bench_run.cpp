#include "cli/bench/run/bench_run.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>

#include "cli/bench/system/machine.h"
#include "cli/signals.h"
#include "image/buffers.h"
#include "rotation/cpus.h"
#include "rotation/registry.h"
#include "rotation/tuned/thread_pool.h"
#include "rotation/tuned/tuned.h"

std::mutex samplesMutex;

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

double clockSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

}  // namespace

std::string utcNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm utc;
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

namespace {

// Before a sample: wait (at most 50 ms) until no other thread of the process burns CPU, so that
// the workers a previous row left spinning (OpenCV's and OpenMP's pools spin a while before they
// sleep) take no core from this one, and until the tuned pools of other thread counts sleep (a
// worker the host held up uses no CPU while it waits to run, yet would spin once it ran). The
// caller spins while it watches: a sleep would let its core idle, and the first steps after it
// ran at a third of their speed.
void waitForQuietWorkers()
{
    for (int k = 0; k < 50; k++) {
        const double process = processCpuSeconds(), self = threadCpuSeconds(), until = now() + 1e-3;
        while (now() < until) {}
        const double others = (processCpuSeconds() - process) - (threadCpuSeconds() - self);
        if (others < 1e-4 && keptPoolsAsleep()) return;
    }
}

bool interrupted()
{
    return stopSignal != 0;
}

// Untimed steps, continuing the row's angle.
void runUntimed(const Subject &s, int n, RowRun &row)
{
    for (int k = 0; k < n && !interrupted(); k++) {
        row.angle = nextAngle(row.angle);
        s.step(row.angle);
    }
}

// Untimed steps at angle, outside the sequence, at least `steps` of them and for at least 3 ms: a
// pool the select rebuilt has its workers started, and the buffers are back in the cache the
// previous row filled with its own data (the first copies after another row ran at a third of
// the speed).
void settle(const Subject &s, int angle, int steps)
{
    const double until = now() + 3e-3;
    for (int k = 0; k < steps || now() < until; k++) s.step(angle);
}

// The seconds s takes for one step at each of angles, in order, settled as a sample is; false when
// a stop signal came.
bool timeAngles(const Subject &s, const std::vector<int> &angles, double &seconds)
{
    s.select();
    waitForQuietWorkers();
    const ThreadPool::KeepAwake awake;
    // Eight steps: the limit's first six to eight after another row ran 20-40% slower than the
    // rest, a share of these few steps that its own samples spread over a whole turn.
    settle(s, angles.front(), 8);
    const double start = now();
    for (int a : angles) {
        if (interrupted()) return false;
        s.step(a);
        asm volatile("" ::: "memory");
    }
    seconds = now() - start;
    return true;
}

// The limit's row at each rotation row's thread count, by subject; -1 for the rows without one.
std::vector<int> limitsBeside(const std::vector<Subject> &subjects)
{
    std::vector<int> limits(subjects.size(), -1);
    for (size_t r = 0; r < subjects.size(); r++) {
        const Row &row = subjects[r].row;
        if (row.kind == RowKind::Ceiling || row.kind == RowKind::Limit) continue;
        for (size_t l = 0; l < subjects.size(); l++)
            if (subjects[l].row.kind == RowKind::Limit && subjects[l].row.threads == row.threads) limits[r] = int(l);
    }
    return limits;
}

}  // namespace

bool takeSample(const Subject &s, RowRun &row, Samples &out)
{
    s.select();
    waitForQuietWorkers();
    // The pools' workers stay awake from the settling steps to the sample's end: a worker that
    // slept between two steps would cost every later step its wake-up (on a virtual machine the
    // host must start a halted vCPU). Between samples they sleep again.
    const ThreadPool::KeepAwake awake;
    settle(s, row.angle, 2);
    // What a sample that writes nothing would leave: never a rotation, whatever the angle.
    if (s.checkOutput)
        for (int k = 0; k < kPixels; k++) rotatedPixels[k] = ~rotatedPixels[k];
    const bool one = s.row.threads == 1;
    // Steal and others' work on the CPUs it ran on: its pinned ones, else for one thread the CPU
    // it started on and the one it ended on, else every CPU the process may use.
    const bool placed = s.cpus.empty() && one;
    std::vector<int> cpus = placed ? currentCpu() : s.cpus.empty() ? allowedCpus() : s.cpus;
    const std::vector<CpuTicks> ticks0 = readCpuTicks();
    const double cpu0 = one ? threadCpuSeconds() : processCpuSeconds(), process0 = processCpuSeconds();
    const double start = now();
    double last = start;
    for (int k = 0; k < row.steps; k++) {
        if (interrupted()) return false;
        row.angle = nextAngle(row.angle);
        s.step(row.angle);
        // The output is never read here: keep the compiler from treating a step's stores as
        // dead, or merging steps it can see into, such as the copy.
        asm volatile("" ::: "memory");
        const double t = now();
        out.angleSeconds[row.angle] += t - last;
        out.angleSteps[row.angle]++;
        last = t;
    }
    const double wall = last - start, cpu = (one ? threadCpuSeconds() : processCpuSeconds()) - cpu0;
    const double process = processCpuSeconds() - process0;
    row.sampleSeconds = wall;
    out.rates.push_back(row.steps / wall);
    out.cpuShare.push_back(cpu / (wall * s.row.threads));
    if (placed)
        for (int c : currentCpu())
            if (std::find(cpus.begin(), cpus.end(), c) == cpus.end()) cpus.push_back(c);
    const std::vector<CpuTicks> ticks1 = readCpuTicks();
    out.steal.push_back(stealShare(ticks0, ticks1, cpus));
    // What ran on those CPUs that was not this process: the other runnable work it shared them with.
    const size_t used = cpus.empty() ? ticks1.size() : cpus.size();
    const double own = process / (wall * double(std::max<size_t>(1, used)));
    out.others.push_back(std::max(0.0, busyShare(ticks0, ticks1, cpus) - own));
    if (s.checkOutput && out.outputFailure.empty()) out.outputFailure = s.checkOutput(row.angle);
    return true;
}

bool takeBesideLimit(const Subject &s, const Subject &limit, int round, RowRun &row, Samples &out, Beside &beside)
{
    beside.sample.clear();
    for (int k = 0, a = row.angle; k < row.steps; k++) beside.sample.push_back(a = nextAngle(a));
    // An eighth of the sample's angles, in a run (the limit stepped through every fourth angle ran
    // 5-9% slower than through consecutive ones), from a place that moves round by round: the
    // run before the sample from its first half, the run after at the same place in its second.
    const int n = int(beside.sample.size()), half = n / 2, m = std::max(1, n / 8);
    const int at = std::min(round % 4 * m, std::max(0, half - m));
    const auto run = [&](int from) {
        return std::vector<int>(beside.sample.begin() + from, beside.sample.begin() + std::min(n, from + m));
    };
    const std::vector<int> before = run(at), after = run(half + at);
    double first = 0, second = 0;
    if (!timeAngles(limit, before, first) || !takeSample(s, row, out) || !timeAngles(limit, after, second)) return false;
    row.sampleSeconds += first + second;   // what the rounds' plan counts
    beside.timed = before;
    beside.timed.insert(beside.timed.end(), after.begin(), after.end());
    beside.seconds = first + second;
    return true;
}

double besideRate(const Beside &b, const Samples &limit)
{
    const double rate = double(b.timed.size()) / std::max(b.seconds, 1e-9);
    // The mean seconds of a step at the angles given, in the limit's own samples.
    const auto mean = [&limit](const std::vector<int> &angles) {
        double seconds = 0;
        int n = 0;
        for (int a : angles)
            if (limit.angleSteps[size_t(a)] > 0) seconds += limit.angleSeconds[size_t(a)] / limit.angleSteps[size_t(a)], n++;
        return n ? seconds / n : 0.0;
    };
    const double timed = mean(b.timed), whole = mean(b.sample);
    return timed > 0 && whole > 0 ? rate * timed / whole : rate;
}

double warmUp(const Subject &s, const Plan &plan, RowRun &row)
{
    const int warm = std::max(plan.warmupSteps, kProbeSteps);
    s.select();
    const double start = now();
    runUntimed(s, warm, row);
    const double stepSeconds = std::max((now() - start) / warm, 1e-12);
    const double unitSeconds = stepSeconds * plan.unitSteps;
    const int units = std::max(1, int(std::ceil(plan.minSampleSeconds / unitSeconds)));
    row.steps = units * plan.unitSteps;
    row.sampleSeconds = unitSeconds * units;
    row.angle = 0;   // every row's samples run from 1 degree on
    return stepSeconds;
}

double measure(const std::vector<Subject> &subjects, const Plan &plan, unsigned seed, const RunProgress &progress,
             std::vector<Samples> &samples)
{
    const int rows = int(subjects.size());
    const std::vector<int> limits = limitsBeside(subjects);
    std::vector<std::vector<Beside>> beside(rows);   // by row, the rounds'
    std::vector<RowRun> run(rows);
    {
        std::lock_guard<std::mutex> lock(samplesMutex);
        samples.assign(rows, Samples());
    }
    for (int r = 0; r < rows && !interrupted(); r++) {
        progress({true, 0, plan.rounds, r, rows, 0, r});
        warmUp(subjects[r], plan, run[r]);
    }

    const auto roundSeconds = [&] {
        return std::accumulate(run.begin(), run.end(), 0.0,
                               [](double sum, const RowRun &row) { return sum + row.sampleSeconds; });
    };
    std::mt19937 shuffle(seed);
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    const double start = now(), roundsCap = plan.capSeconds - plan.decideSeconds;
    for (int round = 0; round < plan.rounds && !interrupted(); round++) {
        const double elapsed = now() - start, perRound = roundSeconds();
        if (round >= plan.minRounds && elapsed + perRound > roundsCap) break;
        // The rounds still to come after this one, as the rule above will decide at this speed.
        int after = plan.rounds - round - 1;
        if (perRound > 0)
            after = std::min(after, std::max(plan.minRounds - round - 1,
                                             int((roundsCap - elapsed) / perRound) - 1));
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<Samples> taken(rows);
        std::vector<Beside> besideTaken(rows);
        bool whole = true;
        for (int k = 0; k < rows && whole; k++) {
            double left = after * perRound;
            for (int j = k; j < rows; j++) left += run[order[j]].sampleSeconds;
            const int r = order[k];
            progress({false, round, plan.rounds, k, rows, left, r});
            whole = limits[r] < 0
                        ? takeSample(subjects[r], run[r], taken[r])
                        : takeBesideLimit(subjects[r], subjects[limits[r]], round, run[r], taken[r], besideTaken[r]);
        }
        if (!whole) break;
        std::lock_guard<std::mutex> lock(samplesMutex);
        for (int r = 0; r < rows; r++) {
            Samples &to = samples[r], &from = taken[r];
            to.rates.push_back(from.rates[0]);
            to.cpuShare.push_back(from.cpuShare[0]);
            to.steal.push_back(from.steal[0]);
            to.others.push_back(from.others[0]);
            if (limits[r] >= 0) beside[r].push_back(besideTaken[r]);
            if (to.outputFailure.empty()) to.outputFailure = from.outputFailure;
            std::vector<float> &perAngle = to.angleRounds.emplace_back(360, 0.0f);
            for (int a = 0; a < 360; a++) {
                to.angleSeconds[a] += from.angleSeconds[a], to.angleSteps[a] += from.angleSteps[a];
                if (from.angleSteps[a] > 0 && from.angleSeconds[a] > 0)
                    perAngle[a] = float(from.angleSteps[a] / from.angleSeconds[a]);
            }
        }
    }
    // Once every round's samples are in: what the limit's own samples say of the angles it ran
    // beside each sample.
    std::lock_guard<std::mutex> lock(samplesMutex);
    for (int r = 0; r < rows; r++)
        for (const Beside &b : beside[r]) samples[r].limitRates.push_back(besideRate(b, samples[limits[r]]));
    return now() - start;
}
