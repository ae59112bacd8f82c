/*
 * Parses the per-CPU counters of /proc/stat into a vector indexed by CPU number, and turns two
 * such readings, taken before and after a span of work, into the fraction of the CPUs' time that
 * was stolen in it.
 */
#include "cli/bench/steal.h"

#include <cstdio>
#include <cstring>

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
        // CPU numbers can have gaps; the entries a resize adds in between stay known = false, and
        // stealShare passes over them.
        if (size_t(cpu) >= ticks.size()) ticks.resize(size_t(cpu) + 1);
        CpuTicks &t = ticks[size_t(cpu)];
        for (unsigned long long x : v) t.total += x;
        t.steal = v[7];
        t.known = true;
    }
    std::fclose(f);
    return ticks;
}

double stealShare(const std::vector<CpuTicks> &before, const std::vector<CpuTicks> &after,
                  const std::vector<int> &cpus)
{
    unsigned long long steal = 0, total = 0;
    const auto add = [&](size_t cpu) {
        if (cpu >= before.size() || cpu >= after.size() || !before[cpu].known || !after[cpu].known) return;
        // The fields are unsigned, so a counter that went back would wrap to a huge difference;
        // such a CPU is left out.
        if (after[cpu].total < before[cpu].total || after[cpu].steal < before[cpu].steal) return;
        steal += after[cpu].steal - before[cpu].steal;
        total += after[cpu].total - before[cpu].total;
    };
    if (cpus.empty())
        for (size_t c = 0; c < after.size(); c++) add(c);
    for (int c : cpus)
        if (c >= 0) add(size_t(c));
    // Ticks are summed before dividing, so CPUs weigh by their ticks: 5 stolen of 100 and 0 of 300
    // give 5 / 400 = 0.0125.
    return total ? double(steal) / double(total) : 0;
}
