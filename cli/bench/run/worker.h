// bench --worker: the bench's rows served over standard input and output, one request line and
// one answer line at a time, for 'rotbench-cli ab' to time two builds in turns.
//
//   hello             -> rotbench-worker PROTOCOL VERSION
//   build             -> build COMPILER TAB BUILD_TYPE TAB FLAGS   (the build serving; from protocol 2)
//   rows              -> rows N, then N lines: row TAB I TAB KIND TAB ALGO TAB THREADS TAB ENGINE TAB NAME
//                        (ALGO -1 and ENGINE "-" where the row has none; NAME with control
//                        characters made visible)
//   prepare I         -> prepared I SECONDS_PER_STEP   (row I selected and warmed up, its angle
//                        back at 0)
//   sample I STEPS    -> sample I STEPS_PER_S CPU_SHARE STEAL   (STEPS steps, the angle going on
//                        from the row's last sample: two workers given the same requests time the
//                        same angles)
//   quit, or the end of the input -> the worker ends with status 0
//   anything else     -> error WHY
#pragma once

#include <vector>

#include "cli/bench/run/bench_run.h"
#include "cli/bench/record/report.h"

// The version of the lines above; a change to any of them is a new one. ab still drives workers
// from kOldestWorkerProtocol on, so that a build from before a change can be timed against one
// after it: protocol 1 lacks only "build".
constexpr int kWorkerProtocol = 2;
constexpr int kOldestWorkerProtocol = 1;

// Serves the subjects' rows until the end of the input; the exit status.
// Standard output is kept for the answers alone: what the rows print goes to standard error.
int serveWorker(const std::vector<Subject> &subjects, const Plan &plan);
