#include "cli/bench/rows.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli/bench/affinity.h"
#include "cli/bench/tables.h"
#include "cli/bench/peers.h"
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

Row rowOf(RowKind kind, int algo, const std::string &name, std::optional<Engine> engine, int threads)
{
    return {kind, algo, name, engine, threads, {}, {}};
}

class Assembly {
public:
    Assembly(const BenchOptions &options, const std::vector<int> &allowed, Report &report)
        : options_(options), allowed_(allowed), report_(report)
    {
    }

    void add(Subject subject)
    {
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

    // A subject checked against simple, and by its further check when it has one: true when it
    // passes; one that fails is reported and left out.
    bool passes(const Subject &s, const std::string &label, const std::function<std::string()> &further)
    {
        if (terminal_) std::fprintf(stderr, "\r\033[Kchecking %s against simple", label.c_str());
        const PeerCheck check = checkPeer(s);
        const std::string fractions = percent(check.equal, 2) + " of pixels equal to simple's, " +
                                      percent(check.nearby, 2) + " equal or a one-pixel neighbour";
        std::string failure = check.nearby < kCheckMinimum ? "its check against simple (" + fractions + ")" : "";
        if (failure.empty() && further) failure = further();
        if (s.row.kind == RowKind::Peer)
            report_.checks.push_back({s.row.name, s.row.threads, check.equal, check.nearby, failure.empty(), s.prepareMs});
        if (terminal_) std::fputs("\r\033[K", stderr);
        if (failure.empty()) {
            report_.notes.push_back("check: " + label + ": " + fractions);
            return true;
        }
        std::fprintf(stderr, "rotbench-cli bench: %s fails %s; left out\n", label.c_str(), failure.c_str());
        report_.notes.push_back("check: " + label + ": " + fractions + "; FAILED" +
                                (check.nearby < kCheckMinimum ? "" : " (" + failure + ")") + ", left out");
        failed_ = true;
        return false;
    }

    std::vector<Subject> &subjects() { return subjects_; }
    bool failed() const { return failed_; }

private:
    const BenchOptions &options_;
    const std::vector<int> &allowed_;
    Report &report_;
    const bool terminal_ = isatty(STDERR_FILENO) == 1;
    std::vector<Subject> subjects_;
    bool failed_ = false;
};

}  // namespace

Subject kernelSubject(const Kernel &kernel, int threads)
{
    return {rowOf(RowKind::Kernel, -1, kernel.name, std::nullopt, threads), [] {},
            [&kernel, threads](int degrees) { runKernel(kernel, degrees, threads); }};
}

std::vector<Subject> assembleRows(const BenchOptions &options, const std::vector<int> &allowed,
                                  const std::vector<Kernel> &kernels, Report &report, bool *failed)
{
    Assembly rows(options, allowed, report);
    const std::vector<int> &threads = options.threads;
    std::vector<int> ceilingThreads = threads;
    if (ceilingThreads.front() != 1) ceilingThreads.insert(ceilingThreads.begin(), 1);
    for (int t : ceilingThreads)
        rows.add({rowOf(RowKind::Ceiling, -1, "memcpy 4 MiB", std::nullopt, t), [t] { setTunedThreads(t); }, copyStep});
    for (int algo : options.algos) {
        if (options.runs(Engine::Plain))
            rows.add({rowOf(RowKind::Algorithm, algo, algos[algo], Engine::Plain, 1), [] {},
                      [algo](int d) { runAlgorithm(algo, d); }});
        if (options.runs(Engine::Tuned))
            for (int t : threads)
                rows.add({rowOf(RowKind::Algorithm, algo, algos[algo], Engine::Tuned, t), [t] { setTunedThreads(t); },
                          [algo](int d) { runTuned(algo, d); }});
    }
    for (const Kernel &kernel : kernels) {
        if (!rows.passes(kernelSubject(kernel, 1), "kernel " + kernelLabel(kernel), [&] {
                const std::string failure = checkKernelRows(kernel, threads);
                return failure.empty() ? failure : "its check of rows: it " + failure;
            }))
            continue;
        for (int t : threads) rows.add(kernelSubject(kernel, t));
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
        if (rows.passes(peer, rowLabel(peer.row), nullptr)) rows.add(std::move(peer));
    }
    *failed = rows.failed();
    return std::move(rows.subjects());
}
