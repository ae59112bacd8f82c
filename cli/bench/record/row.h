// One row of the benchmark: what it times (its kind, name, engine and threads) and what it measured.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rotation/engine.h"

// Kinds of row; a new kind is one more enumerator and one more name in kRowKinds.
// Ceiling and Limit are references a rotation row is held to, not rotations themselves: the copy
// of the output's bytes, and one read of the turned source pixel per output pixel.
enum class RowKind { Ceiling, Algorithm, Peer, Kernel, Limit };
const char *kindName(RowKind kind);
// The kind of a name as kindName gives it; false for any other text.
bool parseKind(const std::string &name, RowKind *kind);

// What one row measured, sample by sample in the order taken (one per round run).
struct Samples {
    std::vector<double> rates;      // steps per second
    std::vector<double> cpuShare;   // CPU time over wall time (times the threads): 1 = never preempted
    std::vector<double> steal;      // the share of its CPUs' time the hypervisor took meanwhile
    std::vector<double> others;     // the share of its CPUs' time other processes ran meanwhile
    // Per sample, the limit's steps per second over the sample's angles as timed beside it
    // (besideRate), filled once the rounds are done; empty for the rows that have none.
    std::vector<double> limitRates;
    // Seconds spent and steps run at each whole degree, over every timed step of the row.
    std::vector<double> angleSeconds = std::vector<double>(360, 0.0);
    std::vector<int> angleSteps = std::vector<int>(360, 0);
    // Per round, steps per second at each degree within that round's sample (0 where it ran no
    // step): the per-angle figures are their median, so that one slow sweep moves none of them.
    std::vector<std::vector<float>> angleRounds;
    // Why the output of a sample (its last step's) was not the rotation, for the first that failed
    // the row's check after its samples; empty when every one passed or the row has no such check.
    std::string outputFailure;
};

// Samples that split into two speeds (cli/bench/analysis/speeds.h finds them): some rounds ran
// far slower than the others, and what the machine did in those rounds against the others.
struct TwoSpeeds {
    std::vector<int> slowRounds;   // 0-based, in the order taken
    int rounds = 0;
    double slow = 0, fast = 0;     // each group's median steps/s
    // Medians over the slow rounds and over the others ([0] slow, [1] the others): the row's CPU
    // share, the share of its CPUs' time other processes ran, and the share stolen.
    double share[2] = {}, others[2] = {}, steal[2] = {};
};

struct Rates {
    double median = 0, min = 0, max = 0;   // steps per second over the samples
    double spread = 0;                     // relativeSpread of the samples
};
Rates summarise(const std::vector<double> &samples);

struct Row {
    RowKind kind = RowKind::Ceiling;
    int algo = -1;                  // 0 to 10 for an algorithm, -1 otherwise
    std::string name;
    std::optional<Engine> engine;   // an algorithm's engine; none for the other rows
    int threads = 1;
    Rates rates;
    Samples samples;                // the raw figures behind rates, in the order taken
    // Per output pixel, from bench --counts; -1 when not counted.
    double instructionsPerPixel = -1, llMissesPerPixel = -1;
    std::optional<TwoSpeeds> split = std::nullopt;   // made with the noise warnings; none where the samples did not split
};

// "plain", "tuned", or empty for a row without an engine.
std::string engineOf(const Row &row);

// "1 thread", "4 threads".
std::string threadsText(int threads);

// "9  boundary(int, pre, unroll), tuned, 4 threads", "memcpy 4 MiB, 1 thread"...: the one label
// of a row in every command (algo -1 and engine "" where the row has none).
std::string rowLabel(int algo, const std::string &name, const std::string &engine, int threads);
std::string rowLabel(const Row &row);
