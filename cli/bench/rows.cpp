#include "cli/bench/rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/bench/system/affinity.h"
#include "cli/bench/system/machine.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/peers/peers.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

namespace {

// The copy ceiling: output rows copied from the source, split over the threads as the tuned engine
// splits a step, on its pool, so that no rotation row has a better dispatch than its ceiling.
void copyStep(int)
{
    forTunedRows([](int begin, int end) {
        std::memcpy(rotatedPixels + begin * kSide, basePixels + begin * kSide, sizeof(Pixel) * kSide * (end - begin));
    });
}

// How much of the image buffers the system put in large pages: without them every row runs slower.
std::string pagesNote(const LargePages &pages)
{
    const auto mib = [](std::uint64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20); };
    return "pages: " + mib(pages.large) + " of the image buffers' " + mib(pages.mapped) + " MiB in 2 MiB pages" +
           (pages.large == 0 ? " (none given: every row runs slower on small pages)" : "");
}

Row rowOf(RowKind kind, int algo, const std::string &name, std::optional<Engine> engine, int threads)
{
    return {kind, algo, name, engine, threads, {}, {}};
}

// After a sample of code from outside: the output its last step left against simple's there.
std::string outputAgainstSimple(int degrees)
{
    const double share = nearbyToSimple(degrees);
    return share >= kCheckMinimum ? "" : "its output at " + std::to_string(degrees) + " degrees: " + percent(share, 2) +
                                             " of pixels equal to simple's or a one-pixel neighbour";
}

// The rows that fail, taken out of subjects and samples alike; under samplesMutex.
void eraseRows(std::vector<Subject> &subjects, std::vector<Samples> &samples, const std::vector<bool> &fails)
{
    for (size_t k = subjects.size(); k-- > 0;)
        if (fails[k]) subjects.erase(subjects.begin() + long(k)), samples.erase(samples.begin() + long(k));
}

class Assembly {
public:
    Assembly(const BenchOptions &options, const std::vector<int> &allowed, Report &report)
        : options_(options), allowed_(allowed), report_(report)
    {
    }

    void add(Subject subject)
    {
        if (subject.row.kind == RowKind::Kernel || subject.row.kind == RowKind::Peer) subject.checkOutput = outputAgainstSimple;
        if (options_.cpu) {
            const std::vector<int> cpus = cpusFrom(*options_.cpu, subject.row.threads, allowed_);
            subject.select = [cpus, select = std::move(subject.select)] {
                placeAllThreads(cpus);
                select();
            };
            subject.cpus = cpus;
        }
        subjects_.push_back(std::move(subject));
    }

    // A subject checked (checkSubject): true when it passes; one that fails is reported and left out.
    bool passes(const Subject &s, const std::string &label, const std::vector<int> &angles,
                const std::function<std::string()> &further)
    {
        progress_.show("checking " + label + " against simple");
        const SubjectCheck check = checkSubject(s, angles, further);
        // The report is read by a stop on another thread (samplesMutex); the check's calls into
        // a kernel stay outside the lock, which that stop takes while it holds the calls' own.
        std::lock_guard<std::mutex> lock(samplesMutex);
        if (s.row.kind == RowKind::Peer)
            report_.checks.push_back({s.row.name, s.row.threads, check.figures.equal, check.figures.nearby,
                                      check.failure.empty(), s.prepareMs});
        progress_.clear();
        if (check.failure.empty()) {
            report_.notes.push_back("check: " + label + ": " + check.fractions());
            return true;
        }
        std::fprintf(stderr, "rotbench-cli bench: %s fails %s; left out\n", label.c_str(), check.failure.c_str());
        report_.notes.push_back("check: " + label + ": " + check.fractions() + "; FAILED" +
                                (check.againstSimple() ? "" : " (" + check.failure + ")") + ", left out");
        leftOut_.push_back(label + " fails " + check.failure);
        return false;
    }

    std::vector<Subject> &subjects() { return subjects_; }
    const std::vector<std::string> &leftOut() const { return leftOut_; }

private:
    const BenchOptions &options_;
    const std::vector<int> &allowed_;
    Report &report_;
    Progress progress_;
    std::vector<Subject> subjects_;
    std::vector<std::string> leftOut_;
};

const std::vector<int> kPeerCheckAngles(std::begin(kCheckAngles), std::end(kCheckAngles));

// The kernel's row name: its own, or with its file where another kernel has the same.
std::string kernelRowName(const Kernel &kernel, const std::vector<Kernel> &kernels)
{
    int same = 0;
    for (const Kernel &other : kernels) same += other.name == kernel.name;
    return same > 1 ? kernelLabel(kernel) : kernel.name;
}

}  // namespace

std::string SubjectCheck::fractions() const
{
    return percent(figures.equal, 2) + " of pixels equal to simple's, " + percent(figures.nearby, 2) +
           " equal or a one-pixel neighbour";
}

bool SubjectCheck::againstSimple() const
{
    return figures.worstNearby < kCheckMinimum;
}

SubjectCheck checkSubject(const Subject &subject, const std::vector<int> &angles, const std::function<std::string()> &further)
{
    // The check angles too, whatever the run: a subject is a rotation at every angle, and one
    // right only where it runs is no row to compare with the others.
    std::vector<int> all = angles;
    for (int a : kCheckAngles)
        if (std::find(all.begin(), all.end(), a) == all.end()) all.push_back(a);
    SubjectCheck check;
    check.figures = checkPeer(subject, all);
    if (check.againstSimple())
        check.failure = "its check against simple (" + check.fractions() + "; " + percent(check.figures.worstNearby, 2) +
                        " at " + std::to_string(check.figures.worstAngle) + " degrees)";
    else if (further)
        check.failure = further();
    return check;
}

std::function<std::string()> rowsCheck(const Kernel &kernel, const std::vector<int> &threads, const std::vector<int> &angles)
{
    return [&kernel, threads, angles] {
        const std::string failure = checkKernelRows(kernel, threads, angles);
        return failure.empty() ? failure : "its check of rows: it " + failure;
    };
}

std::vector<int> timedAngles(const Plan &plan)
{
    // With no shortest sample time a sample is one unit, and the rounds step from 1 degree
    // through rounds x unit steps; otherwise through all 360.
    const int steps = plan.minSampleSeconds > 0 ? 360 : std::min(360, plan.rounds * plan.unitSteps);
    std::vector<int> angles;
    for (int a = 1; a <= steps; a++) angles.push_back(a % 360);
    return angles;
}

Subject kernelSubject(const Kernel &kernel, int threads, const std::string &name)
{
    return {rowOf(RowKind::Kernel, -1, name.empty() ? kernel.name : name, std::nullopt, threads), [] {},
            [&kernel, threads](int degrees) { runKernel(kernel, degrees, threads); }};
}

std::vector<Subject> assembleRows(const BenchOptions &options, const std::vector<int> &allowed,
                                  const std::vector<Kernel> &kernels, Report &report, std::vector<std::string> *leftOut)
{
    Assembly rows(options, allowed, report);
    const std::vector<int> &threads = options.threads;
    std::vector<int> ceilingThreads = threads;
    if (ceilingThreads.front() != 1) ceilingThreads.insert(ceilingThreads.begin(), 1);
    for (int t : ceilingThreads)
        rows.add({rowOf(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, t), [t] { setTunedThreads(t); }, copyStep});
    // The limit beside each ceiling, dispatched as they are; checked once, as a peer is: all a
    // reference must do is read what a rotation reads. One name on every vector path, so that
    // compare matches it between machines; the note says how it read.
    const auto limit = [](int t) {
        return Subject{rowOf(RowKind::Limit, -1, "limit: one read a pixel", std::nullopt, t),
                       [t] { setTunedThreads(t); }, runTunedLimit};
    };
    buildPaddedTranspose();
    report.notes.push_back(std::string("limit: read by ") + tunedLimitForm() +
                           ", 16.16 fixed point on the zero-padded sources");
    if (const LargePages pages = readBufferPages(); pages.mapped > 0)
        report.notes.push_back(pagesNote(pages));
    if (rows.passes(limit(1), rowLabel(limit(1).row), kPeerCheckAngles, nullptr))
        for (int t : ceilingThreads) rows.add(limit(t));
    for (int algo : options.algos) {
        if (options.runs(Engine::Plain))
            rows.add({rowOf(RowKind::Algorithm, algo, algos[algo], Engine::Plain, 1), [] {},
                      [algo](int d) { runAlgorithm(algo, d); }});
        if (options.runs(Engine::Tuned))
            for (int t : threads)
                rows.add({rowOf(RowKind::Algorithm, algo, algos[algo], Engine::Tuned, t), [t] { setTunedThreads(t); },
                          [algo](int d) { runTuned(algo, d); }});
    }
    // Each kernel and peer is checked against simple at every whole degree the plan will time, a
    // kernel also for its rows at the check angles: one right at a few angles only fails.
    // recheckKernels looks at the kernels again after the timing.
    bool customised;
    const std::vector<int> angles = timedAngles(planOf(options, &customised));
    for (const Kernel &kernel : kernels) {
        const std::string name = kernelRowName(kernel, kernels);
        if (!rows.passes(kernelSubject(kernel, 1), "kernel " + kernelLabel(kernel), angles,
                         rowsCheck(kernel, threads, kPeerCheckAngles)))
            continue;
        for (int t : threads) rows.add(kernelSubject(kernel, t, name));
    }
    if (!options.peers) report.notes.push_back("peers: left out (--no-peers)");
    std::vector<Subject> peers;
    if (options.peers) {
        std::string error;
        if (const MakePeers make = loadPeerModule(peerModulePaths(), &error)) {
            peers = makePeers(make, threads);
        } else {
            std::fprintf(stderr, "rotbench-cli bench: peers left out: %s\n", visible(error).c_str());
            report.notes.push_back("peers: left out (" + error + ")");
        }
    }
    for (Subject &peer : peers) {
        if (!peer.note.empty()) report.notes.push_back("prepare: " + peer.note);
        if (rows.passes(peer, rowLabel(peer.row), angles, nullptr)) rows.add(std::move(peer));
    }
    *leftOut = rows.leftOut();
    // The rows take turns at their thread counts: each count keeps its pool for the run rather
    // than starting new workers at every change.
    std::vector<int> counts;
    for (const Subject &s : rows.subjects()) counts.push_back(s.row.threads);
    keepTunedPools(counts);
    return std::move(rows.subjects());
}

bool recheckKernels(const BenchOptions &options, const std::vector<int> &allowed, const std::vector<Kernel> &kernels,
                    std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report)
{
    Assembly rows(options, allowed, report);
    for (const Kernel &kernel : kernels) {
        const std::string name = kernelRowName(kernel, kernels);
        const auto of = [&name](const Subject &s) { return s.row.kind == RowKind::Kernel && s.row.name == name; };
        const auto first = std::find_if(subjects.begin(), subjects.end(), of);
        if (first == subjects.end()) continue;   // it failed before timing
        // A dozen of the angles its samples stepped through, spread over them.
        std::vector<int> stepped, angles;
        for (int a = 0; a < 360; a++)
            if (samples[size_t(first - subjects.begin())].angleSteps[a] > 0) stepped.push_back(a);
        const size_t every = std::max<size_t>(1, stepped.size() / 12);
        for (size_t k = every / 2; k < stepped.size(); k += every) angles.push_back(stepped[k]);
        if (rows.passes(kernelSubject(kernel, 1), "kernel " + kernelLabel(kernel) + " after timing", angles,
                        rowsCheck(kernel, options.threads, angles)))
            continue;
        std::vector<bool> fails(subjects.size());
        for (size_t k = 0; k < subjects.size(); k++) fails[k] = of(subjects[k]);
        std::lock_guard<std::mutex> lock(samplesMutex);
        eraseRows(subjects, samples, fails);
    }
    return rows.leftOut().empty();
}

bool refuseRows(std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report)
{
    std::lock_guard<std::mutex> lock(samplesMutex);
    std::vector<bool> fails(subjects.size(), false);
    for (size_t k = 0; k < subjects.size(); k++) {
        const Row &row = subjects[k].row;
        if (row.kind != RowKind::Kernel && row.kind != RowKind::Peer) continue;
        const std::string label = (row.kind == RowKind::Kernel ? "kernel " : "peer ") + rowLabel(row);
        std::string why;
        if (!samples[k].outputFailure.empty()) why = "fails its check after a timed sample (" + samples[k].outputFailure + ")";
        const double median = summarise(samples[k].rates).median;
        for (size_t c = 0; c < subjects.size() && why.empty(); c++) {
            const Row &ceiling = subjects[c].row;
            const double copy = summarise(samples[c].rates).median;
            if (ceiling.kind == RowKind::Ceiling && ceiling.threads == row.threads && median > copy)
                why = "ran faster than " + rowLabel(ceiling) + " (" + fixed(median, 0) + " against " + fixed(copy, 0) +
                      " steps/s), a copy of the same bytes: its figures are not a rotation's";
        }
        if (why.empty()) continue;
        fails[k] = true;
        std::fprintf(stderr, "rotbench-cli bench: %s %s; left out\n", visible(label).c_str(), why.c_str());
        report.notes.push_back("check: " + label + ": " + why + ", left out");
    }
    eraseRows(subjects, samples, fails);
    return std::find(fails.begin(), fails.end(), true) == fails.end();
}
