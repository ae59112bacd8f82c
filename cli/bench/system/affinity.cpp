/*
 * Builds the list of CPUs to pin to, applies it to the process's threads through
 * sched_setaffinity, and prints such a list in compact form.
 */
#include "cli/bench/system/affinity.h"

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

std::vector<int> cpusFrom(int first, int count, const std::vector<int> &allowed)
{
    std::vector<int> out;
    size_t start = 0;
    while (start < allowed.size() && allowed[start] != first) start++;
    // With allowed {0,1,2,3}, first 2 and count 3 this gives 2, 3, 0. A first that is not in
    // allowed leaves start at the list's size, which the modulo turns into 0. The bound on k ends
    // the list after one turn when count is larger.
    for (size_t k = 0; k < allowed.size() && int(out.size()) < count; k++)
        out.push_back(allowed[(start + k) % allowed.size()]);
    return out;
}

bool placeAllThreads(const std::vector<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    // sched_setaffinity moves one thread; the process's threads are the entries of its task list.
    bool ok = sched_setaffinity(0, sizeof set, &set) == 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(tasks)) {
            // The entries "." and ".." become 0 here and are skipped.
            const pid_t tid = pid_t(std::atoi(e->d_name));
            // A thread that ended since the list was read is no failure.
            if (tid > 0) ok &= sched_setaffinity(tid, sizeof set, &set) == 0 || errno == ESRCH;
        }
        closedir(tasks);
    }
    return ok;
}

std::string cpuList(const std::vector<int> &cpus)
{
    std::string out;
    for (size_t k = 0; k < cpus.size();) {
        // {0,1,2,3,8}: end runs from 0 to 3 and gives "0-3", then 8 stands alone: "0-3,8".
        size_t end = k;
        while (end + 1 < cpus.size() && cpus[end + 1] == cpus[end] + 1) end++;
        out += (out.empty() ? "" : ",") + std::to_string(cpus[k]);
        if (end > k) out += "-" + std::to_string(cpus[end]);
        k = end + 1;
    }
    return out;
}
