// The counts' JSON, written and read in this one place: the result of 'rotbench-cli count'
// (kind "counts": the run's heading, raw totals and per-pixel figures of each row) and what
// compare reads back of it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/bench/record/counts.h"
#include "cli/bench/record/json.h"
#include "cli/bench/record/report.h"
#include "cli/text.h"

std::string countsJson(const CountReport &report);

// A row of a counts file as compare reads it: its key and its totals.
struct CountRow {
    std::string subject, name, engine;
    int algo = -1;
    uint64_t n[kEvents] = {};
    std::string key() const { return matchKey(subject, algo, name, engine, 1); }   // counts are of one thread
    std::string label() const
    {
        return (algo >= 0 ? std::to_string(algo) + "  " : "kernel ") + visible(name) + (engine.empty() ? "" : ", " + visible(engine));
    }
};

// A counts file as compare reads it.
struct CountFile {
    std::string path;
    std::string angles;   // as the file lists them, to refuse counts of different steps
    bool partial = false;                  // its run was interrupted: the rows it had not counted are missing
    std::string interruptedBy;             // "SIGINT", as the file says
    std::vector<std::string> notCounted;   // the rows it names as not counted
    std::vector<CountRow> rows;
    std::unordered_map<std::string, size_t> at;   // each row's place by its key
};

// The counts file read into input; false with *error naming the file and its first problem: not
// JSON, a bench result (times, not counts), a row without its subject, name or whole counts, a
// row twice.
bool readCountsFile(const InputText &input, CountFile *file, std::string *error);
// True when text is a result of 'rotbench-cli count' (JSON of kind "counts").
bool isCountsText(const std::string &text);
