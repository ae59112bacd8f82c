// The rows of a bench run, each with what times it, in report order.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/bench_options.h"
#include "cli/kernel.h"
#include "cli/bench/record/report.h"

// The kernel's row on the thread count, timed by runKernel; named name, or by its own name.
Subject kernelSubject(const Kernel &kernel, int threads, const std::string &name = "");

// The copy ceiling on one thread and at each thread count, each algorithm asked for on the plain
// engine and on the tuned one at each thread count, then each kernel and each peer library that
// passes its check against simple (a kernel also the check of its rows) at each thread count. A
// kernel is checked at every whole degree the plan will time; two kernels of one name are told
// apart by their files.
// Every check adds its line to report.notes, a peer's its record to report.checks; a row that fails
// is left out, said on standard error, and sets *failed. In a pinned run a row's select first moves
// the process onto the row's CPUs. The kernels must outlive the rows.
std::vector<Subject> assembleRows(const BenchOptions &options, const std::vector<int> &allowed,
                                  const std::vector<Kernel> &kernels, Report &report, bool *failed);

// After the timing, each kernel timed is checked again, against simple and for its rows, at a dozen
// of the angles its samples stepped through; the rows of one that fails now are taken out of
// subjects and samples, said on standard error and in report.notes. False when one failed.
bool recheckKernels(const BenchOptions &options, const std::vector<int> &allowed, const std::vector<Kernel> &kernels,
                    std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report);
