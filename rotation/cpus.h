// The CPUs this process may run on: the affinity mask, not the CPUs online, since taskset and
// containers narrow what a run gets.
#pragma once

#include <vector>

// Ascending; {0} where the system does not say.
std::vector<int> allowedCpus();
// How many there are: the tuned engine's "all".
int usableCpus();
