// Runs a built program as a user would and collects what it said; a scratch directory.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;       // exit status, or 128 + signal number when it was killed
    std::string out, err;  // standard output and standard error
};

struct RunOptions {
    std::vector<std::string> env;        // "NAME=value" entries added to the test's own
    int timeoutSeconds = 120;            // then the program is killed
    unsigned long long addressSpace = 0; // bytes of address space allowed, 0 for no cap
    unsigned long long fileSize = 0;     // the largest file it may write (ulimit -f), 0 for no cap
    int umask = -1;                      // the file-mode mask it starts with, -1 for the test's own
    // Called once the child exists, before it starts the program: a test may prepare what
    // depends on its process id.
    std::function<void(pid_t)> started;
    // Called every few milliseconds while the program runs.
    std::function<void(pid_t)> whileRunning;
};

// argv[0] is the program's path; standard input is /dev/null. The program starts with SIGINT,
// SIGTERM and SIGHUP at their default actions and unblocked, as from an interactive shell.
ProgramResult runProgram(const std::vector<std::string> &argv, const RunOptions &options = {});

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
