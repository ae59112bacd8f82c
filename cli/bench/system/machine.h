// The facts of the machine a benchmark runs on, for its heading and its noise warnings: the CPU,
// the CPUs this process may use, the tuned engine's vector paths, the load, the frequency
// governors, the time a hypervisor steals; and how the program was built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rotation/cpus.h"   // allowedCpus(): the CPUs this process may run on

struct MachineInfo {
    std::string cpu;      // model name as the kernel reports it
    int cores = 0;        // CPUs this process may run on
    std::string system;   // kernel name, release, architecture
    std::string vectorPaths;   // the tuned engine's path and the ones available: "AVX2 (available: AVX2, portable)"
};

struct BuildInfo {
    std::string compiler;   // id and version
    std::string buildType;
    std::string flags;      // the compile flags of the library and the companion
    std::string opencv;     // version of the peer library built in, empty when it is not
    std::string pixman;
    std::string halide;
};

// The machine as the process finds it (call before any pinning narrows what it may use).
MachineInfo readMachine();

// The peer libraries' versions are filled in by the caller, which knows what was built in.
BuildInfo readBuild();

// The 1, 5 and 15 minute load averages; zeros where the system does not tell.
void readLoadAverage(double load[3]);
// The frequency scaling governors of the given CPUs ("performance", "powersave"...), skipping
// CPUs without one (virtual machines often have none).
std::vector<std::string> readGovernors(const std::vector<int> &cpus);

// The CPU the calling thread runs on now; empty where the system does not say.
std::vector<int> currentCpu();

// Where the CPUs' time went, from the per-CPU lines of /proc/stat: steal is the time a virtual
// machine's hypervisor takes from them, which the guest's clocks partly hide; busy is the time
// they ran anything of the guest's (every column but idle, iowait and steal).
struct CpuTicks {
    unsigned long long steal = 0, busy = 0, total = 0;   // in clock ticks
    bool known = false;
};
// Every CPU's ticks, indexed by CPU number; empty where /proc/stat cannot be read.
std::vector<CpuTicks> readCpuTicks();
// Steal's share, and busy's, of the given CPUs' time between two readings (of all CPUs for an
// empty list); 0 when unknown or no tick passed.
double stealShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                  const std::vector<int> &cpus);
double busyShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                 const std::vector<int> &cpus);

// The image buffers' pages: of the mappings that hold any of ranges ([begin, end) addresses), the
// bytes they map and of those the bytes in 2 MiB pages, each mapping counted once, from smaps (the
// text of /proc/self/smaps). A machine that gives no large pages runs every row slower.
struct AddressRange {
    std::uintptr_t begin, end;
};
struct LargePages {
    std::uint64_t mapped = 0, large = 0;   // bytes
};
LargePages largePagesOf(const std::string &smaps, const std::vector<AddressRange> &ranges);
// Of the five image buffers that exist, from this process's /proc/self/smaps; zeros where it
// cannot be read.
LargePages readBufferPages();
