// Time a virtual machine's hypervisor takes from its CPUs, which the guest's clocks partly hide:
// the steal column of the per-CPU lines of /proc/stat.
#pragma once

#include <vector>

struct CpuTicks {
    unsigned long long steal = 0, total = 0;   // in clock ticks
    bool known = false;
};

// Every CPU's ticks, indexed by CPU number; empty where /proc/stat cannot be read.
std::vector<CpuTicks> readCpuTicks();

// Steal's share of the given CPUs' time between two readings (of all CPUs for an empty list);
// 0 when unknown or no tick passed.
double stealShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                  const std::vector<int> &cpus);
