// Pinning the benchmark to CPUs, so that the scheduler cannot move its rows between cores.
#pragma once

#include <string>
#include <vector>

// count CPUs of allowed: first, then the allowed ones after it in order, wrapping around.
std::vector<int> cpusFrom(int first, int count, const std::vector<int> &allowed);

// Moves every thread of the process, the caller and any pool's workers, onto cpus; threads made
// later inherit the caller's set. False when the system refuses.
bool placeAllThreads(const std::vector<int> &cpus);

// "3", "3-6", "0-3,8".
std::string cpuList(const std::vector<int> &cpus);
