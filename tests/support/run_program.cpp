/*
 * Starts child programs by fork and exec and collects their exit status and output. runProgram and
 * spawn share one launch function, which sets up descriptors, signals, environment and limits in
 * the child. Output goes to files rather than pipes, so a talkative child cannot block on a full
 * pipe while the parent waits for its end. Whoever calls spawn has to reap the child, through
 * waitExit or stop.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> buildEnv(const EnvChanges &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        const std::string var = *e;
        // Entries named in changes are left out first, so a new value replaces the old one instead
        // of standing beside it.
        if (!changes.count(var.substr(0, var.find('=')))) env.push_back(var);
    }
    for (const auto &[name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

std::vector<char *> cStrings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int openOrThrow(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    return fd;
}

// fork and exec with /dev/null as standard input, out and err as 1 and 2, extra (-1: none) as 3,
// and the limits, mask and start hook of options.
pid_t launch(std::vector<std::string> argv, int out, int err, int extra, const RunOptions &options)
{
    std::vector<std::string> env = buildEnv(options.env);
    // Built before the fork, because the child must not allocate: another thread may have held the
    // allocator's lock when the process was copied.
    std::vector<char *> cargv = cStrings(argv), cenv = cStrings(env);
    // With a start hook, the child waits on this pipe until the parent has run it. Only then: a
    // child forked meanwhile by another thread holds a copy of the pipe until its exec.
    int gate[2] = {-1, -1};
    if (options.started && pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);   // the test died before the line above took hold
        char go;
        // The child closes its own write end first, or its read would never see the end of the
        // pipe. That end gives 0; a negative result alone counts as failure.
        if (gate[0] >= 0 && (close(gate[1]), read(gate[0], &go, 1)) < 0) _exit(126);
        // Ignored signals and the blocked mask survive exec, so the test runner's settings would
        // otherwise reach the program.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.umask >= 0) umask(mode_t(options.umask));
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0) _exit(126);
        dup2(null, 0), dup2(out, 1), dup2(err, 2);
        if (extra >= 0) dup2(extra, 3);
        // Also closes the originals of out and err and the gate, and keeps the test's other
        // descriptors below 1024 out of the program.
        for (int fd = extra >= 0 ? 4 : 3; fd < 1024; fd++) close(fd);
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
        // The PATH searched is the test's own, not one set in cenv; 127 is what a shell gives for
        // a command it cannot find.
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (options.started) {
        close(gate[0]);
        options.started(pid);
        close(gate[1]);   // the child's read returns: it goes on to exec
    }
    return pid;
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int statusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

}  // namespace

ProgramResult runProgram(const std::vector<std::string> &argv, const RunOptions &options)
{
    TempDir dir;
    const std::string outPath = dir / "stdout", errPath = dir / "stderr";
    const int out = openOrThrow(outPath), err = openOrThrow(errPath);
    const pid_t pid = launch(argv, out, err, -1, options);
    close(out), close(err);

    ProgramResult result;
    std::optional<int> status;
    if (options.whileRunning) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
        while (!(status = waitExit(pid, 5)) && Clock::now() < deadline) options.whileRunning(pid);
    } else {
        status = waitExit(pid, options.timeoutMs);
    }
    if (status) {
        result.status = *status;
    } else {
        // The child may have ended just before the kill; as it was not reaped yet, its pid is
        // still its own and waitpid gives its real status.
        kill(pid, SIGKILL);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        result.status = statusOf(wstatus);
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

pid_t spawn(const std::vector<std::string> &argv, const EnvChanges &env, const std::string &outPath, int extraFd)
{
    const int fd = openOrThrow(outPath);
    RunOptions options;
    options.env = env;
    // One descriptor for both streams means one shared file offset, so they do not overwrite each
    // other.
    const pid_t pid = launch(argv, fd, fd, extraFd, options);
    close(fd);
    return pid;
}

std::optional<int> waitExit(pid_t pid, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wstatus;
        // Tried at least once, even with a timeout of 0. Success reaps the child, so its pid must
        // not be waited for or stopped afterwards.
        if (waitpid(pid, &wstatus, WNOHANG) == pid) return statusOf(wstatus);
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void stop(pid_t pid)
{
    // kill takes 0 as the caller's whole process group and -1 as everything it may signal, so such
    // values must not get through.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rotbench-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor, which would
    // end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
