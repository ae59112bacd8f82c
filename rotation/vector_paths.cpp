#include "rotation/vector_paths.h"

#if defined(__x86_64__)
// Called explicitly: this initialiser may run before the compiler's own processor probe.
bool vectorPaths = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool vectorPaths = false;
#endif
