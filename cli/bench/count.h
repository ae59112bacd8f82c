// The counts as the bench uses them: each timed row beside its instructions and last-level misses
// per pixel.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/count/count_run.h"
#include "cli/bench/run/bench_run.h"

// The default steps: every 15 degrees from 0 to 345.
std::vector<int> defaultCountAngles();

// bench --counts: counts the algorithm rows (a tuned row once, on one thread, for all its thread
// counts), the kernel rows (kernels holds each kernel's name and file) and the peer rows (once,
// on one thread) over the default steps with this machine's caches, side by side on cpus (the
// CPUs the process had before the bench pinned it), and sets each row's instructions and
// last-level misses per pixel; a kernel's call may take kernelTimeout (--kernel-timeout) times
// kValgrindSlowdown there. A row valgrind cannot run keeps no counts. Lines for stderr go out
// with the prefix, and the heading's facts into *notes. -1 when counting could not run at all, 1
// when a row was left out, else 0.
int countBenchRows(std::vector<Subject> &subjects, const std::vector<std::pair<std::string, std::string>> &kernels,
                   double kernelTimeout, const std::vector<int> &cpus, const std::string &image, const char *prefix,
                   std::vector<std::string> *notes);
