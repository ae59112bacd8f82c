/*
 * Gathers the facts on machine and build: readMachine asks the kernel at run time, readBuild
 * copies macros fixed at compile time. What cannot be read gets a fallback or stays empty instead
 * of stopping the run.
 */
#include "cli/bench/machine.h"

#include <sched.h>
#include <sys/utsname.h>

#include <fstream>

MachineInfo readMachine()
{
    MachineInfo m;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // The first match is enough, as the kernel repeats the line for each CPU.
        if (line.rfind("model name", 0) != 0) continue;
        const size_t start = line.find_first_not_of(" \t", line.find(':') + 1);
        if (start != std::string::npos) m.cpu = line.substr(start);
        break;
    }
    if (m.cpu.empty()) m.cpu = "unknown CPU";
    // The affinity mask, not the CPUs online: taskset and containers narrow what a run gets.
    cpu_set_t set;
    // A failed call counts as one CPU.
    m.cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    utsname u;
    if (uname(&u) == 0) m.system = std::string(u.sysname) + " " + u.release + " " + u.machine;
    return m;
}

BuildInfo readBuild()
{
    BuildInfo b;
    b.compiler = ROTBENCH_COMPILER;
    b.buildType = ROTBENCH_BUILD_TYPE;
    b.flags = ROTBENCH_FLAGS;
    b.opencv = ROTBENCH_OPENCV_VERSION;
    b.pixman = ROTBENCH_PIXMAN_VERSION;
    b.halide = ROTBENCH_HALIDE_VERSION;
    return b;
}
