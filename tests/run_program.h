// Runs a built program as a user would and collects what it said.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;       // exit status, or 128 + signal number when it was killed
    std::string out, err;  // standard output and standard error
};

// argv[0] is the program's path. Standard input is /dev/null; extra environment entries
// ("NAME=value") are added to the test's own. Waits at most timeoutSeconds, then kills it.
ProgramResult runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                         int timeoutSeconds = 120);

// A fresh empty directory under the system's temporary directory, removed with its files by
// the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> files() const;   // names in it, sorted

private:
    std::string path_;
};
