/*
 * Gathers what a benchmark report says about its surroundings by reading /proc, /sys and a few
 * system calls, with compile-time macros for the build. Most facts are read once and fall back to
 * an empty, zero or "unknown" value when the system does not supply them. CPU time is different:
 * the counters only grow into a share when a reading from before the work and one from after it
 * are handed to stealShare or busyShare, which use the same summing helper. The image buffers'
 * large pages are found by matching the buffers' addresses against the mappings listed in smaps.
 */
#include "cli/bench/system/machine.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image/buffers.h"

#include "rotation/tuned/tuned.h"

MachineInfo readMachine()
{
    MachineInfo m;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // The first CPU's name stands for all of them, so the loop stops at the first match:
        // "model name : X" gives "X".
        if (line.rfind("model name", 0) != 0) continue;
        const size_t start = line.find_first_not_of(" \t", line.find(':') + 1);
        if (start != std::string::npos) m.cpu = line.substr(start);
        break;
    }
    if (m.cpu.empty()) m.cpu = "unknown CPU";
    m.cores = usableCpus();
    m.vectorPaths = tunedVectorsSummary();
    utsname u;
    if (uname(&u) == 0) m.system = std::string(u.sysname) + " " + u.release + " " + u.machine;
    return m;
}

BuildInfo readBuild()
{
    BuildInfo b;
    // The macros are fixed when this is compiled, so they describe the binary and not the machine
    // it runs on.
    b.compiler = ROTBENCH_COMPILER;
    b.buildType = ROTBENCH_BUILD_TYPE;
    b.flags = ROTBENCH_FLAGS;
    b.opencv = ROTBENCH_OPENCV_VERSION;
    b.pixman = ROTBENCH_PIXMAN_VERSION;
    b.halide = ROTBENCH_HALIDE_VERSION;
    return b;
}

void readLoadAverage(double load[3])
{
    load[0] = load[1] = load[2] = 0;
    // getloadavg may fill in fewer than three values or return -1; a partial answer is cleared so
    // that the caller sees all three or none.
    if (getloadavg(load, 3) < 3) load[0] = load[1] = load[2] = 0;
}

std::vector<std::string> readGovernors(const std::vector<int> &cpus)
{
    std::vector<std::string> out;
    for (int cpu : cpus) {
        std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
        std::string governor;
        // A CPU without a governor adds nothing, so positions in the result need not match
        // positions in cpus.
        if (in >> governor) out.push_back(governor);
    }
    return out;
}

std::vector<int> currentCpu()
{
    // A snapshot: an unpinned thread may be moved right after. Note that the empty list returned
    // on failure means all CPUs to stealShare and busyShare.
    const int cpu = sched_getcpu();
    return cpu >= 0 ? std::vector<int>{cpu} : std::vector<int>();
}

std::vector<CpuTicks> readCpuTicks()
{
    std::vector<CpuTicks> ticks;
    FILE *f = std::fopen("/proc/stat", "r");
    if (!f) return ticks;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "cpu", 3)) break;   // the CPU lines come first
        // cpuN user nice system idle iowait irq softirq steal: guest time is already inside user.
        int cpu = -1;
        unsigned long long v[8] = {};
        if (std::sscanf(line + 3, "%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6], &v[7]) != 9 ||
            cpu < 0 || cpu > 65535)
            continue;   // the "cpu" line of all of them together
        if (size_t(cpu) >= ticks.size()) ticks.resize(size_t(cpu) + 1);
        CpuTicks &t = ticks[size_t(cpu)];
        for (unsigned long long x : v) t.total += x;
        t.steal = v[7];
        // Columns 3, 4 and 7 are idle, iowait and steal. With user 50, system 10, idle 30, iowait
        // 5 and steal 5, total is 100 and busy 60. The three are part of the sum, so this cannot
        // go below zero.
        t.busy = t.total - v[3] - v[4] - v[7];
        t.known = true;
    }
    std::fclose(f);
    return ticks;
}

namespace {

// The share of the given CPUs' time that one field of their ticks took between two readings.
double shareOf(unsigned long long CpuTicks::*field, const std::vector<CpuTicks> &before,
               const std::vector<CpuTicks> &after, const std::vector<int> &cpus)
{
    // field picks the counter to sum, so both shares follow the same rules on which CPUs count and
    // differ in the numerator alone.
    unsigned long long part = 0, total = 0;
    const auto add = [&](size_t cpu) {
        if (cpu >= before.size() || cpu >= after.size() || !before[cpu].known || !after[cpu].known) return;
        const CpuTicks &a = before[cpu], &b = after[cpu];
        // Unsigned differences would wrap if a counter went back, so such a CPU adds to neither
        // sum.
        if (b.total < a.total || b.*field < a.*field) return;
        part += b.*field - a.*field;
        total += b.total - a.total;
    };
    if (cpus.empty())
        for (size_t c = 0; c < after.size(); c++) add(c);
    for (int c : cpus)
        if (c >= 0) add(size_t(c));
    return total ? double(part) / double(total) : 0;
}

}  // namespace

double stealShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                  const std::vector<int> &cpus)
{
    return shareOf(&CpuTicks::steal, before, after, cpus);
}

double busyShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                 const std::vector<int> &cpus)
{
    return shareOf(&CpuTicks::busy, before, after, cpus);
}

LargePages largePagesOf(const std::string &smaps, const std::vector<AddressRange> &ranges)
{
    LargePages pages;
    std::istringstream in(smaps);
    bool holds = false;   // the current mapping holds one of the ranges
    for (std::string line; std::getline(in, line);) {
        unsigned long long begin = 0, end = 0, kib = 0;
        // Detail lines can begin with a hex digit too, as the A of AnonHugePages does; the dash,
        // and a space ahead of the first colon, tell a mapping's first line apart.
        char dash = 0;
        // A mapping's first line, "begin-end perms offset device inode path", in hexadecimal.
        if (std::sscanf(line.c_str(), "%llx%c%llx", &begin, &dash, &end) == 3 && dash == '-' &&
            line.find(':') > line.find(' ')) {
            holds = false;
            // Both intervals are half open, so a range that starts exactly where the mapping ends
            // does not count as held.
            for (const AddressRange &r : ranges) holds = holds || (r.begin < end && begin < r.end);
            // The whole mapping is added, not just its overlap, since the AnonHugePages figure
            // below also covers the whole mapping.
            if (holds) pages.mapped += end - begin;
        } else if (holds && std::sscanf(line.c_str(), "AnonHugePages: %llu kB", &kib) == 1) {
            pages.large += kib * 1024;
        }
    }
    return pages;
}

LargePages readBufferPages()
{
    std::vector<AddressRange> ranges;
    const auto add = [&](const Pixel *p, int pixels) {
        // A null pointer is a buffer that does not exist. The end address counts in whole pixels,
        // as p + pixels steps by the size of Pixel.
        if (p) ranges.push_back({std::uintptr_t(p), std::uintptr_t(p + pixels)});
    };
    add(basePixels, kPixels), add(basePixelsR, kPixels), add(rotatedPixels, kPixels);
    add(basePixelsExt, kExtPixels), add(basePixelsExtR, kExtPixels);
    std::ifstream file("/proc/self/smaps");
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return largePagesOf(text.str(), ranges);
}
