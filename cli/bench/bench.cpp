// bench: the eleven algorithms on both engines, the copy ceiling and the peer libraries timed in
// one run, with the noise of the run made visible.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/bench/affinity.h"
#include "cli/bench/bench_run.h"
#include "cli/bench/chart.h"
#include "cli/bench/count.h"
#include "cli/bench/worker.h"
#include "cli/commands.h"
#include "cli/kernel.h"
#include "cli/bench/noise.h"
#include "cli/bench/page.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/bench/peers.h"
#include "cli/bench/report.h"
#include "cli/source.h"
#include "image/buffers.h"
#include "rotation/engine.h"
#include "rotation/tuned/tuned.h"
#include "rotation/registry.h"

// The usage, its numbers taken from the sampling plans and the noise thresholds.
std::string benchUsage()
{
    const Plan &full = kFullPlan, &quick = kQuickPlan;
    char stopping[1024], noise[1024], plan[512];
    std::snprintf(stopping, sizeof stopping,
                  "Stopping rule: each row runs %d untimed warm-up steps; then the rows take their samples in\n"
                  "turns, one sample of each row per round, so that a slow spell of a shared machine falls on\n"
                  "all of them alike. A sample is as many runs of %d steps as take at least %.2f s at the row's\n"
                  "warm-up speed. %d rounds, or fewer once one more would carry the rounds past %.0f s, but\n"
                  "never fewer than %d. Each round takes the rows in its own order, shuffled from the run's\n"
                  "seed (recorded in the JSON; --seed repeats it). Before each sample the bench waits until no other thread of the\n"
                  "process burns CPU (a pool left spinning by the previous row) and runs untimed steps for\n"
                  "3 ms (a rebuilt pool starts warm, the buffers are back in the cache).\n",
                  full.warmupSteps, full.unitSteps, full.minSampleSeconds, full.rounds, full.capSeconds,
                  full.minRounds);
    std::snprintf(noise, sizeof noise,
                  "Noise: at the end, the warnings on standard error, once, one line per kind naming the rows it\n"
           "concerns (the table marks those rows ~, the charts draw them pale; the JSON lists each): a row\n"
                  "whose spread passes %.0f%%, a ceiling that drifted more than %.0f%% between rounds, a sample\n"
                  "whose thread got less than %.0f%% of its wall time on a CPU (%.0f%% of threads x wall time\n"
                  "for rows on several threads), a sample whose CPUs lost more than %.0f%% of their time to\n"
                  "steal (a virtual machine's hypervisor running others), a load average above the CPUs the\n"
                  "run leaves idle (by more than %.1f), a CPU frequency governor other than performance.\n",
                  kHighSpread * 100, kCeilingDrift * 100, kLowCpuShareOne * 100, kLowCpuShareMany * 100, kHighSteal * 100, kLoadMargin);
    std::snprintf(plan, sizeof plan,
                  "  --quick          a smoke run: no warm-up, %d rounds of a %d-step sample per row\n"
                  "  --rounds N       rounds to take (full: %d, at least %d unless N is smaller; quick: %d)\n"
                  "  --min-sample-time S  the shortest sample, in seconds (full: %.2f)\n"
                  "  --max-time S     no new round once the rounds would pass S seconds (%.0f)\n"
                  "  --warmup N       untimed warm-up sweeps per row (full: %d, quick: %d)\n",
                  quick.rounds, quick.unitSteps, full.rounds, full.minRounds, quick.rounds, full.minSampleSeconds,
                  full.capSeconds, full.warmupSteps / 360, quick.warmupSteps / 360);
    return std::string(
               "usage: rotbench-cli bench [--algo LIST] [--engine plain|tuned|both] [--threads LIST]\n"
               "                          [--image FILE.png] [--quick] [--rounds N] [--min-sample-time S]\n"
               "                          [--max-time S] [--warmup N] [--cpu N] [--no-peers]\n"
               "                          [--format table|csv|json|markdown] [--output FILE]\n"
               "                          [--sort speed|name] [--quiet]\n"
               "                          [--json FILE] [--csv FILE] [--markdown FILE] [--chart FILE.svg]\n"
               "                          [--per-angle FILE.csv] [--angle-chart FILE.svg] [--html FILE.html]\n"
               "                          [--kernel FILE.so]... [--seed N] [--counts]\n"
               "\n"
               "Times start-up once (the image read included), then in the same run: the copy ceiling (a\n"
               "memcpy of the 4 MiB output buffer, on several threads each copying its own slice), each\n"
               "selected algorithm on the plain engine (each algorithm as written, one thread) and on the\n"
               "tuned engine (the same outputs bit for bit, vector code and a pool of threads) at each thread\n"
               "count, and the peer libraries built in (OpenCV warpAffine and Halide, nearest, at each thread\n"
               "count; pixman's nearest transformed composite, SRC, on one thread). All turn the same\n"
               "1024 x 1024 source about the same centre the same way, one degree a step from 1 degree on, as\n"
               "the window program steps. Before it is timed, each peer's output is checked against simple's\n"
               "at 30, 135 and 250 degrees: at least 99% of its pixels must equal simple's or one of their\n"
               "eight neighbours.\n"
               "\n") +
           stopping +
           "Each row reports the median, minimum and maximum steps per second of its samples, their\n"
           "spread (the median absolute deviation over the median), ns per output pixel at the median,\n"
           "and the median over simple's and over the one-thread ceiling's, each with the median\n"
           "absolute deviation of the same ratio taken round by round (±).\n"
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
           "  --worker         serve the selected rows to 'rotbench-cli ab' over standard input and\n"
           "                   output instead of timing them (see 'rotbench-cli ab --help')\n"
           "  --kernel FILE    also time a rotation kernel of your own, a shared library built against\n"
           "                   rotbench/kernel.h (repeatable), at each thread count. It runs inside this\n"
           "                   program: trusted code. Before it is timed it is checked like a peer, and\n"
           "                   for writing every pixel of its rows, exactly its rows when given a part,\n"
           "                   and the same output on each thread count as on one. One that cannot be\n"
           "                   loaded is an error: exit status 1, nothing timed.\n"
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
           "Under the table a summary names the fastest row of each engine, the fastest peer and\n"
           "kernel against simple, and the tuned engine against the best peer at each thread count,\n"
           "each ratio the median of the rounds' paired ratios with an interval for it. Standard output\n"
           "carries one stream: when an export goes to - (--json -), the table goes to standard error.\n"
           "\n"
           "Every output file is checked before the first sample: one that cannot be written is an error\n"
           "(exit status 1, nothing timed). Progress goes to standard error while it runs, when that is a\n"
           "terminal. Interrupted (Ctrl-C, SIGTERM), the bench reports the rounds finished, marked\n"
           "partial, to every output, and exits with status 130 (SIGINT) or 143 (SIGTERM). Exit status 1\n"
           "when the image or a kernel cannot be used, a peer or a kernel fails its check (it is left out\n"
           "of the report) or a file cannot be written; 2 for a command line to correct.\n";
}

namespace {

// A whole number from low to high for the option name.
int parseCount(const std::string &name, const std::string &text, int low, int high)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '+' || text[0] == ' ' || v < low || v > high)
        throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'");
    return int(v);
}

double parseSeconds(const std::string &name, const std::string &text)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v) || v < 0 || v > 86400)
        throw UsageError(name + " takes seconds from 0 to 86400, not '" + text + "'");
    return v;
}

// "1,4,all": ascending, each once; all is every CPU the process may use.
std::vector<int> parseThreads(const std::string &text, int usable)
{
    std::vector<int> list;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const int t = item == "all" ? usable : parseCount("--threads", item, 1, 1024);
        if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(list.begin(), list.end());
    return list;
}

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

// One line on standard error, rewritten in place: the phase, the row, the time left.
void showProgress(const std::vector<Subject> &subjects, const RunState &s)
{
    std::string left;
    if (s.secondsLeft >= 1) left = ", about " + duration(s.secondsLeft) + " left";
    const std::string phase =
        s.warmingUp ? "warm-up" : "round " + std::to_string(s.round + 1) + " of " + std::to_string(s.rounds);
    std::fprintf(stderr, "\r\033[K%s, row %d of %d: %s%s", phase.c_str(), s.row + 1, s.rows,
                 subjects[s.subject].label.c_str(), left.c_str());
    std::fflush(stderr);
}

std::string percent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100 * fraction);
    return text;
}

void onSignal(int sig)
{
    benchInterrupted = sig;
}

// SIGINT and SIGTERM end the run at the next step; a second one ends the process at once. A
// signal ignored when the run started (nohup, a background job) stays ignored.
void catchInterrupts()
{
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

struct Output {
    std::string path;
    enum What { Report, Chart, PerAngle, AngleChart, Page } what;
    Format format;
};

std::string perAngleCsv(const Report &report)
{
    std::string out = csvLine({"kind", "algo", "name", "engine", "threads", "angle", "steps_per_s"});
    for (const Row &r : report.results) {
        const std::vector<double> rates = perAngleRates(r);
        for (int a = 0; a < 360; a++)
            if (rates[a] > 0)
                out += csvLine({kindName(r.kind), r.algo >= 0 ? std::to_string(r.algo) : "", r.name, r.engine,
                                std::to_string(r.threads), std::to_string(a), fixed(rates[a], 1)});
    }
    return out;
}

std::string render(const Report &report, const Output &o)
{
    switch (o.what) {
    case Output::Report: return formatReport(report, o.format, o.path == "-" ? WarningsIn::Elsewhere : WarningsIn::Report);
    case Output::Chart: return chartSVG(report);
    case Output::PerAngle: return perAngleCsv(report);
    case Output::AngleChart: return angleChartSVG(report);
    case Output::Page: return reportPage(report);
    }
    return "";
}

// The copy ceiling: output rows copied from the source, split over the threads as the tuned engine
// splits a step, on its pool, so that no rotation row has a better dispatch than its ceiling.
void copyStep(int)
{
    forTunedRows([](int begin, int end) {
        std::memcpy(rotatedPixels + begin * kSide, basePixels + begin * kSide, sizeof(Pixel) * kSide * (end - begin));
    });
}

}  // namespace

int benchCommand(int argc, char **argv)
{
    const std::vector<int> allowed = allowedCpus();
    std::vector<int> algoList;
    for (int a = 0; a < kAlgoCount; a++) algoList.push_back(a);
    bool quick = false, peersWanted = true, plain = true, tuned = true, quiet = false, worker = false, counts = false;
    std::optional<unsigned> seed;
    RowOrder order = RowOrder::Run;
    std::optional<int> rounds, warmup, cpu;
    std::optional<double> minSample, maxTime;
    std::vector<int> threads = {1};
    Format format = Format::Table;
    std::string output;
    std::vector<Output> files;
    std::optional<std::string> image;
    std::vector<std::string> kernelFiles;
    ArgWalker args(argc, argv);
    while (args.next()) {
        const std::string &n = args.name();
        if (n == "--algo") algoList = parseAlgoList(args.value());
        else if (n == "--image") image = args.value();
        else if (n == "--quick") args.noValue(), quick = true;
        else if (n == "--rounds") rounds = parseCount(n, args.value(), 1, 10000);
        else if (n == "--warmup") warmup = parseCount(n, args.value(), 0, 1000);
        else if (n == "--min-sample-time") minSample = parseSeconds(n, args.value());
        else if (n == "--max-time") maxTime = parseSeconds(n, args.value());
        else if (n == "--threads") threads = parseThreads(args.value(), int(allowed.size()));
        else if (n == "--cpu") {
            const int c = parseCount(n, args.value(), 0, 4095);
            if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                throw UsageError("CPU " + std::to_string(c) + " is not one this process may run on (" +
                                 cpuList(allowed) + ")");
            cpu = c;
        } else if (n == "--engine") {
            parseEngineChoice(args.value(), &plain, &tuned);
        } else if (n == "--format") format = parseFormat(args.value());
        else if (n == "--output") output = args.value();
        else if (n == "--sort") order = parseOrder(args.value());
        else if (n == "--quiet") args.noValue(), quiet = true;
        else if (n == "--json") files.push_back({args.value(), Output::Report, Format::Json});
        else if (n == "--csv") files.push_back({args.value(), Output::Report, Format::Csv});
        else if (n == "--markdown") files.push_back({args.value(), Output::Report, Format::Markdown});
        else if (n == "--chart") files.push_back({args.value(), Output::Chart, Format::Table});
        else if (n == "--per-angle") files.push_back({args.value(), Output::PerAngle, Format::Csv});
        else if (n == "--angle-chart") files.push_back({args.value(), Output::AngleChart, Format::Table});
        else if (n == "--html") files.push_back({args.value(), Output::Page, Format::Table});
        else if (n == "--no-peers") args.noValue(), peersWanted = false;
        else if (n == "--kernel") kernelFiles.push_back(args.value());
        else if (n == "--counts") args.noValue(), counts = true;
        else if (n == "--seed") seed = unsigned(parseCount(n, args.value(), 0, 2147483647));
        else if (n == "--worker") args.noValue(), worker = true;
        else args.unknown();
    }
    if (cpu && threads.back() > int(allowed.size()))
        throw UsageError("--cpu with " + std::to_string(threads.back()) + " threads needs as many CPUs; this process may use " +
                         std::to_string(allowed.size()));
    if (!output.empty()) files.insert(files.begin(), {output, Output::Report, format});
    for (size_t a = 0; a < files.size(); a++)
        for (size_t b = a + 1; b < files.size(); b++)
            if (files[a].path == files[b].path)
                throw UsageError(files[a].path == "-" ? std::string("only one output can go to standard output (-)")
                                                      : "'" + files[a].path + "' is named for two outputs");
    // Standard output carries one stream: an export there sends the table to standard error.
    const bool exportToStdout = std::any_of(files.begin(), files.end(), [](const Output &o) { return o.path == "-"; });

    // The machine as the process found it, before any pinning narrows what it may use.
    Report report;
    report.machine = readMachine();
    report.machine.vectorPaths = tunedVectorsSummary();
    report.build = readBuild();

    RunRecord run;
    run.plan = quick ? kQuickPlan : kFullPlan;
    Plan &plan = run.plan;
    run.planCustomised = rounds || warmup || minSample || maxTime;
    if (rounds) plan.rounds = *rounds, plan.minRounds = std::min(plan.minRounds, *rounds);
    if (warmup) plan.warmupSteps = *warmup * 360;
    if (minSample) plan.minSampleSeconds = *minSample;
    if (maxTime) plan.capSeconds = *maxTime;
    for (const Output &o : files)
        if ((o.what == Output::PerAngle || o.what == Output::AngleChart || o.what == Output::Page) && plan.unitSteps % 360)
            plan.unitSteps = 360, run.planCustomised = true;   // every degree in every sample

    // Nothing is timed before every output is known to be writable.
    std::string error;
    for (const Output &o : files)
        if (!checkOutputPath(o.path, &error)) {
            std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(o.path).c_str(), error.c_str());
            return 1;
        }

    run.version = ROTBENCH_VERSION;
    run.seed = seed ? *seed : std::random_device()() & 0x7fffffff;
    run.timeUtc = utcNow();
    run.threads = threads;
    if (plain) run.engines.push_back("plain");
    if (tuned) run.engines.push_back("tuned");
    if (image) run.sourcePath = *image;
    std::vector<int> used = allowed;
    if (cpu) {
        run.pinnedCpu = *cpu;
        used = cpusFrom(*cpu, threads.back(), allowed);
        run.placement = "pinned: one-thread rows on CPU " + std::to_string(*cpu);
        if (threads.back() > 1) run.placement += ", rows of T threads on CPU " + std::to_string(*cpu) + " and the T - 1 after it (" + cpuList(used) + ")";
        if (!placeAllThreads({*cpu})) {
            std::fprintf(stderr, "rotbench-cli bench: cannot pin the run to CPU %d\n", *cpu);
            return 1;
        }
    } else {
        run.placement = "not pinned: the scheduler places threads on CPUs " + cpuList(allowed);
    }
    readLoadAverage(run.loadStart);
    const double wall0 = now(), cpu0 = processCpuSeconds();


    const double t0 = now();
    if (!startupWithImage(image ? image->c_str() : nullptr, &error, &run.sourceWidth, &run.sourceHeight)) {
        std::fprintf(stderr, "rotbench-cli bench: %s\n", visible(error).c_str());
        return 1;
    }
    report.startupMs = (now() - t0) * 1000;
    std::vector<Kernel> kernels(kernelFiles.size());
    for (size_t k = 0; k < kernels.size(); k++)
        if (!loadKernel(kernelFiles[k], &kernels[k], &error)) {
            std::fprintf(stderr, "rotbench-cli bench: %s\n", error.c_str());
            return 1;
        }

    // Rows and what times them, side by side: the ceilings, the algorithms, then the kernels and the
    // peers that pass their checks.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    int status = 0;
    std::vector<Row> rows;
    std::vector<Subject> subjects;
    const auto add = [&](Row row, std::function<void()> select, std::function<void(int)> step) {
        if (cpu) {
            const std::vector<int> cpus = cpusFrom(*cpu, row.threads, allowed);
            select = [cpus, select] {
                placeAllThreads(cpus);
                select();
            };
            subjects.push_back({rowLabel(row), row.threads, select, step, cpus});
        } else {
            subjects.push_back({rowLabel(row), row.threads, select, step, {}});
        }
        rows.push_back(std::move(row));
    };
    std::vector<int> ceilingThreads = threads;
    if (ceilingThreads.front() != 1) ceilingThreads.insert(ceilingThreads.begin(), 1);
    for (int t : ceilingThreads) add({RowKind::Ceiling, -1, "memcpy 4 MiB", "", t, {}, {}}, [t] { setTunedThreads(t); }, copyStep);
    for (int algo : algoList) {
        if (plain) add({RowKind::Algorithm, algo, algos[algo], "plain", 1, {}, {}}, [] {}, [algo](int d) { runAlgorithm(algo, d); });
        if (tuned)
            for (int t : threads)
                add({RowKind::Algorithm, algo, algos[algo], "tuned", t, {}, {}}, [t] { setTunedThreads(t); },
                    [algo](int d) { runTuned(algo, d); });
    }
    // A row checked against simple, and by its own further check when it has one, is timed; one
    // that fails is reported and left out.
    const auto passes = [&](const Row &row, const Peer &peer, const std::function<std::string()> &further) {
        const std::string label = row.kind == RowKind::Kernel ? "kernel " + row.name : rowLabel(row);
        if (terminal) std::fprintf(stderr, "\r\033[Kchecking %s against simple", label.c_str());
        const PeerCheck check = checkPeer(peer);
        const std::string fractions = percent(check.equal) + " of pixels equal to simple's, " +
                                      percent(check.nearby) + " equal or a one-pixel neighbour";
        std::string failure = check.nearby < kCheckMinimum ? "its check against simple (" + fractions + ")" : "";
        if (failure.empty() && further) failure = further();
        if (row.kind == RowKind::Peer)
            report.checks.push_back({row.name, row.threads, check.equal, check.nearby, failure.empty(), peer.prepareMs});
        if (terminal) std::fputs("\r\033[K", stderr);
        if (failure.empty()) {
            report.notes.push_back("check: " + label + ": " + fractions);
            return true;
        }
        std::fprintf(stderr, "rotbench-cli bench: %s fails %s; left out\n", label.c_str(), failure.c_str());
        report.notes.push_back("check: " + label + ": " + fractions + "; FAILED" +
                               (check.nearby < kCheckMinimum ? "" : " (" + failure + ")") + ", left out");
        status = 1;
        return false;
    };
    for (const Kernel &kernel : kernels) {
        const Peer asPeer = {kernel.name, 1, [] {}, [&kernel](int degrees) { runKernel(kernel, degrees, 1); }};
        const Row checked = {RowKind::Kernel, -1, kernelLabel(kernel), "", 1, {}, {}};
        if (!passes(checked, asPeer, [&] {
                const std::string failure = checkKernelRows(kernel, threads);
                return failure.empty() ? failure : "its check of rows: it " + failure;
            }))
            continue;
        for (int t : threads)
            add({RowKind::Kernel, -1, kernel.name, "", t, {}, {}}, [] {},
                [&kernel, t](int degrees) { runKernel(kernel, degrees, t); });
    }
    if (!peersWanted) report.notes.push_back("peers: left out (--no-peers)");
    std::vector<Peer> peers;
    if (peersWanted) {
        if (const MakePeers make = loadPeerModule(peerModulePaths(), &error)) {
            peers = makePeers(make, threads);
        } else {
            std::fprintf(stderr, "rotbench-cli bench: peers left out: %s\n", visible(error).c_str());
            report.notes.push_back("peers: left out (" + error + ")");
        }
    }
    for (const Peer &peer : peers) {
        if (!peer.note.empty()) report.notes.push_back("prepare: " + peer.note);
        Row row = {RowKind::Peer, -1, peer.name, "", peer.threads, {}, {}};
        if (passes(row, peer, nullptr)) add(std::move(row), peer.select, peer.step);
    }

    if (counts) {
        std::vector<std::pair<std::string, std::string>> named;
        for (size_t k = 0; k < kernels.size(); k++) named.push_back({kernels[k].name, kernelFiles[k]});
        const int counted = countBenchRows(rows, named, image ? *image : "", "rotbench-cli bench", &report.notes);
        if (counted < 0) return 1;
        if (counted > 0) status = 1;
    }
    if (worker) return serveWorker(rows, subjects, plan);
    catchInterrupts();
    const std::vector<Samples> samples = measure(subjects, plan, run.seed, [&](const RunState &s) {
        if (terminal) showProgress(subjects, s);
    });
    if (terminal) std::fputs("\r\033[K", stderr);
    run.roundsRun = int(samples.front().rates.size());
    const int signal = benchInterrupted;
    if (signal) run.interruptedBy = signal == SIGINT ? "SIGINT" : "SIGTERM";
    if (signal && run.roundsRun == 0) {
        std::fprintf(stderr, "rotbench-cli bench: interrupted by %s before the first round ended; nothing to report\n",
                     run.interruptedBy.c_str());
        return 128 + signal;
    }
    for (size_t k = 0; k < rows.size(); k++) {
        rows[k].samples = samples[k];
        rows[k].rates = summarise(samples[k].rates);
    }
    readLoadAverage(run.loadEnd);
    run.ownThreads = (processCpuSeconds() - cpu0) / std::max(now() - wall0, 1e-9);
    report.run = run;
    report.ceiling = rows.front();
    report.results = rows;
    report.warnings = noiseWarnings(report, readGovernors(used));
    report.order = order;
    for (const std::string &w : groupedWarnings(report.warnings))
        std::fprintf(stderr, "rotbench-cli bench: warning: %s\n", visible(w).c_str());
    if (signal)
        std::fprintf(stderr, "rotbench-cli bench: interrupted by %s: the report holds the %d rounds finished\n",
                     run.interruptedBy.c_str(), run.roundsRun);

    // The files first: a reader of the table that quits early (a closed pipe) costs none of them.
    for (const Output &o : files)
        if (!writeText(o.path, render(report, o), &error)) {
            std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(o.path).c_str(), error.c_str());
            status = 1;
        }
    if (output.empty() && !quiet)
        std::fputs(formatReport(report, format, WarningsIn::Elsewhere).c_str(), exportToStdout ? stderr : stdout);
    return signal ? 128 + signal : status;
}
