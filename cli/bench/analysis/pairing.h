// ab's judgement: the two workers' rows matched, each row's pairs tested, and what the run says
// (its heading, a verdict a row, the summary, notes and warnings), made once before any format.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/pairing.h"

// The rows both lists have, in A's order, by compare's match key; the others' labels in *onlyA
// and *onlyB.
std::vector<Pairing> matchRows(const std::vector<WorkerRow> &rowsA, const std::vector<WorkerRow> &rowsB,
                               std::vector<std::string> *onlyA, std::vector<std::string> *onlyB);

// Each row's ratio B/A with its 95% interval and p (Wilcoxon's signed-rank test on the pairs'
// log ratios), p corrected by Holm's method over the rows, and its verdict: "faster" or "slower"
// where the corrected p is below kLevel and the whole interval lies beyond the noise floor (in
// percent), else "no clear change"; "no pairs" for a row without any.
void judge(std::vector<Pairing> &rows, double noise);

// "9 boundary(int, pre, unroll), tuned, 1 thread: B is 1.12x faster than A (1.09x to 1.15x, 95%, 30 pairs)".
std::string verdictLine(const Pairing &row);

struct AbFindings {
    std::vector<std::string> heading, lines, notes, warnings;
    double geometric = 0;   // of the ratios of the rows with pairs
    int rowsWithPairs = 0;
    std::string summary;    // "summary: over 3 rows, B is 1.10x faster than A (geometric mean of the ratios)"
};
AbFindings findingsOf(const AbRun &run);

// The labels of the rows called slower on B by more than pct percent.
std::vector<std::string> slowerBeyond(const std::vector<Pairing> &rows, double pct);
