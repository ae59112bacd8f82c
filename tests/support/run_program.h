// Runs a built program as a user would and collects what it said; a scratch directory.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Variables a child gets changed in its environment: a value sets one, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ProgramResult {
    int status = -1;       // exit status, or 128 + signal number when it was killed (137 when
                           // its time ran out)
    std::string out, err;  // standard output and standard error
};

struct RunOptions {
    EnvChanges env;
    int timeoutMs = 120000;               // then the program is killed
    unsigned long long addressSpace = 0;  // bytes of address space allowed, 0 for no cap
    unsigned long long fileSize = 0;      // the largest file it may write (ulimit -f), 0 for no cap
    int umask = -1;                       // the file-mode mask it starts with, -1 for the test's own
    // Called once the child exists, before it starts the program: a test may prepare what
    // depends on its process id.
    std::function<void(pid_t)> started{};
    // Called every few milliseconds while the program runs.
    std::function<void(pid_t)> whileRunning{};
};

// argv[0] is the program, found on PATH when it has no slash; standard input is /dev/null. It
// starts with SIGINT, SIGTERM and SIGHUP at their default actions and unblocked, as from an
// interactive shell.
ProgramResult runProgram(const std::vector<std::string> &argv, const RunOptions &options = {});

// Starts a program with standard output and standard error into outPath, and extraFd (when not -1)
// as its descriptor 3. The child dies with the test, so an interrupted test leaves no X server or
// program behind.
pid_t spawn(const std::vector<std::string> &argv, const EnvChanges &env, const std::string &outPath,
            int extraFd = -1);

// The status once pid ends within timeoutMs, as runProgram gives it; nullopt while it still runs.
std::optional<int> waitExit(pid_t pid, int timeoutMs);

// Kills pid if it still runs and reaps it.
void stop(pid_t pid);

// A fresh empty directory under the system's temporary directory, removed with everything in
// it by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::string &path);

// Names in a directory, sorted.
std::vector<std::string> filesIn(const std::string &dir);
