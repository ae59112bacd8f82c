// The benchmark's figures and their four text forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/bench_run.h"
#include "cli/machine.h"

enum class RowKind { Ceiling, Algorithm, Peer, Kernel };

struct Row {
    RowKind kind = RowKind::Ceiling;
    int algo = -1;   // 0 to 10 for an algorithm, -1 otherwise
    std::string name;
    int threads = 1;
    Rates rates;
};

struct Report {
    MachineInfo machine;
    BuildInfo build;
    std::string source;     // what was turned
    std::string sampling;   // the stopping rule, one line
    double startupMs = 0;
    Row ceiling;
    std::vector<Row> results;         // algorithms in the order asked for, then kernels, then peers
    std::vector<std::string> notes;   // one line each: kernel and peer checks, those left out
};

// "9  boundary(int, pre, unroll)" for an algorithm, "name, N threads" for a peer or a kernel.
std::string rowLabel(const Row &row);

double nsPerPixel(const Row &row);
// Median over simple's median; empty when simple was not measured.
std::optional<double> vsSimple(const Report &report, const Row &row);
double vsCeiling(const Report &report, const Row &row);

enum class Format { Table, Csv, Json, Markdown };

// Table: the heading, then one aligned line per row, the ceiling first. Csv and Markdown: the
// same columns (csv with a header line). Json:
//   {"machine": {...}, "build": {...}, "startup_ms": N,
//    "ceiling": {"name": S, "steps_per_s": {"median": N, "min": N, "max": N}},
//    "results": [{"kind": "algorithm", "kernel" or "peer", "algo": 0-10 or null, "name": S, "threads": N,
//                 "steps_per_s": {...}, "ns_per_pixel": N, "vs_simple": N or null, "vs_ceiling": N}]}
std::string formatReport(const Report &report, Format format);
