// Rotation kernels of the user's own, in shared libraries built against include/rotbench/kernel.h.
// They run inside this process and are trusted code: loading one runs its constructors, and a
// kernel can do anything the program can. What the program does guard against is being taken
// down without a word: a crash while a kernel runs ends the process with a line naming it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rotbench/kernel.h"

struct Kernel {
    std::string file;   // as the user named it, made visible
    std::string name;   // its own name, made visible
    void (*step)(const rotbench_step *);
    std::shared_ptr<const std::string> crashLine;   // what the crash handler writes, but the number
};

// Loads the library at path (one without a slash is taken in the current directory, never looked
// up on the library path), checks its interface version and runs its init. False with one line
// naming the file in *error: missing or not a library, a symbol missing, another version, init
// refusing, no name. Outside text in *error is already made visible.
bool loadKernel(const std::string &path, Kernel *kernel, std::string *error);

// One step of the kernel at degrees into rotatedPixels, its rows split over `threads` bands of a
// pool kept across steps (one call for all rows at 1).
void runKernel(const Kernel &kernel, int degrees, int threads);

// The checks of a kernel's rows, after its output has passed the comparison with simple: every
// pixel of its rows written (the output buffer holds a marker first), exactly its own rows written
// when given a part of them, the same output at each thread count as at one thread, the sources
// left alone; at each of the check angles. Empty when all hold, else what failed, in one line.
std::string checkKernelRows(const Kernel &kernel, const std::vector<int> &threadCounts);

// "name (file)" for messages.
std::string kernelLabel(const Kernel &kernel);
