// compare on two results of 'rotbench-cli count': exact differences, row by row and count by
// count. Counts do not drift, so any difference is real and no statistics are needed.
#pragma once

#include <optional>
#include <string>

#include "cli/bench/record/report.h"

// A compared file as it was read, once: a pipe cannot be read again.
struct InputText {
    std::string path, text;
};

// True when text is a result of 'rotbench-cli count' (JSON of kind "counts").
bool isCountsText(const std::string &text);

// The comparison of two counts files, to standard output or output; the exit status: 1 when a
// file cannot be read or is not a counts result, the two count different steps, the output cannot
// be written, or (with failOnMore) a count of a matched row grows by more than that percentage.
int compareCounts(const InputText &base, const InputText &fresh, Format format, const std::string &output,
                  std::optional<double> failOnMore);
