/*
 * Turns the bench's command line into a BenchOptions and, from that, the sampling plan. Parsing
 * walks the arguments once, and what depends on several options at once waits until the walk is
 * over, so options may come in any order. Only then are the output and input files checked against
 * each other. planOf runs later on the finished options and lays the values given over the quick
 * or the full plan.
 */
#include "cli/bench/bench_options.h"

#include <algorithm>

#include "cli/bench/system/affinity.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/output.h"
#include "rotation/registry.h"

bool BenchOptions::runs(Engine engine) const
{
    return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

// Holds the --output file too, once parsing has put it into files; standard output has no entry
// here.
std::vector<std::string> BenchOptions::paths() const
{
    std::vector<std::string> out;
    for (const Output &f : files) out.push_back(f.path);
    return out;
}

// Options that set one value keep the last one given, while --kernel and the export options add an
// entry each time.
BenchOptions parseBenchOptions(int argc, char **argv, const std::vector<int> &allowed)
{
    BenchOptions o;
    for (int a = 0; a < kAlgoCount; a++) o.algos.push_back(a);
    // Kept aside until the walk ends, because --format may follow --output on the command line.
    std::string output;
    ArgWalker args(argc, argv);
    while (args.next()) {
        const std::string &n = args.name();
        if (n == "--algo") o.algos = parseAlgoList(args.value());
        else if (n == "--image") o.image = args.value();
        else if (n == "--quick") args.noValue(), o.quick = true;
        else if (n == "--rounds") o.rounds = parseWhole(n, args.value(), 1, 10000);
        else if (n == "--warmup") o.warmup = parseWhole(n, args.value(), 0, 1000);
        else if (n == "--min-sample-time") o.minSample = parseSeconds(n, args.value());
        else if (n == "--max-time") o.maxTime = parseSeconds(n, args.value());
        else if (n == "--decide-time") o.decideTime = parseSeconds(n, args.value());
        else if (n == "--threads") o.threads = parseThreadList(args.value());
        else if (n == "--cpu") {
            const int c = parseWhole(n, args.value(), 0, 4095);
            // Refused here as a usage error, before anything is loaded or pinned.
            if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                throw UsageError("CPU " + std::to_string(c) + " is not one this process may run on (" +
                                 cpuList(allowed) + ")");
            o.cpu = c;
        } else if (n == "--engine") o.engines = parseEngines(args.value(), true);
        else if (n == "--format") o.format = parseFormat(args.value());
        else if (n == "--output") output = args.value();
        else if (n == "--sort") o.order = parseOrder(args.value());
        else if (n == "--quiet") args.noValue(), o.quiet = true;
        else if (n == "--json") o.files.push_back({args.value(), Output::Report, Format::Json});
        else if (n == "--csv") o.files.push_back({args.value(), Output::Report, Format::Csv});
        else if (n == "--markdown") o.files.push_back({args.value(), Output::Report, Format::Markdown});
        else if (n == "--chart") o.files.push_back({args.value(), Output::Chart, Format::Table});
        else if (n == "--per-angle") o.files.push_back({args.value(), Output::PerAngle, Format::Csv});
        else if (n == "--angle-chart") o.files.push_back({args.value(), Output::AngleChart, Format::Table});
        else if (n == "--html") o.files.push_back({args.value(), Output::Page, Format::Table});
        else if (n == "--no-peers") args.noValue(), o.peers = false;
        else if (n == "--kernel") o.kernelFiles.push_back(args.value());
        else if (n == "--kernel-timeout") o.kernelTimeout = parseKernelTimeout(args.value());
        else if (n == "--counts") args.noValue(), o.counts = true;
        else if (n == "--seed") o.seed = unsigned(parseWhole(n, args.value(), 0, 2147483647));
        else if (n == "--worker") args.noValue(), o.worker = true;
        else args.unknown();
    }
    // Takes the last thread count as the largest, as pin does. With 2 CPUs allowed, --cpu and
    // --threads 4 throw.
    if (o.cpu && o.threads.back() > int(allowed.size()))
        throw UsageError("--cpu with " + std::to_string(o.threads.back()) +
                         " threads needs as many CPUs; this process may use " + std::to_string(allowed.size()));
    if (!output.empty()) {
        // Goes in before paths() is read below, so that this file is checked like the exports.
        // Clearing toStdout keeps the report from being printed as well.
        o.files.insert(o.files.begin(), {output, Output::Report, o.format});
        o.toStdout = false;
    }
    // The one rule of outputs, and each kernel once: however spelt, by the files' identities.
    std::vector<InputFile> kernels;
    for (const std::string &k : o.kernelFiles) kernels.push_back({"--kernel", k});
    // The image joins only this copy: outputs are held against kernels and image, but only kernels
    // against one another.
    std::vector<InputFile> inputs = kernels;
    if (o.image) inputs.push_back({"--image", *o.image});
    checkOutputs(o.paths(), inputs);
    checkInputsDistinct(kernels);
    return o;
}

// Always writes *customised, so it must not be null; --quick alone does not count as customising.
Plan planOf(const BenchOptions &o, bool *customised)
{
    Plan plan = o.quick ? kQuickPlan : kFullPlan;
    *customised = o.rounds || o.warmup || o.minSample || o.maxTime || o.decideTime;
    // The minimum comes down with the rounds, or it would exceed them: with a minimum of 5,
    // --rounds 3 makes it 3 and --rounds 20 leaves it at 5.
    if (o.rounds) plan.rounds = *o.rounds, plan.minRounds = std::min(plan.minRounds, *o.rounds);
    // The option counts sweeps of 360 one-degree steps: --warmup 2 gives 720 steps, and --warmup 0
    // turns the warm-up off.
    if (o.warmup) plan.warmupSteps = *o.warmup * 360;
    if (o.minSample) plan.minSampleSeconds = *o.minSample;
    if (o.maxTime) plan.capSeconds = *o.maxTime;
    if (o.decideTime) plan.decideSeconds = *o.decideTime;
    for (const Output &f : o.files)
        if ((f.what == Output::PerAngle || f.what == Output::AngleChart) && plan.unitSteps % 360)
            plan.unitSteps = 360, *customised = true;
    return plan;
}
