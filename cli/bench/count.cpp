// count: exact instructions, memory accesses, simulated cache misses and branch mispredictions
// per output pixel, for each algorithm on each engine and for kernels, under valgrind's callgrind.
#include "cli/bench/count.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/bench/export/count_report.h"
#include "cli/bench/run/bench_run.h"
#include "cli/bench/rows.h"
#include "cli/bench/export/tables.h"
#include "cli/commands.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "cli/bench/peers/peers.h"
#include "cli/source.h"
#include "cli/text.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

// Two ways lead into one counting run: countCommand serves the count subcommand, and
// countBenchRows adds counts to rows that bench has timed. Both fill a CountJob with subjects,
// angles, caches and a kernel timeout stretched for valgrind, and pass it to runCounts. That
// starts this same program again under callgrind, one process per subject, and those processes
// come back in through countCommand, which hands them to countWorker before it parses any options.
// The command checks its options, outputs, image and kernels before the slow counting starts. What
// fails afterwards costs a row or an output file and shows in the exit status.
const char kCountUsage[] =
    "usage: rotbench-cli count [--algo LIST] [--engine plain|tuned|both] [--kernel FILE.so]...\n"
    "                          [--kernel-timeout S] [--no-peers]\n"
    "                          [--image FILE.png] [--angles LIST] [--cache L1,LL]\n"
    "                          [--format table|csv|json|markdown] [--output FILE] [--json FILE]\n"
    "                          [--csv FILE] [--markdown FILE] [--chart FILE.svg]\n"
    "                          [--per-angle FILE.csv] [--html FILE.html]\n"
    "\n"
    "Counts, for each selected row (algorithms, kernels, and the peer libraries built in, each on\n"
    "one thread), what its rotation steps do per output pixel: instructions executed, data reads\n"
    "and writes, first-level data cache (D1) and last-level cache (LL) misses, reads and writes\n"
    "apart, conditional branches and their mispredictions. The counts are valgrind's callgrind\n"
    "with its cache and branch simulation, one valgrind process per row, as many side by side as\n"
    "this process has CPUs. Only the steps are counted: start-up, tables,\n"
    "checks and I/O run uncounted, then one uncounted pass over the angles leaves the simulated\n"
    "caches as a long run would, then each step is counted alone. The tuned engine is counted on\n"
    "one thread, on the best vector path valgrind can run (it runs no AVX-512 code); the heading\n"
    "names the path. Instructions, reads, writes and branches are exact; the misses come from the\n"
    "simulator's model of the caches the heading names, not from the processor. Two runs of one\n"
    "build give the same counts, whatever the machine's load.\n"
    "\n"
    "  --algo LIST      the algorithms, in this order: 0 to 10 (x also means 10) or names exactly\n"
    "                   as 'rotbench-cli --help' lists them, separated by commas (default: all)\n"
    "  --engine WHICH   plain, tuned or both (the default)\n"
    "  --kernel FILE    also count a rotation kernel of your own (repeatable), built against\n"
    "                   rotbench/kernel.h: trusted code, run inside this program. It is checked\n"
    "                   first as bench checks it, at every angle it will be counted at; one that\n"
    "                   cannot be loaded or fails is an error.\n"
    KERNEL_TIMEOUT_USAGE
    "                   Under valgrind, where a step runs about 50 times slower, a call may take\n"
    "                   50 times as long; the heading says so.\n"
    "  --no-peers       count no peer library (each is checked first as bench checks it, at every\n"
    "                   angle it will be counted at; one that fails is left out)\n"
    "  --image FILE     the source: an 8-bit RGB or RGBA PNG file (default: the test pattern)\n"
    "  --angles LIST    the steps counted, whole degrees 0 to 359, each at most once: 45, a range\n"
    "                   0-359, or a list 1,30,45 (default: every 15 degrees, 0 to 345)\n"
    "  --cache L1,LL    the simulated first-level data and last-level caches, each\n"
    "                   SIZE[:WAYS[:LINE]] (SIZE in bytes or with K, M or G; ways and line\n"
    "                   default to this machine's), such as 48K:12:64,8M:16:64 (default: this\n"
    "                   machine's, from sysfs or sysconf)\n"
    "  --format FORMAT  of standard output or --output: table (the default), csv, json or markdown\n"
    "  --output FILE    the report goes to FILE instead of standard output\n"
    "  --json FILE, --csv FILE, --markdown FILE\n"
    "                   the report in that format to FILE as well, from the same run\n"
    "  --chart FILE     instructions per pixel against LL misses per pixel, one labelled mark per\n"
    "                   row, as SVG\n"
    "  --per-angle FILE the counts of each step, as CSV (kind, algo, name, engine, angle, pixels,\n"
    "                   then the counts)\n"
    "  --html FILE      one self-contained page: the heading, the table (click a column to sort\n"
    "                   it), the chart and the notes\n"
    "\n"
    "The JSON holds rows of kind \"counts\" with the raw totals, the pixel count and the steps;\n"
    "'rotbench-cli compare' sets two such files side by side. Every output file is checked before\n"
    "the counting starts. Exit status 1 when valgrind is not on PATH, the image or a kernel cannot\n"
    "be used, a file cannot be written, the rows' files do not fit in the temporary folder (TMPDIR)\n"
    "(each one line, nothing written), or a row could not be\n"
    "counted (valgrind cannot run it: it is left out, with one line saying why); 130, 143 or 129\n"
    "when interrupted by SIGINT, SIGTERM or SIGHUP: the rows running are stopped, and the rows\n"
    "counted until then go to every output, marked partial (nothing when none was); 2 for a\n"
    "command line to correct, also when two outputs name one file, more than one is -, or an output\n"
    "names an input (the image, a kernel), however spelt. With an output to -, the table goes to\n"
    "standard error.\n";

std::vector<int> defaultCountAngles()
{
    std::vector<int> angles;
    // The bound leaves out 360, the same step as 0, so this gives 24 angles, the last of them 345.
    for (int a = 0; a < 360; a += 15) angles.push_back(a);
    return angles;
}

namespace {

// The machine's caches, or when it tells none a common model for --cache to change.
CacheModel cachesOrDefault(bool *known, std::string *error)
{
    // On failure *error keeps the reason, and countCommand reports it only if no --cache was given
    // to replace this model.
    CacheModel m;
    *known = machineCaches(&m, error);
    // Each level already has a power-of-two set count, 32768 / (8 * 64) = 64 and 8 MiB / (16 * 64)
    // = 8192, so the simulated ways, the last number, equal the real ones. These ways and line
    // sizes also complete a --cache that gives sizes only.
    if (!*known) m = {{32768, 8, 64, 8}, {32768, 8, 64, 8}, {8 << 20, 16, 64, 16}, "default"};
    return m;
}

// One output file asked for. The format counts only for a Report; the chart, the per-angle CSV and
// the page each have one fixed form, and writeCountOutputs ignores their format.
struct CountOutput {
    std::string path;
    enum What { Report, Chart, PerAngle, Page } what;
    Format format;
};

}  // namespace

// Works in three passes: the rows become a list of distinct subjects, runCounts counts them, and
// each result is copied to every row it describes. Rows and notes are untouched on each return of
// -1, so the caller can go on with its timings alone.
int countBenchRows(std::vector<Subject> &subjects, const std::vector<std::pair<std::string, std::string>> &kernels,
                   double kernelTimeout, const std::vector<int> &cpus, const std::string &image, const char *prefix,
                   std::vector<std::string> *notes)
{
    CountJob job;
    // The limit is meant for a call at normal speed, but the workers make their calls under
    // valgrind. With the factor of 50 that the help text gives, 2 s becomes 100 s.
    job.kernelTimeout = kernelTimeout * kValgrindSlowdown;
    std::string error = countVectorsProblem();
    // The checks stop at the first that fails, so error holds that one's message.
    // countVectorsProblem returns its text, while the other two fill error themselves.
    if (!error.empty() || !findValgrind(&job.valgrind, &error) || !machineCaches(&job.cache, &error)) {
        std::fprintf(stderr, "%s: %s\n", prefix, error.c_str());
        return -1;
    }
    job.angles = defaultCountAngles();
    job.image = image;
    job.cpus = cpus;
    for (const Subject &subject : subjects) {
        const Row &row = subject.row;
        CountSubject s;
        if (row.kind == RowKind::Algorithm) {
            // An algorithm row must have its engine set, since it is read here without a test.
            s = {CountSubject::Algorithm, row.algo, *row.engine, "", row.name};
        } else if (row.kind == RowKind::Kernel) {
            // A row knows its kernel only by name, but the worker process has to load the file, so
            // the path is looked up here.
            for (const auto &[name, file] : kernels)
                if (name == row.name) s = {CountSubject::Kernel, -1, Engine::Plain, file, name};
            // No file is known under that name, so the row stays without counts.
            if (s.kernelPath.empty()) continue;
        } else if (row.kind == RowKind::Peer) {
            s = {CountSubject::Peer, -1, Engine::Plain, "", row.name};
        } else {
            // Other kinds of row have no rotation step to hand to a worker.
            continue;
        }
        // Rows that differ only in their thread count give the same subject, as counting uses one
        // thread. A tuned algorithm timed on 1, 2 and 4 threads is three rows here but one
        // valgrind process.
        bool seen = false;
        for (const CountSubject &t : job.subjects)
            seen |= t.kind == s.kind && t.algo == s.algo && t.engine == s.engine && t.name == s.name;
        if (!seen) job.subjects.push_back(s);
    }
    CountOutcome outcome;
    if (!runCounts(job, &outcome, &error)) {
        std::fprintf(stderr, "%s: %s\n", prefix, error.c_str());
        return -1;
    }
    // Unlike countCommand, which writes the rows counted so far, this drops them all when
    // interrupted.
    if (!outcome.interruptedBy.empty()) {
        std::fprintf(stderr, "%s: counting interrupted by %s\n", prefix, outcome.interruptedBy.c_str());
        return -1;
    }
    // There is no break after a match, because one result may belong to several rows, such as one
    // tuned algorithm at several thread counts. Kernels and peers are matched by kind as well as
    // name, so that a kernel named like a peer does not take its counts. Their subjects carry algo
    // -1, which is no algorithm's number, so they cannot match an algorithm row.
    for (Subject &subject : subjects)
        for (const CountResult &r : outcome.results) {
            Row &row = subject.row;
            const CountSubject &s = r.subject;
            const bool same =
                row.kind == RowKind::Algorithm
                    ? s.algo == row.algo && row.engine == s.engine
                    : s.name == row.name && ((row.kind == RowKind::Kernel && s.kind == CountSubject::Kernel) ||
                                             (row.kind == RowKind::Peer && s.kind == CountSubject::Peer));
            if (!same) continue;
            row.instructionsPerPixel = instructionsPerPixel(r);
            row.llMissesPerPixel = llMissesPerPixel(r);
        }
    notes->push_back("counts: " + outcome.valgrindVersion + " callgrind over " + std::to_string(job.angles.size()) +
                     " steps (every 15 degrees), the tuned engine on one thread; D1 " + describeCache(job.cache.d1) +
                     ", LL " + describeCache(job.cache.ll) + " (this machine's), simulated, not the processor's counters");
    if (!kernels.empty()) notes->push_back("counts: " + kernelTimeoutUnderValgrind(kernelTimeout));
    // A row that was left out is no error for the others: its reason goes to stderr and into the
    // notes, and the return value becomes 1.
    for (const std::string &l : outcome.leftOut) {
        std::fprintf(stderr, "%s: %s; no counts\n", prefix, visible(l).c_str());
        notes->push_back("counts: " + l + "; no counts");
    }
    return outcome.leftOut.empty() ? 0 : 1;
}

namespace {

// What count's command line asks for.
struct CountOptions {
    std::vector<int> algoList;
    bool plain = true, tuned = true, peersWanted = true;
    std::vector<std::string> kernelFiles;
    double kernelTimeout = kDefaultKernelTimeout;
    // cacheText stays unparsed because its missing ways and line sizes come from the machine's
    // model, which countCommand reads later. Empty means that no --cache was given.
    std::string image, output, cacheText;
    std::vector<int> angles = defaultCountAngles();
    Format format = Format::Table;
    std::vector<CountOutput> files;   // --output first, then the others in the order given
};

CountOptions parseCountOptions(int argc, char **argv)
{
    CountOptions o;
    // Every algorithm by default; --algo replaces the whole list and does not add to it.
    for (int a = 0; a < kAlgoCount; a++) o.algoList.push_back(a);
    ArgWalker args(argc, argv);
    while (args.next()) {
        const std::string &n = args.name();
        if (n == "--algo") o.algoList = parseAlgoList(args.value());
        else if (n == "--engine") {
            const std::vector<Engine> engines = parseEngines(args.value(), true);
            // Only the two ends of the list are looked at, so it must not be empty and must hold
            // plain before tuned. For plain alone both ends are Plain, which turns tuned off; for
            // both, the ends differ and both stay on.
            o.plain = engines.front() == Engine::Plain, o.tuned = engines.back() == Engine::Tuned;
        }
        else if (n == "--kernel") o.kernelFiles.push_back(args.value());
        else if (n == "--kernel-timeout") o.kernelTimeout = parseKernelTimeout(args.value());
        else if (n == "--image") o.image = args.value();
        else if (n == "--angles") o.angles = parseCountAngles(args.value());
        else if (n == "--cache") o.cacheText = args.value();
        else if (n == "--format") o.format = parseFormat(args.value());
        else if (n == "--output") o.output = args.value();
        else if (n == "--json") o.files.push_back({args.value(), CountOutput::Report, Format::Json});
        else if (n == "--csv") o.files.push_back({args.value(), CountOutput::Report, Format::Csv});
        else if (n == "--markdown") o.files.push_back({args.value(), CountOutput::Report, Format::Markdown});
        else if (n == "--chart") o.files.push_back({args.value(), CountOutput::Chart, Format::Table});
        else if (n == "--per-angle") o.files.push_back({args.value(), CountOutput::PerAngle, Format::Csv});
        else if (n == "--html") o.files.push_back({args.value(), CountOutput::Page, Format::Table});
        else if (n == "--no-peers") args.noValue(), o.peersWanted = false;
        else args.unknown();
    }
    // Done after the loop so that --format applies whether it stands before or after --output.
    if (!o.output.empty()) o.files.insert(o.files.begin(), {o.output, CountOutput::Report, o.format});
    return o;
}

// Always returns 1, so that a caller can print the line and set or return the exit status in one
// expression.
int fail(const std::string &line)
{
    std::fprintf(stderr, "rotbench-cli count: %s\n", line.c_str());
    return 1;
}

// The kernels' rows, each kernel checked as bench checks it, at every angle it will be counted
// at, on the one thread it is counted on; false after the line that says which failed.
bool addKernelRows(const CountOptions &o, CountJob &job)
{
    std::string error;
    for (const std::string &file : o.kernelFiles) {
        Kernel kernel;
        // The comma drops fail's 1 and returns false; a plain return of fail's value would convert
        // to true and read as success.
        if (!loadKernel(file, &kernel, &error)) return fail(error), false;
        const std::string failure =
            checkSubject(kernelSubject(kernel, 1), o.angles, rowsCheck(kernel, {1}, {std::begin(kCheckAngles), std::end(kCheckAngles)}))
                .failure;
        // A kernel was asked for by name, so one that fails ends the command, whereas a failing
        // peer loses only its own row.
        if (!failure.empty()) return fail("kernel " + kernelLabel(kernel) + " fails " + failure + "; nothing counted"), false;
        // The kernel loaded here serves only the check. The worker is another process and loads it
        // again, so the subject carries the file.
        job.subjects.push_back({CountSubject::Kernel, -1, Engine::Plain, file, kernel.name});
    }
    return true;
}

// The peers' rows, each checked as bench checks it at every angle it will be counted at; one that
// fails is left out, status 1.
int addPeerRows(const CountOptions &o, CountJob &job)
{
    int status = 0;
    std::string error;
    const MakePeers make = loadPeerModule(peerModulePaths(), &error);
    // Having no peer module is not a failure: the status stays 0 and the loop below runs over an
    // empty list.
    if (!make) std::fprintf(stderr, "rotbench-cli count: peers left out: %s\n", visible(error).c_str());
    for (const Subject &peer : make ? makePeers(make, {1}) : std::vector<Subject>()) {
        const std::string failure = checkSubject(peer, o.angles, nullptr).failure;
        if (failure.empty())
            job.subjects.push_back({CountSubject::Peer, -1, Engine::Plain, "", peer.row.name});
        else
            status = fail("peer " + visible(peer.row.name) + " fails " + failure + "; left out");
    }
    return status;
}

// The report to standard output (unless --output took it) and to every file; 1 when one could not
// be written.
int writeCountOutputs(const CountOptions &o, const CountReport &report, const std::vector<std::string> &paths)
{
    int status = 0;
    std::string error;
    // The stream depends on the paths, because an output to - takes standard output and the table
    // then has to go to standard error.
    if (o.output.empty()) std::fputs(formatCounts(report, o.format).c_str(), tableStream(paths));
    // A file that cannot be written does not stop the ones after it; the status remembers the
    // failure.
    for (const CountOutput &out : o.files) {
        const std::string text = out.what == CountOutput::Chart      ? countChartSVG(report)
                                 : out.what == CountOutput::PerAngle ? perAngleCounts(report)
                                 : out.what == CountOutput::Page     ? countPage(report)
                                                                     : formatCounts(report, out.format);
        if (!writeText(out.path, text, &error)) status = fail("cannot write " + visible(out.path) + ": " + error);
    }
    return status;
}

}  // namespace

int countCommand(int argc, char **argv)
{
    // This must come before the option parser, since a worker's arguments are positional: kind,
    // subject, angles, timeout and perhaps an image.
    if (argc > 1 && std::string(argv[1]) == "--worker") return countWorker(argc, argv);
    const CountOptions o = parseCountOptions(argc, argv);
    std::vector<std::string> paths;
    for (const CountOutput &out : o.files) paths.push_back(out.path);
    // The kernels have a list of their own because they are also compared with one another, while
    // the outputs are compared with the kernels and the image together.
    std::vector<InputFile> kernels;
    for (const std::string &k : o.kernelFiles) kernels.push_back({"--kernel", k});
    std::vector<InputFile> inputs = kernels;
    if (!o.image.empty()) inputs.push_back({"--image", o.image});
    checkOutputs(paths, inputs);
    checkInputsDistinct(kernels);
    std::string error;
    bool known = false;
    CountReport report;
    report.cache = cachesOrDefault(&known, &error);
    // A level given by size alone takes its ways and line from the model above. With 8 ways and
    // 64-byte lines, 48K would make 96 sets, which the simulator does not take, so the ways are
    // raised to 12, which gives 64 sets.
    if (!o.cacheText.empty()) report.cache = parseCacheOption(o.cacheText, report.cache);

    CountJob job;
    if (!findValgrind(&job.valgrind, &error)) return fail(error);
    // error still holds the reason from cachesOrDefault, as findValgrind writes to it only when it
    // fails. With --cache the sizes are known, so the machine's silence does not matter.
    if (!known && o.cacheText.empty()) return fail(error);
    if (const std::string unwritable = firstUnwritable(paths); !unwritable.empty()) return fail(unwritable);
    // Loading the image here as well finds an unusable one before any worker starts, and gives the
    // report the source's size.
    if (!startupWithImage(o.image.empty() ? nullptr : o.image.c_str(), &error, &report.sourceWidth, &report.sourceHeight))
        return fail(visible(error));
    // runCounts keeps its results in the order of the subjects, whichever row ends first. With
    // --algo 3,1 and both engines that is 3 plain, 3 tuned, 1 plain, 1 tuned, then the kernels and
    // the peers.
    for (int algo : o.algoList) {
        if (o.plain) job.subjects.push_back({CountSubject::Algorithm, algo, Engine::Plain, "", algos[algo]});
        if (o.tuned) job.subjects.push_back({CountSubject::Algorithm, algo, Engine::Tuned, "", algos[algo]});
    }
    // Set before addKernelRows, whose checks already call the kernels. Those checks run in this
    // process at normal speed, so they get the limit as given; only the job's limit is stretched.
    watchKernels({o.kernelTimeout, [] { return int(stopSignal); }, nullptr});
    job.kernelTimeout = o.kernelTimeout * kValgrindSlowdown;
    if (!o.kernelFiles.empty()) report.kernelTimeout = o.kernelTimeout;
    if (!addKernelRows(o, job)) return 1;
    int status = o.peersWanted ? addPeerRows(o, job) : 0;
    job.angles = o.angles;
    job.image = o.image;
    job.cache = report.cache;
    report.machine = readMachine();
    report.build = readBuild();
    report.version = ROTBENCH_VERSION;
    report.timeUtc = utcNow();
    // This is the path this process takes outside valgrind. A tuned row's worker reports its own,
    // which can differ where this machine uses AVX-512.
    report.timedVectors = tunedVectorPath();
    report.sourcePath = o.image;
    report.angles = o.angles;
    if (!runCounts(job, &report.outcome, &error)) return fail(error);
    // Rows left out make the status 1, but the rows that were counted are still written below.
    for (const std::string &l : report.outcome.leftOut) status = fail(visible(l) + "; left out");
    const std::string &stoppedBy = report.outcome.interruptedBy;
    // Keeps a 1 from a left-out peer or row even when every file was written.
    if (stoppedBy.empty()) return std::max(status, writeCountOutputs(o, report, paths));
    // Interrupted: the rows that ended are whole, and written as the partial result they are.
    if (report.outcome.results.empty()) {
        fail("interrupted by " + stoppedBy + " before a row was counted; nothing written");
    } else {
        const size_t rows = report.outcome.results.size();
        fail("interrupted by " + stoppedBy + ": the outputs hold the " + (rows == 1 ? std::string("row") : std::to_string(rows) + " rows") +
             " counted, marked partial");
        // The result is not used: after an interruption the exit status tells of the signal, even
        // if a file could not be written.
        writeCountOutputs(o, report, paths);
    }
    // stopSignal is not zero here, since runCounts names an interruption only when it is set.
    // SIGINT is 2 and gives 130.
    return 128 + stopSignal;
}
