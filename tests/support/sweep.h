// The angles and runs an exactness sweep takes, set by the build (ROTBENCH_SWEEP in CMake):
//   full    every whole degree, every engine run (the Release build);
//   flags   every whole degree, without the runs that compiler flags cannot change: the pool's
//           threads (a build with other flags, scripts/check-flags.sh);
//   paths   the angles that reach every code path, where the spans and blocks come closest to the
//           ends of their ranges, and a seeded handful of others (the sanitized builds: a memory
//           or thread fault does not depend on the angle's value once its path runs).
#pragma once

#include <string>
#include <vector>

namespace sweep {

enum class Kind { Full, Flags, Paths };

Kind kind();

// The sweep's angles, ascending. In a paths sweep the handful comes from ROTBENCH_SWEEP_SEED when
// set, else from the clock; the first call prints the seed and the angles, with how to repeat them.
const std::vector<int> &angles();

// "at every angle" or "at the N angles of this sweep", for failure messages and names.
std::string describe();

}  // namespace sweep
