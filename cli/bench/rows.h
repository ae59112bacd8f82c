// The rows of a bench run, each with what times it, in report order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/bench/bench_options.h"
#include "cli/kernel.h"
#include "cli/bench/peers/peers.h"
#include "cli/bench/record/report.h"

// The kernel's row on the thread count, timed by runKernel; named name, or by its own name.
Subject kernelSubject(const Kernel &kernel, int threads, const std::string &name = "");

// The one check of a subject (a kernel or a peer) before bench times it or count counts it: its
// output against simple's at every angle it will run at and at the check angles, judged on its
// worst angle (at least kCheckMinimum of the pixels equal or a one-pixel neighbour at each), then
// the further check when it has one (a kernel's rows, rowsCheck).
struct SubjectCheck {
    PeerCheck figures;
    std::string failure;   // empty when it passed: "its check against simple (...; 95.00% at 40 degrees)"
    // "99.50% of pixels equal to simple's, 100.00% equal or a one-pixel neighbour", over the angles.
    std::string fractions() const;
    bool againstSimple() const;   // it failed the comparison with simple
};
SubjectCheck checkSubject(const Subject &subject, const std::vector<int> &angles,
                          const std::function<std::string()> &further);
// The check of a kernel's rows (checkKernelRows) on the thread counts at the angles, as a further
// check: "" or "its check of rows: it ...".
std::function<std::string()> rowsCheck(const Kernel &kernel, const std::vector<int> &threads, const std::vector<int> &angles);
// Every whole degree a plan times: from 1 degree through its rounds' steps, or all 360.
std::vector<int> timedAngles(const Plan &plan);

// The copy ceiling on one thread and at each thread count, each algorithm asked for on the plain
// engine and on the tuned one at each thread count, then each kernel and each peer library that
// passes its check (checkSubject at every whole degree the plan will time; a kernel also the
// check of its rows) at each thread count; two kernels of one name are told apart by their files.
// Every check adds its line to report.notes, a peer's its record to report.checks; a row that fails
// is left out, said on standard error, and its line ("kernel NAME (FILE) fails its check ...")
// added to *leftOut. In a pinned run a row's select first moves the process onto the row's CPUs.
// The kernels must outlive the rows.
std::vector<Subject> assembleRows(const BenchOptions &options, const std::vector<int> &allowed,
                                  const std::vector<Kernel> &kernels, Report &report, std::vector<std::string> *leftOut);

// After the timing, each kernel timed is checked again, against simple and for its rows, at a dozen
// of the angles its samples stepped through; the rows of one that fails now are taken out of
// subjects and samples, said on standard error and in report.notes. False when one failed.
bool recheckKernels(const BenchOptions &options, const std::vector<int> &allowed, const std::vector<Kernel> &kernels,
                    std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report);

// After the timing, a kernel's or a peer's row is refused when a sample left an output that is not
// the rotation (Subject::checkOutput), or when it ran faster than the copy ceiling at its thread
// count (by the medians): taken out of subjects and samples, said on standard error and in
// report.notes. False when one was refused.
bool refuseRows(std::vector<Subject> &subjects, std::vector<Samples> &samples, Report &report);
