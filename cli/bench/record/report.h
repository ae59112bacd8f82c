// The benchmark's figures, the record of how they were taken, and what they say (the summary).
#pragma once

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "cli/bench/record/decision.h"
#include "cli/bench/record/plan.h"
#include "cli/bench/record/row.h"
#include "cli/bench/system/machine.h"

// How the run was planned and what of it ran.
struct RunRecord {
    std::string version;              // the tool's
    std::string timeUtc;              // start, ISO 8601
    std::string sourcePath;           // empty for the test pattern
    int sourceWidth = 0, sourceHeight = 0;   // the picture's own size, before the 1024 x 1024 cut
    Plan plan = kFullPlan;
    bool planCustomised = false;      // a preset changed by --rounds, --warmup...
    int roundsRun = 0;
    unsigned seed = 0;                  // of the rounds' row orders
    std::vector<Engine> engines;        // in the order plain, tuned
    std::vector<int> threads;           // the tuned engine's and the peers' thread counts
    int pinnedCpu = -1;                 // --cpu, -1 when the run was not pinned
    std::string placement;              // one line: which CPUs the rows ran on
    double loadStart[3] = {0, 0, 0}, loadEnd[3] = {0, 0, 0};   // 1, 5 and 15 minutes
    double ownThreads = 0;              // CPUs the run itself kept busy on average
    std::string interruptedBy;          // "SIGINT" or "SIGTERM" when cut short: the report is partial
};

struct PeerCheckRecord {
    std::string name;
    int threads;
    double equal, nearby;
    bool passed;
    double prepareMs;   // its one-time preparation before any timing (Halide's compile), 0 for none
};

// One noise warning. Warnings of one kind are shown as one line naming each row they concern.
struct Warning {
    Warning(std::string line) : text(std::move(line)) {}   // a line of its own, about the run
    Warning(const char *line) : text(line) {}
    Warning(std::string kind, std::string row, std::string detail, std::string line, bool marks = false)
        : kind(std::move(kind)), row(std::move(row)), detail(std::move(detail)), text(std::move(line)), marks(marks) {}
    std::string kind;     // "high spread", "short of CPU", "ceiling drift"; empty for a line of its own
    std::string row;      // rowLabel of the row it concerns; empty for the run as a whole
    std::string detail;   // the row's own figure in the line that names it ("spread ±7%")
    std::string text;     // the whole line, as the JSON lists it
    bool marks = false;   // the row's own figures are less sure than the other rows': it is marked
};

// A ratio of two rows taken round by round: in each round both rows took one sample, close in
// time, so a slow spell of the machine falls on both. value is the median of those ratios;
// low to high is the interval between two of their order statistics that holds the median of
// the ratios with at least 95% confidence (fewer than six rounds cannot reach it: then the
// smallest to the largest ratio, at the confidence they give, 1 - 2 / 2^rounds).
struct Interval {
    double value = 0, low = 0, high = 0;
    double confidence = 0;
    int rounds = 0;
};

// A ratio of pairs of short samples (or of the rounds) with its interval: a margin or a tie.
struct Margin {
    double ratio = 0, low = 0, high = 0, confidence = 0;
    int pairs = 0;   // 0 when the rounds decided it
};

// One line of the summary, with its figures; rows are indices in results.
struct Finding {
    std::string what;     // a ranking question ("fastest tuned on 4 threads"), "slower on more
                          // threads", or "tuned against the best peer"
    int row = -1;         // the winner (the leader of a tie); the faster of tuned and peer
    int base = -1;        // what the ratio is over: simple, or the slower of tuned and peer; -1 for none
    Interval ratio;
    // A ranking question's answer: the rows it could not tell from the winner, each over it, or
    // the next row and the winner's margin over it.
    bool ranked = false;
    std::vector<std::pair<int, Margin>> tie;
    int next = -1;
    Margin margin;
    std::string text;     // the whole line
};

// What a reader looks for first, found from the figures once, before any format shows it.
struct Summary {
    std::string method;   // how its ratios were taken, one sentence; empty without intervals
    std::vector<Finding> findings;
};

// The order of the rows in the table and the text exports: as run (ceilings, algorithms in the
// order asked for, kernels, peers), fastest median first, or by name, engine and threads.
enum class RowOrder { Run, Speed, Name };
// "speed" or "name"; a UsageError for anything else.
RowOrder parseOrder(const std::string &text);

struct Report {
    MachineInfo machine;
    BuildInfo build;
    RunRecord run;
    double startupMs = 0;
    std::vector<Row> results;         // ceilings, algorithms in the order asked for, kernels, peers
    std::vector<PeerCheckRecord> checks;
    std::vector<std::string> notes;      // one line each: peers left out and why
    std::vector<Warning> warnings;       // noise found in the run
    std::vector<Decision> decisions;     // the ranking's questions sampled in pairs, rows as in results
    Summary summary;                     // made from the figures once the run is over
    std::vector<std::string> warningGroups;   // the warnings as a person reads them, made after the summary
    RowOrder order = RowOrder::Run;
};

// True when a warning marks the row (its own figures less sure than the others'): the table
// marks it, the charts draw it pale, the JSON says so.
bool warned(const Report &report, const Row &row);

// The one-thread copy ceiling among the results, which every ratio is taken over; a row without
// samples when the results hold none.
const Row &ceilingOf(const Report &report);

// What tells rows of two results apart: kind, engine, thread count, and the algorithm's index
// (peers, ceilings and kernels by name). Rows of two runs or builds with one key are matched.
std::string matchKey(const std::string &kind, int algo, const std::string &name, const std::string &engine,
                     int threads);
// "test pattern" or "photo.png (1600 x 1200)", the path as given: shown through visible().
std::string sourceLine(const RunRecord &run);
// "full plan, 7 rounds" or "quick plan (changed), 2 rounds of 2, partial (SIGINT)".
std::string planLine(const RunRecord &run);

double nsPerPixel(const Row &row);

// A ratio of two rows and its uncertainty: the median of the ratios of the samples the two rows
// took in the same round (the figure the summary gives), and their median absolute deviation.
struct Ratio {
    double value, pm;
};
// Over the first row of simple (the plain one where both engines ran); empty without one.
std::optional<Ratio> vsSimple(const Report &report, const Row &row);
Ratio vsCeiling(const Report &report, const Row &row);
// The copy ceiling at the row's thread count; null when the run has none there.
const Row *ceilingAt(const Report &report, int threads);
// A rotation row (an algorithm, a kernel or a peer) over the limit row at its own thread count;
// empty for the references and where the run has no limit there.
std::optional<Ratio> vsLimit(const Report &report, const Row &row);
// A rotation row whose median passes the ceiling's at its thread count: a copy of the same bytes
// cannot be slower, so the ceiling was mis-measured. Null when the row is within its ceiling.
const Row *ceilingBeaten(const Report &report, const Row &row);

// A row's figures as every format of the report prints them: numbers as text, to the decimals
// shown; an absent value is the empty string.
struct RowFigures {
    std::string kind, algo, name, engine, threads, median, min, max, spread, nsPerPixel;
    std::string vsSimple, vsSimplePm, vsCeiling, vsCeilingPm, vsLimit, vsLimitPm;
    std::string instructions, llMisses;   // per pixel, from bench --counts
    // From kind to vsLimitPm, in the order above: the CSV's columns.
    std::vector<std::string> timed() const;
};
RowFigures figuresOf(const Report &report, const Row &row);
// Whether bench --counts counted the rows: the formats then show instructions and last-level
// misses per pixel.
bool counted(const Report &report);
