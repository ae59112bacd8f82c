// compare on two results of 'rotbench-cli count': exact differences, row by row and count by
// count. Counts do not drift, so any difference is real and no statistics are needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/bench/record/counts_json.h"

// One count of a matched row, or a row in one file only (kIr then, and the other side null).
struct CountChange {
    const CountRow *base, *fresh;
    CountEvent event;
    int64_t difference() const { return int64_t(fresh->n[event]) - int64_t(base->n[event]); }
    // In percent of the base; a count that grows from 0 grows without bound.
    double percent() const;
};

struct CountComparison {
    std::vector<CountChange> all;     // every count of every matched row, then the rows of one side
    std::vector<CountChange> shown;   // those that changed, and the rows of one side
    int matched = 0, changedRows = 0, onlyBase = 0, onlyNew = 0;
    std::string summary;   // "3 rows in both: 1 with changed counts, 2 identical; largest growth ..."
    bool partial[2] = {false, false};   // base, new: an interrupted run's file
    std::vector<std::string> notes;     // one line for each partial side (outside text made visible)
};

// The rows matched by subject, engine and algorithm (a kernel by name). The files must count the
// same steps (the caller checks their angles); the comparison points into both files. A partial
// file (its run interrupted) is compared as far as it goes: the rows it has are whole, each
// counted to its last step; the rows it lacks are said in a note, not taken as gone.
CountComparison compareCountFiles(const CountFile &base, const CountFile &fresh);

// The matched counts that grew by more than pct percent, in the order shown.
std::vector<CountChange> grownBeyond(const CountComparison &comparison, double pct);

// "+1.2500%", or "from 0" for a count that was 0.
std::string percentText(double pct);
