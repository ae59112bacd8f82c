// A peer module of an older build: its build string lacks the interface hash, as every module's
// did when the string was only the version, the compiler and the build type, and its entry gives
// that string beside the make function, as the entry did then. Its constructor leaves a mark
// (PEER_MARK names the file) and its make says so on standard error: the program must run
// neither, or only the constructor of a file it has found trustworthy.
#include <cstdio>
#include <cstdlib>

#include "cli/bench/peers/peers.h"

#define OLD_BUILD ROTBENCH_VERSION ", " ROTBENCH_COMPILER ", " ROTBENCH_BUILD_TYPE

namespace {

__attribute__((constructor)) void loaded()
{
    if (const char *mark = std::getenv("PEER_MARK"))
        if (FILE *f = std::fopen(mark, "w")) std::fclose(f);
}

std::vector<Subject> make(const PeerHost &, const std::vector<int> &)
{
    std::fputs("stale peer module ran\n", stderr);
    return {};
}

struct OldModule {
    const char *build;
    MakePeers make;
};

}  // namespace

extern "C" const char rotbench_peer_module_build[] = OLD_BUILD;

extern "C" const OldModule *rotbench_peer_module()
{
    static const OldModule module = {OLD_BUILD, make};
    return &module;
}
