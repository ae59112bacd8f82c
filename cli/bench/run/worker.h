// bench --worker: the bench's rows served one request line and one answer line at a time, for
// 'rotbench-cli ab' to time two builds in turns. The requests come on standard input; the answers
// go on the descriptor named in ROTBENCH_WORKER_FD (ab gives 3), so that nothing a kernel prints
// on standard output, even while it loads, lands among them; without it, on standard output.
//
//   hello             -> rotbench-worker PROTOCOL VERSION, or "error start-up failed" from a worker that
//                        could not start (its reason on standard error)
//   build             -> build COMPILER TAB BUILD_TYPE TAB FLAGS   (the build serving; from protocol 3)
//   rows              -> rows N, then N lines: row TAB I TAB KIND TAB ALGO TAB THREADS TAB ENGINE TAB NAME
//                        (ALGO -1 and ENGINE "-" where the row has none; NAME with control
//                        characters made visible)
//   left              -> left N, then N lines: left TAB WHY, a row left out before serving and why
//                        ("kernel NAME (FILE) fails its check against simple (...)"; from protocol 4)
//   prepare I         -> prepared I SECONDS_PER_STEP   (row I selected and warmed up, its angle
//                        back at 0)
//   sample I STEPS    -> sample I STEPS_PER_S CPU_SHARE STEAL   (STEPS steps, 1 to 99999999, the angle going on
//                        from the row's last sample: two workers given the same requests time the
//                        same angles), or error row I fails its check after the sample (WHY) when
//                        a kernel's or peer's sample left an output that is not the rotation
//   quit, or the end of the input -> the worker ends with status 0
//   anything else     -> error WHY
#pragma once

#include <string>
#include <vector>

#include "cli/bench/run/bench_run.h"
#include "cli/bench/record/report.h"

// The version of the lines above and of where they go; a change to any of them is a new one.
// Version 1 answered on standard output; version 2 had no "build", version 3 no "left". ab still
// drives workers from kOldestWorkerProtocol on, so that a build from before a change can be timed
// against one after it.
constexpr int kWorkerProtocol = 4;
constexpr int kOldestWorkerProtocol = 2;

// What a worker whose start-up failed answers before it ends (its reason on standard error).
constexpr char kWorkerStartFailed[] = "error start-up failed";

// The variable that names the answers' descriptor.
constexpr char kWorkerFdVariable[] = "ROTBENCH_WORKER_FD";

// The answers' descriptor, taken before anything is loaded: the one kWorkerFdVariable names (then
// closed on exec, and the variable removed, so that nothing the worker starts inherits either),
// standard output without it; -1, said in one line, when it names no open descriptor above 2.
// A worker that ends before serving then answers kWorkerStartFailed there.
int takeAnswerDescriptor();

// Serves the subjects' rows until the end of the input, answering on answerFd, with the lines of
// the rows left out (leftOut); the exit status. Answering on standard output, it keeps that for
// the answers alone: what the rows print then goes to standard error.
int serveWorker(const std::vector<Subject> &subjects, const std::vector<std::string> &leftOut, const Plan &plan,
                int answerFd);
