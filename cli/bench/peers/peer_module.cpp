// Finding and loading the peer module: beside the program's own file or where it was installed,
// so that nothing outside the installation (a search path, the environment, the working
// directory, a folder above a copy of the program) chooses the code.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/bench/peers/peers.h"
#include "peer_interface.h"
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

// Why the open file is no module to load, or "": loading runs its constructors, so a file that
// someone else could have written is refused before that.
std::string untrusted(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "owned by user " + std::to_string(st.st_uid) + ", neither root nor this user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return std::string("writable by ") + (st.st_mode & S_IWOTH ? "others" : "its group");
    return "";
}

// dlerror's text without the name the library was opened by.
std::string loadError(const std::string &opened)
{
    const char *text = dlerror();
    std::string why = text ? text : "unknown reason";
    if (why.compare(0, opened.size() + 2, opened + ": ") == 0) why.erase(0, opened.size() + 2);
    return why;
}

}  // namespace

std::vector<std::string> peerModulePaths()
{
    const std::string dir = programDirectory();
    if (dir.empty()) return {ROTBENCH_INSTALLED_PEERS};
    return {dir + kModuleFile, ROTBENCH_INSTALLED_PEERS};
}

MakePeers loadPeerModule(const std::vector<std::string> &paths, std::string *error)
{
    for (const std::string &path : paths) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            *error = "cannot load " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        const std::string refused = untrusted(fd);
        if (!refused.empty()) {
            close(fd);
            *error = "refused " + path + ": " + refused;
            return nullptr;
        }
        // The file checked is the one loaded, whatever happens to its name meanwhile. The loader
        // knows a library by the name it was opened by, so each load takes a descriptor number no
        // earlier one used.
        static int lastNumber = 2;
        const int numbered = fcntl(fd, F_DUPFD_CLOEXEC, lastNumber + 1);
        close(fd);
        if (numbered < 0) {
            *error = "cannot load " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        lastNumber = numbered;
        const std::string opened = "/proc/self/fd/" + std::to_string(numbered);
        void *module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
        const std::string why = module ? "" : loadError(opened);
        close(numbered);
        if (!module) {
            *error = "cannot load " + path + ": " + why;
            return nullptr;
        }
        // Kept loaded for the rest of the run: the peers' steps are its code. The build string is
        // data: reading it runs nothing of a module from another build.
        const auto *build = static_cast<const char *>(dlsym(module, "rotbench_peer_module_build"));
        const auto entry = reinterpret_cast<const PeerModule *(*)()>(dlsym(module, "rotbench_peer_module"));
        if (!build || !entry || std::strncmp(build, ROTBENCH_PEER_MODULE_BUILD, sizeof ROTBENCH_PEER_MODULE_BUILD) != 0) {
            *error = path + " is not the peer module of this build" +
                     (build ? " (built as " + std::string(build, strnlen(build, 200)) + ", this program " +
                                  ROTBENCH_PEER_MODULE_BUILD + ")"
                            : std::string(""));
            return nullptr;
        }
        return entry()->make;
    }
    std::string looked;
    for (const std::string &path : paths) looked += (looked.empty() ? "" : " and ") + path;
    *error = "no " + std::string(kModuleFile) + " beside the program or where it is installed" +
             (looked.empty() ? "" : " (looked for " + looked + ")");
    return nullptr;
}

std::vector<Subject> makePeers(MakePeers make, const std::vector<int> &threadCounts)
{
    return make({basePixels, rotatedPixels, radiansOf}, threadCounts);
}
