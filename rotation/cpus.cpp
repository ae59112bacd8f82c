/*
 * Turns the scheduler's affinity mask into a list of CPU numbers.
 */
#include "rotation/cpus.h"

#include <sched.h>

std::vector<int> allowedCpus()
{
    cpu_set_t set;
    // A failed call thus counts as one CPU.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

int usableCpus()
{
    return int(allowedCpus().size());
}
