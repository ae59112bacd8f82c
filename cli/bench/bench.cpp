// bench: the eleven algorithms on both engines, the copy ceiling and the peer libraries timed in
// one run, with the noise of the run made visible.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/bench/system/affinity.h"
#include "cli/bench/bench_options.h"
#include "cli/bench/run/bench_run.h"
#include "cli/bench/count.h"
#include "cli/bench/export/exports.h"
#include "cli/bench/analysis/noise.h"
#include "cli/bench/analysis/speeds.h"
#include "cli/bench/analysis/ranking.h"
#include "cli/bench/analysis/summary.h"
#include "cli/bench/run/decide.h"
#include "cli/bench/peers/peers.h"
#include "cli/bench/record/report.h"
#include "cli/bench/rows.h"
#include "cli/bench/run/worker.h"
#include "cli/commands.h"
#include "cli/kernel.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "cli/source.h"
#include "cli/text.h"
#include "rotation/engine.h"
#include "rotation/tuned/tuned.h"

// The usage, its numbers taken from the sampling plans and the noise thresholds.
std::string benchUsage()
{
    const Plan &full = kFullPlan, &quick = kQuickPlan;
    char stopping[2048], noise[1024], plan[640];
    std::snprintf(stopping, sizeof stopping,
                  "Stopping rule: each row runs %d untimed warm-up steps; then the rows take their samples in\n"
                  "turns, one sample of each row per round, so that a slow spell of a shared machine falls on\n"
                  "all of them alike. A sample is as many runs of %d steps as take at least %.2f s at the row's\n"
                  "warm-up speed. %d rounds, or fewer once one more would carry the rounds past %.0f s, but\n"
                  "never fewer than %d. Each round takes the rows in its own order, shuffled from the run's\n"
                  "seed (recorded in the JSON; --seed repeats it). Before each sample the bench waits until\n"
                  "no other thread of the process burns CPU (a pool left spinning by the previous row) and\n"
                  "runs untimed steps for 3 ms (a rebuilt pool starts warm, the buffers are back in the\n"
                  "cache).\n"
                  "\n"
                  "Ranking: then, for what is left of %.0f s (at most %.0f s), the rows that could be fastest\n"
                  "(the fastest plain row, the fastest tuned row at each thread count, the fastest peer and\n"
                  "kernel, each algorithm's best thread count: the rows whose ratio to the leader over the\n"
                  "rounds reaches 1 within its interval) are timed again in pairs of short samples against\n"
                  "the leader, each pair one right after the other, leader first, then rival first, the\n"
                  "pairs shuffled; rows on one thread in their thread's CPU time. After %d pairs, and after\n"
                  "each round of pairs from then on, each rival's log ratios take the Wilcoxon signed-rank\n"
                  "test, p corrected over the rivals by Holm's method at %.2f, the interval its\n"
                  "Hodges-Lehmann estimate's: a rival is called slower (or faster: it leads from then on)\n"
                  "once its interval lies beyond %.0f%%; a rival not called when the time is spent ties\n"
                  "with the leader.\n"
                  "\n",
                  full.warmupSteps, full.unitSteps, full.minSampleSeconds, full.rounds,
                  full.capSeconds - full.decideSeconds, full.minRounds, full.capSeconds, full.decideSeconds,
                  kDecidePlan.minPairs, kDecidePlan.level, kDecidePlan.floor * 100);
    std::snprintf(noise, sizeof noise,
                  "Noise: at the end, at most three warning lines on standard error, each saying what the noise\n"
                  "did to the answer and what to do: the ranking (the host's drift, how close rows had to be\n"
                  "to tie), the rows whose own figures it hit harder than the rest's (marked ~ in the table,\n"
                  "drawn pale), and the machine (others' load, CPU time and steal lost, the governor). The\n"
                  "JSON lists each finding behind them: a spread past %.0f%%, a ceiling that drifted more than\n"
                  "%.0f%% between rounds, a sample whose thread got less than %.0f%% of its wall time on a CPU\n"
                  "(%.0f%% of threads x wall time for rows on several threads), a sample whose CPUs lost more\n"
                  "than %.0f%% of their time to steal, a load average above the CPUs the run leaves idle (by\n"
                  "more than %.1f), a CPU frequency governor other than performance.\n",
                  kHighSpread * 100, kCeilingDrift * 100, kLowCpuShareOne * 100, kLowCpuShareMany * 100, kHighSteal * 100, kLoadMargin);
    std::snprintf(plan, sizeof plan,
                  "  --quick          a smoke run: no warm-up, %d rounds of a %d-step sample per row\n"
                  "  --rounds N       rounds to take (full: %d, at least %d unless N is smaller; quick: %d)\n"
                  "  --min-sample-time S  the shortest sample, in seconds (full: %.2f)\n"
                  "  --max-time S     the rounds and the ranking's pairs within S seconds (%.0f)\n"
                  "  --decide-time S  at most S seconds of the ranking's pairs, taken from --max-time (full:\n"
                  "                   %.0f, quick: %.0f); 0 ranks by the rounds alone\n"
                  "  --warmup N       untimed warm-up sweeps per row (full: %d, quick: %d)\n",
                  quick.rounds, quick.unitSteps, full.rounds, full.minRounds, quick.rounds, full.minSampleSeconds,
                  full.capSeconds, full.decideSeconds, quick.decideSeconds, full.warmupSteps / 360,
                  quick.warmupSteps / 360);
    return std::string(
               "usage: rotbench-cli bench [--algo LIST] [--engine plain|tuned|both] [--threads LIST]\n"
               "                          [--image FILE.png] [--quick] [--rounds N] [--min-sample-time S]\n"
               "                          [--max-time S] [--decide-time S] [--warmup N] [--cpu N]\n"
               "                          [--no-peers]\n"
               "                          [--format table|csv|json|markdown] [--output FILE]\n"
               "                          [--sort speed|name] [--quiet]\n"
               "                          [--json FILE] [--csv FILE] [--markdown FILE] [--chart FILE.svg]\n"
               "                          [--per-angle FILE.csv] [--angle-chart FILE.svg] [--html FILE.html]\n"
               "                          [--kernel FILE.so]... [--kernel-timeout S] [--seed N] [--counts]\n"
               "\n"
               "Times start-up once (the image read included), then in the same run: the copy ceiling (a\n"
               "memcpy of the 4 MiB output buffer, on several threads each copying its own slice), each\n"
               "selected algorithm on the plain engine (each algorithm as written, one thread) and on the\n"
               "tuned engine (the same outputs bit for bit, vector code and a pool of threads) at each thread\n"
               "count, and the peer libraries built in (OpenCV warpAffine and Halide, nearest, at each thread\n"
               "count; pixman's nearest transformed composite, SRC, on one thread). All turn the same\n"
               "1024 x 1024 source about the same centre the same way, one degree a step from 1 degree on, as\n"
               "the window program steps. Before it is timed, each peer's output is checked against simple's\n"
               "at every whole degree the run will time and at 30, 135 and 250 degrees: at each, at least 99%\n"
               "of its pixels must equal simple's or one of their eight neighbours.\n"
               "\n") +
           stopping +
           "Each row reports the median, minimum and maximum steps per second of its samples, their\n"
           "spread (the median absolute deviation over the median), ns per output pixel at the median,\n"
           "and its ratio to simple and to the one-thread ceiling: the median of the ratios of the two\n"
           "rows' samples taken in the same round, with their median absolute deviation (±).\n"
           "\n" +
           noise +
           "\n"
           "  --algo LIST      the algorithms to time, in this order: 0 to 10 (x also means 10) or names\n"
           "                   exactly as 'rotbench-cli --help' lists them, separated by commas\n"
           "                   (default: all eleven)\n"
           "  --engine WHICH   plain, tuned or both (the default)\n"
           "  --threads LIST   thread counts for the tuned engine, the ceiling, OpenCV and Halide,\n"
           "                   separated by commas: numbers, or all for every CPU this process may use\n"
           "                   (default: 1)\n"
           "  --image FILE     the source: an 8-bit RGB or RGBA PNG file, its bottom-left\n"
           "                   1024 x 1024 corner, upright, transparent black beyond a smaller\n"
           "                   picture (default: the generated test pattern). A file that cannot\n"
           "                   be used is an error: exit status 1, nothing timed.\n" +
           plan +
           "  --cpu N          pin the run to CPU N; a row on T threads runs on N and the T - 1 CPUs\n"
           "                   after it. The heading says whether and where the run was pinned.\n"
           "  --no-peers       time no peer library\n"
           "  --seed N         the seed of the rounds' row orders, 0 to 2147483647 (default: a new one\n"
           "                   each run)\n"
           "  --worker         serve the selected rows to 'rotbench-cli ab' instead of timing them:\n"
           "                   requests on standard input, answers on the descriptor ab names (see\n"
           "                   'rotbench-cli ab --help')\n"
           "  --kernel FILE    also time a rotation kernel of your own, a shared library built against\n"
           "                   rotbench/kernel.h (repeatable), at each thread count. It runs inside this\n"
           "                   program: trusted code. Before it is timed it is checked like a peer, at\n"
           "                   every whole degree the run will time, and for writing every pixel of its\n"
           "                   rows, exactly its rows when given a part, and the same output on each\n"
           "                   thread count as on one; after each timed sample, the output its last\n"
           "                   step left (a kernel's or a peer's row whose sample fails, or that runs\n"
           "                   faster than the copy ceiling, is refused); after the rounds, again at a\n"
           "                   dozen of the angles it was timed at. One that cannot be loaded is an\n"
           "                   error: exit status 1, nothing timed. The same file twice is a command\n"
           "                   line to correct; two kernels of one name are told apart by their files.\n"
           KERNEL_TIMEOUT_USAGE
           "  --format FORMAT  of standard output or --output: table (the default, headed by the\n"
           "                   machine, the build and the plan), csv, json or markdown\n"
           "  --output FILE    the report goes to FILE instead of standard output\n"
           "  --sort ORDER     the rows of the table and the text exports: speed (fastest first) or\n"
           "                   name (default: as run: ceilings, algorithms, kernels, peers)\n"
           "  --quiet          no table on standard output (the files named are still written)\n"
           "  --json FILE, --csv FILE, --markdown FILE\n"
           "                   the report in that format to FILE as well, from the same run\n"
           "  --chart FILE     a bar chart of the rows, as SVG\n"
           "  --per-angle FILE steps per second of each row at each whole degree, as CSV (kind, algo,\n"
           "                   name, engine, threads, angle, steps_per_s); samples become whole sweeps\n"
           "  --angle-chart FILE  the same as an SVG chart: a panel per engine and thread count, each\n"
           "                   point the median of the rounds' sweeps, the copy ceiling and dips marked\n"
           "  --html FILE      one page to share, self-contained (no outside script, font or image):\n"
           "                   the heading, the summary, the table (click a column to sort it), both\n"
           "                   charts, the warnings and the notes; samples become whole sweeps\n"
           "  --counts         before timing, count each algorithm and kernel row as 'rotbench-cli count'\n"
           "                   does by default, and show its instructions and last-level cache misses\n"
           "                   per pixel beside its times (needs valgrind)\n"
           "\n"
           "Under the table a summary names the fastest plain row, the fastest tuned row at each thread\n"
           "count, the fastest peer and kernel, each algorithm's best thread count (with several), each\n"
           "winner with its ratio to simple (the table's figure) and its margin over the next row, or\n"
           "the rows that tie (\"5, 8 and 9: no clear difference among them\"), with the ratio and\n"
           "interval that decided it; the rows slower on more threads than on fewer, with the likely\n"
           "cause; and the tuned engine against the best peer at each thread count. Standard output\n"
           "carries one stream: when an export goes to - (--json -), the table goes to standard error.\n"
           "\n"
           "Every output file is checked before the first sample: one that cannot be written is an error\n"
           "(exit status 1, nothing timed). Progress goes to standard error while it runs, when that is a\n"
           "terminal. The files are written before the table goes to standard output. Interrupted (Ctrl-C,\n"
           "SIGTERM, SIGHUP), even while a kernel's call keeps the step waiting, the bench reports the\n"
           "rounds finished, marked partial, to every output, and exits with status 130 (SIGINT), 143\n"
           "(SIGTERM) or 129 (SIGHUP). A kernel call that runs past --kernel-timeout, or a kernel that\n"
           "ends the process (exit, _exit: within a call, or on a thread of its own at any time), ends\n"
           "the run the same way with status 1. Exit status 1 when the image or a kernel cannot be used,\n"
           "a peer or a kernel fails its check (it is left out of the report) or a file cannot be written;\n"
           "2 for a command line to correct, also when two outputs name one file or an output names an\n"
           "input (the image, a kernel), however spelt.\n";
}

namespace {

std::string duration(double seconds)
{
    const int s = int(std::lround(seconds));
    char text[32];
    if (s >= 60)
        std::snprintf(text, sizeof text, "%d min %02d s", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%d s", s);
    return text;
}

// The progress line: the phase, the row, the time left.
std::string progressLine(const std::vector<Subject> &subjects, const RunState &s)
{
    std::string left;
    if (s.secondsLeft >= 1) left = ", about " + duration(s.secondsLeft) + " left";
    const std::string phase =
        s.warmingUp ? "warm-up" : "round " + std::to_string(s.round + 1) + " of " + std::to_string(s.rounds);
    return phase + ", row " + std::to_string(s.row + 1) + " of " + std::to_string(s.rows) + ": " +
           rowLabel(subjects[s.subject].row) + left;
}

// Each subject's row with its samples and figures, in the subjects' order.
std::vector<Row> rowsOf(const std::vector<Subject> &subjects, const std::vector<Samples> &samples)
{
    std::vector<Row> rows;
    for (size_t k = 0; k < subjects.size(); k++) {
        Row row = subjects[k].row;
        row.samples = samples[k];
        row.rates = summarise(samples[k].rates);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Pins the run from --cpu on, recording where in the run; the CPUs the rows will use in *used.
// False when the system refuses.
bool pin(const BenchOptions &options, const std::vector<int> &allowed, RunRecord &run, std::vector<int> *used)
{
    *used = allowed;
    if (!options.cpu) {
        run.placement = "not pinned: the scheduler places threads on CPUs " + cpuList(allowed);
        return true;
    }
    const int cpu = *options.cpu, most = options.threads.back();
    run.pinnedCpu = cpu;
    *used = cpusFrom(cpu, most, allowed);
    run.placement = "pinned: one-thread rows on CPU " + std::to_string(cpu);
    if (most > 1)
        run.placement += ", rows of T threads on CPU " + std::to_string(cpu) + " and the T - 1 after it (" + cpuList(*used) + ")";
    return placeAllThreads({cpu});
}

// What the record says of the run before it starts: the tool, the seed, the time, the rows asked
// for, where it runs (pinned with --cpu: *used the CPUs it then uses) and the load; false after
// the line that says an output cannot be written or the run could not be pinned.
bool recordRun(const BenchOptions &options, const std::vector<int> &allowed, RunRecord &run, std::vector<int> *used)
{
    // Nothing is timed before every output is known to be writable.
    if (const std::string unwritable = firstUnwritable(options.paths()); !unwritable.empty()) {
        std::fprintf(stderr, "rotbench-cli bench: %s\n", unwritable.c_str());
        return false;
    }
    run.version = ROTBENCH_VERSION;
    run.seed = options.seed ? *options.seed : std::random_device()() & 0x7fffffff;
    run.timeUtc = utcNow();
    run.threads = options.threads;
    run.engines = options.engines;
    if (options.image) run.sourcePath = *options.image;
    if (!pin(options, allowed, run, used)) {
        std::fprintf(stderr, "rotbench-cli bench: cannot pin the run to CPU %d\n", *options.cpu);
        return false;
    }
    readLoadAverage(run.loadStart);
    return true;
}

// The report of the rounds finished, its figures in: the noise found and the summary made, the
// warnings on standard error, then every output, the files first (a reader of the table that
// quits early, a closed pipe, costs none of them); status, or 1 when a file could not be written.
int writeReport(const BenchOptions &options, Report &report, const std::vector<int> &used, int status)
{
    findTwoSpeeds(report);
    report.warnings = noiseWarnings(report, readGovernors(used));
    report.summary = summaryOf(report);
    report.warningGroups = noiseLines(report);
    report.order = options.order;
    for (const std::string &w : report.warningGroups)
        std::fprintf(stderr, "rotbench-cli bench: warning: %s\n", visible(w).c_str());
    if (!report.run.interruptedBy.empty())
        std::fprintf(stderr, "rotbench-cli bench: interrupted by %s: the report holds the %d rounds finished\n",
                     report.run.interruptedBy.c_str(), report.run.roundsRun);
    if (!writeOutputs(report, options.files)) status = std::max(status, 1);
    if (options.toStdout && !options.quiet)
        std::fputs(formatReport(report, options.format, WarningsIn::Elsewhere).c_str(), tableStream(options.paths()));
    std::fflush(stdout);
    return status;
}

// The kernels again, at angles their samples stepped through: one that changed its ways during
// the run has its rows taken out of the report; and a kernel's or a peer's row whose sample left
// no rotation, or that ran faster than copying its bytes, is refused. False when either happened.
bool checkAfterRun(const BenchOptions &options, const std::vector<int> &allowed, const std::vector<Kernel> &kernels,
                   std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report)
{
    const bool kernelsKept = recheckKernels(options, allowed, kernels, subjects, samples, report);
    return (stopSignal || refuseRows(subjects, samples, report)) && kernelsKept;
}

// The kernels' watch, from their loading on: a call that does not return, or a kernel that ends
// the process, ends the run through finish with the rounds finished before that call began.
void watchBenchKernels(const BenchOptions &options, Progress &progress,
                       const std::function<int(const std::string &, int)> &finish)
{
    watchKernels({options.kernelTimeout, [] { return int(stopSignal); },
                  [&progress, finish](const std::string &why, const std::string &cause, int status) {
                      // The main thread is held in the kernel's call: the line is this thread's.
                      progress.clear();
                      std::fprintf(stderr, "rotbench-cli bench: %s\n", why.c_str());
                      finish(cause, status);
                  }});
}

// Every kernel of --kernel loaded; false after the line that says which could not be.
bool loadKernels(const BenchOptions &options, std::vector<Kernel> &kernels)
{
    std::string error;
    for (size_t k = 0; k < kernels.size(); k++)
        if (!loadKernel(options.kernelFiles[k], &kernels[k], &error)) {
            std::fprintf(stderr, "rotbench-cli bench: %s\n", error.c_str());
            return false;
        }
    return true;
}

// bench --counts: the rows counted before they are timed (countBenchRows' status).
int countRows(const BenchOptions &options, const std::vector<Kernel> &kernels, const std::vector<int> &allowed,
              std::vector<Subject> &subjects, Report &report)
{
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t k = 0; k < kernels.size(); k++) named.push_back({kernels[k].name, options.kernelFiles[k]});
    return countBenchRows(subjects, named, options.kernelTimeout, allowed, options.image ? *options.image : "",
                          "rotbench-cli bench", &report.notes);
}

// The rows that could be fastest, sampled again in pairs until their order is clear, within what
// the plan leaves after rounds that took roundsSeconds.
std::vector<Decision> rankFastest(const Report &report, const RunRecord &run, const std::vector<Subject> &subjects,
                                  const std::vector<Samples> &samples, double roundsSeconds, Progress &progress)
{
    Report rounds = report;
    rounds.run = run;
    rounds.results = rowsOf(subjects, samples);
    std::vector<double> rates;
    for (const Row &r : rounds.results) rates.push_back(r.rates.median);
    DecidePlan plan = kDecidePlan;
    plan.budgetSeconds = decideBudget(run.plan, roundsSeconds);
    std::vector<Decision> decisions = decide(subjects, rates, rankingContests(rounds), plan, run.seed, [&](double left) {
        progress.show("ranking the fastest rows in pairs, at most " + duration(left) + " left");
    });
    progress.clear();
    return decisions;
}

}  // namespace

int benchCommand(int argc, char **argv)
{
    const std::vector<int> allowed = allowedCpus();
    const BenchOptions options = parseBenchOptions(argc, argv, allowed);
    // A worker's answers have a descriptor of their own from the start: kernels load later.
    const int answerFd = options.worker ? takeAnswerDescriptor() : -1;
    if (options.worker && answerFd < 0) return 1;

    // The machine as the process found it, before any pinning narrows what it may use.
    Report report;
    report.machine = readMachine();
    report.build = readBuild();

    RunRecord run;
    run.plan = planOf(options, &run.planCustomised);
    std::vector<int> used;
    if (!recordRun(options, allowed, run, &used)) return 1;
    const double wall0 = now(), cpu0 = processCpuSeconds();
    if (!startupOrSay("bench", options.image, &run.sourceWidth, &run.sourceHeight)) return 1;
    report.startupMs = (now() - wall0) * 1000;
    std::vector<Subject> subjects;
    std::vector<Samples> samples;
    bool reported = false;
    // Run once, on the main thread or on the one that stops the run (a kernel's own thread may
    // stop it while the main thread goes on between calls).
    const auto finish = [&](const std::string &stoppedBy, int status) {
        std::lock_guard<std::mutex> lock(samplesMutex);
        if (reported || samples.empty()) return status;
        reported = true;
        run.roundsRun = int(samples.front().rates.size());
        run.interruptedBy = stoppedBy;
        if (!stoppedBy.empty() && run.roundsRun == 0) {
            std::fprintf(stderr, "rotbench-cli bench: interrupted by %s before the first round ended; nothing to report\n",
                         stoppedBy.c_str());
            return status;
        }
        report.results = rowsOf(subjects, samples);
        readLoadAverage(run.loadEnd);
        run.ownThreads = (processCpuSeconds() - cpu0) / std::max(now() - wall0, 1e-9);
        report.run = run;
        return writeReport(options, report, used, status);
    };
    // A kernel's call that does not return, or a kernel that ends the process, ends the run with
    // the rounds finished before that call began; the watch holds from the kernels' loading on.
    Progress progress;
    watchBenchKernels(options, progress, finish);
    std::vector<Kernel> kernels(options.kernelFiles.size());
    if (!loadKernels(options, kernels)) return 1;

    std::vector<std::string> leftOut;
    subjects = assembleRows(options, allowed, kernels, report, &leftOut);
    bool failed = !leftOut.empty();

    if (options.counts) {
        const int counted = countRows(options, kernels, allowed, subjects, report);
        if (counted < 0) return stopSignal ? 128 + stopSignal : 1;
        if (counted > 0) failed = true;
    }
    if (options.worker) return serveWorker(subjects, leftOut, run.plan, answerFd);

    // SIGINT, SIGTERM and SIGHUP end the run at the next step (a kernel's call that keeps it
    // waiting is ended by the kernels' watchdog); a second one ends the process at once.
    watchStops(true);
    const double roundsSeconds = measure(subjects, run.plan, run.seed, [&](const RunState &s) {
        progress.show(progressLine(subjects, s));
    }, samples);
    progress.clear();
    if (!stopSignal && !checkAfterRun(options, allowed, kernels, subjects, samples, report)) failed = true;
    // The rows that could be fastest, sampled again in pairs until their order is clear.
    if (!stopSignal && !samples.empty() && !samples.front().rates.empty()) {
        std::vector<Decision> decisions = rankFastest(report, run, subjects, samples, roundsSeconds, progress);
        std::lock_guard<std::mutex> lock(samplesMutex);   // a stop on a kernel's thread reads the report
        report.decisions = std::move(decisions);
    }
    const int signal = stopSignal;
    return finish(signal ? signalName(signal) : "", signal ? 128 + signal : failed ? 1 : 0);
}
