// The bench report's JSON, written and read in this one place: the result of 'rotbench-cli
// bench' (the run's record, every row with its samples, the summary, the ranking and the
// warnings; its shape is described in the README) and what compare reads back of it.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/json.h"
#include "cli/bench/record/report.h"

std::string reportJson(const Report &report);

// A row of a bench result as compare reads it: its key, and its samples.
struct ResultRow {
    std::string kind, name, engine;
    int algo = -1, threads = 1;
    std::vector<double> samples;
    std::string key() const { return matchKey(kind, algo, name, engine, threads); }
    // The copy ceiling and simple: code that is the same in both sides' builds.
    bool reference() const { return kind == "ceiling" || (kind == "algorithm" && algo == 1); }
};

// "9  boundary(int, pre, unroll), tuned, 1 thread".
std::string labelOf(const ResultRow &row);

// A bench result as compare reads it: its rows, the warnings its run recorded, its load.
struct BenchResult {
    std::string path;
    std::vector<ResultRow> rows;
    std::vector<std::string> warnings;
    double loadStart = -1, loadEnd = -1;   // 1-minute load averages; -1 where not recorded
    bool partial = false;
};

// One bench result from its text; false with one line naming the file and what is wrong with it
// (not JSON, not a bench result, a row without its kind, name, thread count or samples, a number
// out of range, a row twice).
bool readBenchResult(const InputText &in, BenchResult *result, std::string *error);
