// Rotation kernels of the user's own, in shared libraries built against include/rotbench/kernel.h.
// They run inside this process and are trusted code: loading one runs its constructors, and a
// kernel can do anything the program can. What the program does guard against is being taken
// down without a word: a crash while a kernel runs ends the process with a line naming it, on
// whichever thread it runs; so does a kernel that calls exit or _exit (within a call, or on a
// thread of its own at any time), or a call that does not return within the watch's timeout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rotbench/kernel.h"

struct KernelGuard;   // what the crash handlers and the watchdog say of a running kernel

struct Kernel {
    std::string file;   // as the user named it, made visible
    std::string name;   // its own name, made visible, cut with "..." past 80 bytes
    void (*step)(const rotbench_step *);
    std::shared_ptr<const KernelGuard> guard;
};

// How the calls into kernels are watched. A call (a step, a part of one on a pool worker, the
// loading with its constructors and init) that runs longer than timeoutSeconds, one that is still
// running half a second after interrupted() became non-zero, and an exit, _exit or _Exit called
// within a call or on any thread but the main one (a pool worker, a kernel's own thread, between
// calls too) end the run through stop(why, cause, status): why is the line naming the kernel,
// cause "kernel timeout", "kernel exit" or the signal's name ("SIGINT"), status 1 (128 plus the
// signal for an interrupt). stop runs on the watchdog's thread or the exiting one, while no call
// can start or end; the main thread may meanwhile run the program's own code between calls, so
// what stop reads of it must be guarded. It says why in one line and saves what it can, then
// returns, and the process ends at once with the status, running no static destructor. Without a
// stop the line goes to standard error.
constexpr double kDefaultKernelTimeout = 5;
// --kernel-timeout's value: seconds above 0, up to a day; a UsageError otherwise.
double parseKernelTimeout(const std::string &text);
#define KERNEL_TIMEOUT_USAGE \
    "  --kernel-timeout S  the longest a kernel's call may take, in seconds (default 5), from its\n" \
    "                   loading on\n"
struct KernelWatch {
    double timeoutSeconds;
    std::function<int()> interrupted;   // a signal number, or 0
    // Says why in one line, and may write what the run has; the process then ends with status.
    std::function<void(const std::string &why, const std::string &cause, int status)> stop;
};
void watchKernels(const KernelWatch &watch);

// Loads the library at path (one without a slash is taken in the current directory, never looked
// up on the library path), checks its interface version and runs its init. False with one line
// naming the file in *error: missing or not a library, a symbol missing, another version, init
// refusing, no name. Outside text in *error is already made visible.
bool loadKernel(const std::string &path, Kernel *kernel, std::string *error);

// One step of the kernel at degrees into rotatedPixels, its rows split over `threads` threads as
// the tuned engine splits a step, on its pool (one call for all rows at 1).
void runKernel(const Kernel &kernel, int degrees, int threads);

// The checks of a kernel's rows, after its output has passed the comparison with simple: every
// pixel of its rows written (the output buffer holds a marker first), exactly its own rows written
// when given a part of them, the same output at each thread count as at one thread, the sources
// left alone; at each of the angles. Empty when all hold, else what failed, in one line.
std::string checkKernelRows(const Kernel &kernel, const std::vector<int> &threadCounts, const std::vector<int> &angles);

// "name (file)" for messages.
std::string kernelLabel(const Kernel &kernel);
