// The bench's command line, read into one record before anything runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/bench/run/bench_run.h"
#include "cli/bench/export/exports.h"
#include "cli/kernel.h"
#include "rotation/engine.h"

struct BenchOptions {
    std::vector<int> algos;              // in the order asked for; all eleven by default
    std::vector<Engine> engines = {Engine::Plain, Engine::Tuned};
    std::vector<int> threads = {1};      // ascending, each once
    std::optional<std::string> image;    // none: the test pattern
    bool quick = false, peers = true;
    std::optional<int> rounds, warmup;   // warmup in sweeps of 360 steps
    std::optional<double> minSample, maxTime, decideTime;
    std::optional<int> cpu;              // --cpu: the run pinned from this CPU on
    Format format = Format::Table;       // of standard output, or of --output
    RowOrder order = RowOrder::Run;      // of the table and the text exports
    bool toStdout = true;                // false with --output: the report is files[0]
    bool quiet = false;                  // no table on standard output
    std::vector<Output> files;           // every file to write, --output's first
    std::vector<std::string> kernelFiles;
    double kernelTimeout = kDefaultKernelTimeout;   // seconds a kernel's call may take
    std::optional<unsigned> seed;        // of the rounds' row orders; none: a new one
    bool worker = false;                 // serve the rows to 'rotbench-cli ab' instead of a run
    bool counts = false;                 // instructions and misses per pixel beside the times

    bool runs(Engine engine) const;
    // Every file's path, --output's first.
    std::vector<std::string> paths() const;
};

// The options after "bench"; a UsageError for a command line to correct. allowed: the CPUs this
// process may run on, which --cpu must name and which must hold a pinned run's largest row.
BenchOptions parseBenchOptions(int argc, char **argv, const std::vector<int> &allowed);

// The sampling plan the options ask for, and whether it differs from its preset. Per-angle outputs
// need whole sweeps: every degree in every sample.
Plan planOf(const BenchOptions &options, bool *customised);
