/*
 * Forks a child that sends its output and errors to files in a scratch directory, waits for it
 * with a deadline, and returns its status with both texts. A pipe holds the child back until the
 * caller's start hook has run. The scratch directory lives as long as the call, so the files are
 * read before its destructor removes them.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramResult runProgram(const std::vector<std::string> &argv, const RunOptions &options)
{
    TempDir dir;
    const std::string outPath = dir / "stdout", errPath = dir / "stderr";
    std::vector<char *> args;
    // The pointers borrow argv's strings, which outlive the exec; execv needs the null entry after
    // them.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int gate[2];   // the child waits on it until the parent has seen its pid
    if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        char go;
        // The child must drop its own copy of the write end, or its read would never see end of
        // file.
        close(gate[1]);
        // Closing the gate makes read return 0, which passes; only an error exits here.
        if (read(gate[0], &go, 1) < 0) _exit(126);
        // Ignored signals and the blocked mask survive exec, so both are reset.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.umask >= 0) umask(mode_t(options.umask));
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        for (const std::string &e : options.env) putenv(const_cast<char *>(e.c_str()));
        // Only the soft limit changes; the hard one is kept as read.
        if (options.addressSpace) {
            rlimit cap{};
            getrlimit(RLIMIT_AS, &cap);
            cap.rlim_cur = options.addressSpace;
            setrlimit(RLIMIT_AS, &cap);
        }
        if (options.fileSize) {
            const rlimit cap{options.fileSize, options.fileSize};
            setrlimit(RLIMIT_FSIZE, &cap);
        }
        execv(args[0], args.data());
        // Reached only when execv fails.
        _exit(127);
    }

    close(gate[0]);
    if (options.started) options.started(pid);
    close(gate[1]);   // the child's read returns: it goes on to exec

    int wstatus = 0;
    // The clock starts after the start hook returns, so its time is not counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills wstatus: SIGKILL is 9, so a timeout typically
            // reports 128 + 9 = 137.
            waitpid(pid, &wstatus, 0);
            break;
        }
        if (options.whileRunning) options.whileRunning(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProgramResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rotbench-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload reports failures without throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    // Subdirectories are listed too, but not entered.
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
