// Finding and loading the peer module: by the program's own path only, so that nothing outside
// the installation (a search path, the environment, the working directory) chooses the code.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/bench/peers/peers.h"
#include "rotation/registry.h"

namespace {

const char kModuleFile[] = "rotbench-peers.so";

// The program's directory, from the kernel's link to its file; empty when it cannot be read.
std::string programDirectory()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    const char *slash = std::strrchr(path, '/');
    return slash ? std::string(path, slash - path + 1) : "";
}

}  // namespace

std::vector<std::string> peerModulePaths()
{
    const std::string dir = programDirectory();
    if (dir.empty()) return {};
    return {dir + kModuleFile, dir + "../lib/rotbench/" + kModuleFile};
}

MakePeers loadPeerModule(const std::vector<std::string> &paths, std::string *error)
{
    for (const std::string &path : paths) {
        if (access(path.c_str(), F_OK) != 0) continue;
        // A path with a slash: dlopen takes it as it is and searches nothing.
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            *error = "cannot load " + path + ": " + (why ? why : "unknown reason");
            return nullptr;
        }
        // Kept loaded for the rest of the run: the peers' steps are its code.
        const auto entry = reinterpret_cast<const PeerModule *(*)()>(dlsym(module, "rotbench_peer_module"));
        const PeerModule *found = entry ? entry() : nullptr;
        if (!found || std::strcmp(found->build, ROTBENCH_PEER_MODULE_BUILD) != 0) {
            *error = path + " is not the peer module of this build" +
                     (found ? std::string(" (built as ") + found->build + ")" : std::string(""));
            return nullptr;
        }
        return found->make;
    }
    std::string looked;
    for (const std::string &path : paths) looked += (looked.empty() ? "" : " and ") + path;
    *error = "no " + std::string(kModuleFile) + " beside the program" + (looked.empty() ? "" : " (looked for " + looked + ")");
    return nullptr;
}

std::vector<Subject> makePeers(MakePeers make, const std::vector<int> &threadCounts)
{
    return make({basePixels, rotatedPixels, radiansOf}, threadCounts);
}
