// ab: two builds of rotbench-cli timed in one run, in turns. Each runs as a worker
// ('PROGRAM bench --worker') kept alive for the whole run, and the two take their samples of a
// row next to each other, A B then B A, so that a slow spell of the machine falls on both alike.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/bench/system/affinity.h"
#include "cli/bench/export/html.h"
#include "cli/bench/record/json.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/run/bench_run.h"
#include "cli/bench/analysis/noise.h"
#include "cli/bench/export/report_formats.h"
#include "cli/bench/stats/stats.h"
#include "cli/bench/run/worker.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/signals.h"

namespace {

constexpr int kDefaultPairs = 20;
constexpr double kDefaultSampleSeconds = 0.1;
constexpr double kDefaultNoise = 1.0;   // percent
constexpr double kLevel = 0.05;

// What a worker may claim of a row: a step of a million pixels takes 10 ns at the very least (a
// copy takes tens of microseconds), and at most 10 s.
constexpr double kShortestStep = 1e-8, kLongestStep = 10;
// A sample's steps as the protocol bounds them: whole quarter turns, below 10^8.
constexpr long long kMostSteps = 99999990;
// The longest sample the claims may ask of the slower side, unless --min-sample-time asks more.
constexpr double kLongestSample = 60;
// The waits: a warm-up of an unknown row, and a sample beyond what the claims promise.
constexpr double kPrepareWait = 600, kLongestWait = 1800;

// The steps of a row's samples, from the two sides' claimed seconds a step: whole quarter turns
// (each holds the same share of plain and transposed reads as a whole turn, and a slow row's
// pair stays short, so that the two sides' samples lie close in time), as many as take
// minSample on the faster side, and no more than the slower side takes in the longest sample.
long long sampleSteps(double fast, double slow, double minSample)
{
    const double wanted = std::ceil(minSample / (90 * fast));
    const double room = std::floor(std::max(kLongestSample, minSample) / (90 * slow));
    return 90 * (long long)std::max(1.0, std::min({wanted, room, double(kMostSteps / 90)}));
}

// How long a sample expected to take that long is waited for: long enough for a machine much
// slower than at the warm-up, never more than half an hour.
double sampleWait(double expected)
{
    return std::min(kLongestWait, std::max(120.0, 20 * expected));
}

// "1e-12 s", "0.25 s".
std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::string abUsage()
{
    char defaults[512];
    std::snprintf(defaults, sizeof defaults,
                  "  --pairs N        pairs of samples per row, 1 to 10000 (default %d)\n"
                  "  --min-sample-time S  the shortest sample, in seconds (default %.2f): a sample is as\n"
                  "                   many quarter turns of 90 steps as take that long on the faster side\n"
                  "  --noise PCT      a row is called changed only when its whole interval lies beyond\n"
                  "                   PCT percent either way (default %.0f)\n",
                  kDefaultPairs, kDefaultSampleSeconds, kDefaultNoise);
    return std::string(
               "usage: rotbench-cli ab PROGRAM_A PROGRAM_B [--algo LIST] [--engine plain|tuned|both]\n"
               "                       [--threads LIST] [--image FILE.png] [--cpu N] [--pairs N]\n"
               "                       [--min-sample-time S] [--noise PCT] [--seed N]\n"
               "                       [--a-arg ARG]... [--b-arg ARG]... [--fail-on-slower PCT]\n"
               "                       [--format table|csv|json|markdown] [--output FILE]\n"
               "                       [--json FILE] [--csv FILE] [--markdown FILE] [--html FILE.html]\n"
               "\n"
               "Times two builds of rotbench-cli against each other in one run. Each program is started\n"
               "once, directly (never through a shell), as 'PROGRAM bench --worker --no-peers' with the\n"
               "row selection and its side's extra arguments, in a process group of its own, and kept\n"
               "alive until the end; its answers come on descriptor 3, and what it prints on standard\n"
               "output goes to standard error. Rows are\n"
               "matched by kind, algorithm, engine and thread count, as compare matches them; a row only\n"
               "one side has is listed and left out. Both workers run on the same CPUs.\n"
               "\n"
               "Each row is warmed up on both sides, then takes its pairs: in each pair both sides run the\n"
               "same steps at the same angles (quarter turns, each going on from where the last ended, from\n"
               "1 degree), one right after the other, A first in odd pairs and B first in even ones, so\n"
               "that a drift of the machine's speed falls on both sides alike; the rows\n"
               "take their turns in an order shuffled from the seed. Each pair gives the ratio of B's\n"
               "steps per second to A's. Per row: the Wilcoxon signed-rank test of the pairs' log ratios\n"
               "(exact up to 60 pairs without ties), the Hodges-Lehmann estimate of the ratio and its 95%\n"
               "interval, and the p values corrected for the number of rows by Holm's method. A row is\n"
               "\"faster\" or \"slower\" when its corrected p is below 0.05 and its interval lies beyond the\n"
               "noise floor; otherwise \"no clear change\" with the interval. Fewer than six pairs cannot\n"
               "reach p < 0.05. A summary line gives the geometric mean of the rows' ratios.\n"
               "\n"
               "  --algo LIST, --engine WHICH, --threads LIST, --image FILE\n"
               "                   the rows, as bench selects them (see 'rotbench-cli bench --help')\n"
               "  --cpu N          pin both workers to CPU N (rows of T threads on N and the T - 1 CPUs\n"
               "                   after it); without it the heading says where the scheduler let them run\n") +
           defaults +
           "  --seed N         the seed of the row order, 0 to 2147483647 (default: a new one each run)\n"
           "  --a-arg ARG, --b-arg ARG\n"
           "                   one more argument for side A's or side B's worker (repeatable), so\n"
           "                   '--b-arg --kernel --b-arg ./mine.so' times a kernel on side B only\n"
           "  --fail-on-slower PCT  exit status 1 when a row is called slower by more than PCT percent\n"
           "  --format FORMAT  table (the default), csv, json or markdown\n"
           "  --output FILE    the report goes to FILE instead of standard output\n"
           "  --json FILE, --csv FILE, --markdown FILE   the report in that format to FILE as well\n"
           "  --html FILE      the report as one self-contained page, its table sortable by a click\n"
           "\n"
           "A program that is not a rotbench worker, speaks another version of the worker protocol,\n"
           "cannot start, dies or breaks the protocol (a claim beyond its bounds: a step of 10 ns to\n"
           "10 s, a sample's rate within the time it took) is named in one line, exit status 1, and the\n"
           "pairs taken until then are reported, marked partial. Interrupted (Ctrl-C, SIGTERM, SIGHUP),\n"
           "ab ends both workers and reports the pairs taken, marked partial, exit status 130, 143 or\n"
           "129. Whatever the workers started ends with them. Exit status 2 for a command line to\n"
           "correct, also when two outputs name one file, more than one is -, or an output names an input\n"
           "(a program, the image, a kernel of --a-arg or --b-arg), however spelt. With an output to -,\n"
           "the table goes to standard error.\n";
}

namespace {

// What a worker lists: a row and its place in the worker's list.
struct WorkerRow {
    int index = 0;
    std::string kind, name, engine;
    int algo = -1, threads = 1;
    std::string key() const { return matchKey(kind, algo, name, engine, threads); }
};

// "9  boundary(int, pre, unroll), tuned, 1 thread".
std::string labelOf(const WorkerRow &r)
{
    return rowLabel(r.algo, r.name, r.engine, r.threads);
}

// A number that is the whole of text, in [low, high]; false otherwise.
bool numberIn(const std::string &text, double low, double high, double *out)
{
    const std::optional<double> v = decimalNumber(text, low, high);
    if (v) *out = *v;
    return v.has_value();
}

std::vector<std::string> fields(const std::string &line, char separator)
{
    std::vector<std::string> out(1);
    for (char c : line)
        if (c == separator) out.emplace_back();
        else out.back() += c;
    return out;
}

// This process's children, from /proc: after the workers are reaped, only what they left.
std::vector<pid_t> children()
{
    std::vector<pid_t> out;
    DIR *proc = opendir("/proc");
    if (!proc) return out;
    const pid_t self = getpid();
    while (const dirent *e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        FILE *f = std::fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "r");
        if (!f) continue;
        char text[1024];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        // pid (comm) state ppid ...: the command name may hold anything, so read after its last ')'.
        const char *close = std::strrchr(text, ')');
        char state = 0;
        int parent = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            out.push_back(pid_t(std::atoi(e->d_name)));
    }
    closedir(proc);
    return out;
}

// The worker protocols this build drives, as its refusals say: "2 to 3".
std::string spokenProtocols()
{
    return std::to_string(kOldestWorkerProtocol) + " to " + std::to_string(kWorkerProtocol);
}

// The version of a greeting of another protocol among whole lines of a worker's standard output
// ("rotbench-worker 1 0.1.0": protocol 1 answered there); empty for none.
std::string olderGreeting(const std::string &printed)
{
    for (size_t from = 0, end; (end = printed.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::vector<std::string> f = fields(printed.substr(from, end - from), ' ');
        if (f.size() == 3 && f[0] == "rotbench-worker" && !f[1].empty() &&
            f[1].find_first_not_of("0123456789") == std::string::npos && f[1].size() < 4 &&
            (std::stoi(f[1]) < kOldestWorkerProtocol || std::stoi(f[1]) > kWorkerProtocol))
            return f[1];
    }
    return "";
}

// Ends what is left of a worker's process group (what it started and left running): SIGTERM,
// then SIGKILL after a moment, reaping the members handed to this process as their parents end.
void endGroup(pid_t group)
{
    for (int sig : {SIGTERM, SIGKILL}) {
        if (kill(-group, 0) != 0) return;   // no member left
        kill(-group, sig);
        for (int k = 0; k < 50; k++) {
            while (waitpid(-group, nullptr, WNOHANG) > 0) {}
            if (kill(-group, 0) != 0) return;
            usleep(10000);
        }
    }
}

// ab is a subreaper: what the workers started and moved out of their groups comes to it when
// its parent ends, and is ended and reaped here after the workers, SIGTERM, then SIGKILL.
class Strays {
public:
    Strays() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Strays() { end(); }
    Strays(const Strays &) = delete;
    Strays &operator=(const Strays &) = delete;

    static void end()
    {
        for (int round = 0; round < 100; round++) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {}
            const std::vector<pid_t> left = children();
            if (left.empty()) return;
            for (pid_t p : left) kill(p, round < 50 ? SIGTERM : SIGKILL);
            usleep(10000);
        }
    }
};

class Worker {
public:
    Worker(std::string side, std::string program) : side_(std::move(side)), program_(std::move(program)) {}
    ~Worker() { stop(); }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // "A (./build/rotbench-cli)".
    std::string name() const { return side_ + " (" + visible(program_) + ")"; }
    const std::string &program() const { return program_; }

    // Runs the program with these arguments (argv[0] included) in a process group of its own:
    // the requests on its standard input, the answers on descriptor 3 (named to it in
    // kWorkerFdVariable), its standard output read here and passed to standard error, SIGINT and
    // SIGHUP from the terminal ignored (ab ends it), SIGPIPE as the program expects it.
    bool start(const std::vector<std::string> &args, std::string *error)
    {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // The environment is made before the fork: the child only moves descriptors and runs it.
        std::vector<std::string> environment = {std::string(kWorkerFdVariable) + "=" + std::to_string(kAnswerFd)};
        for (char **e = environ; *e; e++)
            if (std::strncmp(*e, kWorkerFdVariable, sizeof kWorkerFdVariable - 1) ||
                (*e)[sizeof kWorkerFdVariable - 1] != '=')
                environment.push_back(*e);
        std::vector<char *> envp;
        for (const std::string &e : environment) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        int in[2], answers[2], loose[2], failed[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(answers, O_CLOEXEC) || pipe2(loose, O_CLOEXEC) || pipe2(failed, O_CLOEXEC))
            return *error = name() + ": cannot make its pipes: " + std::strerror(errno), false;
        pid_ = fork();
        if (pid_ < 0) return *error = name() + ": cannot start: " + std::strerror(errno), false;
        if (pid_ == 0) {
            setpgid(0, 0);
            // Above every target first, so that no move overwrites a descriptor still to be moved.
            const int from[3] = {in[0], loose[1], answers[1]}, to[3] = {STDIN_FILENO, STDOUT_FILENO, kAnswerFd};
            int high[3];
            for (int k = 0; k < 3; k++) high[k] = fcntl(from[k], F_DUPFD_CLOEXEC, 10);
            for (int k = 0; k < 3; k++) dup2(high[k], to[k]);
            signal(SIGINT, SIG_IGN);
            signal(SIGHUP, SIG_IGN);
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            const int why = errno;
            (void)!write(failed[1], &why, sizeof why);
            _exit(127);
        }
        setpgid(pid_, pid_);   // as the child does: whichever runs first
        group_ = pid_;
        close(in[0]);
        close(answers[1]);
        close(loose[1]);
        close(failed[1]);
        to_ = in[1], from_ = answers[0], loose_ = loose[0];
        int why = 0;
        ssize_t got;
        while ((got = read(failed[0], &why, sizeof why)) < 0 && errno == EINTR) {}
        close(failed[0]);
        if (got == ssize_t(sizeof why)) {
            waitpid(pid_, nullptr, 0);
            pid_ = group_ = -1;
            return *error = name() + ": cannot run it: " + std::strerror(why), false;
        }
        return true;
    }

    // Sends one request line and reads the answer line, within seconds; false with why.
    bool ask(const std::string &request, double seconds, std::string *answer, std::string *error)
    {
        // A program that ended before reading the request may still have answered: its output is
        // read either way.
        const std::string line = request + "\n";
        size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = write(to_, line.data() + sent, line.size() - sent);
            if (n < 0 && errno == EINTR && !stopSignal) continue;
            if (n <= 0) break;
            sent += size_t(n);
        }
        return readLine(request, seconds, answer, error);
    }

    // One line of its answers within seconds; false with why (it ended, went silent, answered on
    // standard output as protocol 1 did, or the run was interrupted). Its standard output is
    // passed on meanwhile: held until it has greeted, then as it comes.
    bool readLine(const std::string &request, double seconds, std::string *line, std::string *error)
    {
        const double deadline = now() + seconds;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                *line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            if (buffer_.size() > 65536) return *error = name() + " is not a rotbench worker: it wrote a line of over 64 KiB", false;
            if (!greeted_) {
                const std::string other = olderGreeting(held_);
                if (!other.empty()) {
                    held_.clear();   // the greeting, said in ab's own line
                    return *error = name() + " speaks worker protocol " + other + "; this build speaks " +
                                    spokenProtocols(),
                           false;
                }
            }
            const double left = deadline - now();
            if (left <= 0)
                return *error = name() + " did not answer '" + request + "' within " + fixed(seconds, 0) + " s", false;
            pollfd p[2] = {{from_, POLLIN, 0}, {loose_, POLLIN, 0}};
            const int ready = poll(p, loose_ >= 0 ? 2 : 1, int(std::min(left, 1.0) * 1000) + 1);
            if (stopSignal) return *error = "interrupted", false;
            if (ready < 0 && errno != EINTR) return *error = name() + ": " + std::strerror(errno), false;
            if (ready <= 0) continue;
            char chunk[4096];
            if (loose_ >= 0 && p[1].revents) {
                const ssize_t n = read(loose_, chunk, sizeof chunk);
                if (n > 0) pass(chunk, size_t(n));
                else if (n == 0 || errno != EINTR) close(loose_), loose_ = -1;
            }
            if (!p[0].revents) continue;
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return *error = name() + " " + ending(), false;
            buffer_.append(chunk, size_t(n));
        }
    }

    // The greeting is over: what it printed until then goes on to standard error.
    void greeted()
    {
        greeted_ = true;
        pass("", 0);
    }

    // What it printed on standard output before a greeting that failed, its first line shown
    // (and no longer passed on); empty for nothing.
    std::string printed()
    {
        char chunk[4096];
        ssize_t n;
        pollfd p = {loose_, POLLIN, 0};
        while (loose_ >= 0 && poll(&p, 1, 0) > 0 && (n = read(loose_, chunk, sizeof chunk)) > 0 && held_.size() < 4096)
            held_.append(chunk, size_t(n));
        const std::string first = held_.substr(0, std::min(held_.find('\n'), size_t(80)));
        held_.clear();
        return visible(first);
    }

    // How it ended, once its answers closed: waited for a moment, then ended.
    std::string ending()
    {
        int status = 0;
        for (int k = 0; k < 200 && pid_ > 0; k++) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (WIFSIGNALED(status))
                    return "died (killed by signal " + std::to_string(WTERMSIG(status)) + ", " +
                           visible(strsignal(WTERMSIG(status))) + ")";
                return "ended with status " + std::to_string(WEXITSTATUS(status));
            }
            usleep(10000);
        }
        return "closed its answers";
    }

    // Ends it and its process group: the end of its input first (it ends by itself between
    // samples), then SIGTERM, then SIGKILL, each after a moment; then the group's other members
    // the same way, reaped here when their parent is gone.
    void stop()
    {
        for (int *fd : {&to_, &from_, &loose_})
            if (*fd >= 0) close(*fd), *fd = -1;
        for (int sig : {0, SIGTERM, SIGKILL}) {
            if (pid_ <= 0) break;
            if (sig) kill(-group_, sig);
            for (int k = 0; k < 100 && pid_ > 0; k++) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
                else usleep(10000);
            }
        }
        if (group_ > 0) endGroup(group_);
        group_ = -1;
    }

private:
    static constexpr int kAnswerFd = 3;

    // Standard output goes on to standard error, held back while the greeting lasts (whatever
    // it holds is said before ab's line, unless it was a protocol 1 greeting).
    void pass(const char *data, size_t size)
    {
        held_.append(data, size);
        if (!greeted_ && held_.size() < 65536) return;
        for (size_t done = 0; done < held_.size();) {
            const ssize_t n = write(STDERR_FILENO, held_.data() + done, held_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        held_.clear();
    }

    std::string side_, program_;
    pid_t pid_ = -1, group_ = -1;
    int to_ = -1, from_ = -1, loose_ = -1;
    std::string buffer_, held_;
    bool greeted_ = false;
};

// What a worker says of its build; known is false for a worker from before "build", which cannot say.
struct WorkerBuild {
    int protocol = 0;
    bool known = false;
    std::string compiler, buildType, flags;
};

// "GNU 12.2.0, Release: -O3 -DNDEBUG", as bench's heading gives its own build.
std::string buildLine(const WorkerBuild &b)
{
    return b.known ? b.compiler + ", " + b.buildType + ": " + b.flags
                   : "not reported (a worker of protocol " + std::to_string(b.protocol) + ")";
}

// The handshake: "rotbench-worker PROTOCOL VERSION", the build, the row list and the rows the
// worker left out (a kernel that failed its check), each with why. False with one line.
bool greet(Worker &w, std::string *version, WorkerBuild *build, std::vector<WorkerRow> *rows,
           std::vector<std::string> *leftOut, std::string *error)
{
    std::string answer;
    // Start-up includes reading the image and checking kernels at every degree: generous.
    if (!w.ask("hello", 300, &answer, error)) {
        const std::string printed = w.printed();
        // Status 2 is a command line refused: a worker's own line about it is on standard error.
        if (error->find(" ended with status 2") != std::string::npos)
            *error = w.name() + " refused its arguments (status 2) before answering";
        else if (*error != "interrupted" && error->find(" ended with status ") != std::string::npos)
            *error = w.name() + " is not a rotbench worker: it " + error->substr(w.name().size() + 1) +
                     " before answering" + (printed.empty() ? "" : ", having printed '" + printed + "'");
        return false;
    }
    // A worker whose start-up failed (an image or kernel it cannot use) says so before it ends.
    if (answer == kWorkerStartFailed) return *error = w.name() + " could not start; its own line above says why", false;
    const std::vector<std::string> hello = fields(answer, ' ');
    if (hello.size() != 3 || hello[0] != "rotbench-worker")
        return *error = w.name() + " is not a rotbench worker: it answered '" + visible(answer.substr(0, 80)) + "'",
               false;
    double protocol = 0;
    if (!numberIn(hello[1], kOldestWorkerProtocol, kWorkerProtocol, &protocol) || protocol != std::floor(protocol))
        return *error = w.name() + " speaks worker protocol " + visible(hello[1]) + "; this build speaks " +
                        spokenProtocols(),
               false;
    *version = visible(hello[2]);
    w.greeted();
    build->protocol = int(protocol);
    if (protocol >= 3) {
        if (!w.ask("build", 60, &answer, error)) return false;
        const std::vector<std::string> f = fields(answer, '\t');
        if (f.size() != 4 || f[0] != "build")
            return *error = w.name() + " answered 'build' with '" + visible(answer.substr(0, 80)) + "'", false;
        *build = {int(protocol), true, visible(f[1]), visible(f[2]), visible(f[3])};
    }
    // The whole list within one minute, however many rows it claims.
    const double listed = now() + 60;
    if (!w.ask("rows", 60, &answer, error)) return false;
    double count = 0;
    if (answer.rfind("rows ", 0) || !numberIn(answer.substr(5), 0, 100000, &count) || count != std::floor(count))
        return *error = w.name() + " answered 'rows' with '" + visible(answer.substr(0, 80)) + "'", false;
    for (int k = 0; k < int(count); k++) {
        std::string line;
        if (!w.readLine("rows", std::max(0.0, listed - now()), &line, error)) return false;
        const std::vector<std::string> f = fields(line, '\t');
        double index = 0, algo = 0, threads = 0;
        if (f.size() != 7 || f[0] != "row" || !numberIn(f[1], 0, count - 1, &index) || index != k ||
            !numberIn(f[3], -1, 1000, &algo) || !numberIn(f[4], 1, 1024, &threads))
            return *error = w.name() + " listed a row as '" + visible(line.substr(0, 80)) + "'", false;
        rows->push_back({k, visible(f[2]), visible(f[6]), f[5] == "-" ? "" : visible(f[5]), int(algo), int(threads)});
    }
    if (protocol < 4) return true;   // from before "left": it cannot say
    if (!w.ask("left", 60, &answer, error)) return false;
    if (answer.rfind("left ", 0) || !numberIn(answer.substr(5), 0, 100000, &count) || count != std::floor(count))
        return *error = w.name() + " answered 'left' with '" + visible(answer.substr(0, 80)) + "'", false;
    for (int k = 0; k < int(count); k++) {
        std::string line;
        if (!w.readLine("left", 60, &line, error)) return false;
        if (line.rfind("left\t", 0))
            return *error = w.name() + " listed a row left out as '" + visible(line.substr(0, 80)) + "'", false;
        leftOut->push_back(visible(line.substr(5)));
    }
    return true;
}

// A row both sides have, and what its pairs measured.
struct Pairing {
    WorkerRow a, b;        // the same row in each worker's list
    long long steps = 0;   // per sample, whole quarter turns
    std::vector<double> rateA, rateB, stealA, stealB;
    // From the pairs:
    double ratio = 1, low = 1, high = 1, p = 1, pHolm = 1;
    bool bounded = false;
    std::string verdict = "no pairs";
};

struct Setup {
    std::string programA, programB, versionA, versionB, placement;
    WorkerBuild buildA, buildB;
    int pairsAsked = kDefaultPairs;
    double minSample = kDefaultSampleSeconds, noise = kDefaultNoise;
    unsigned seed = 0;
    double loadStart[3] = {0, 0, 0}, loadEnd[3] = {0, 0, 0};
    std::string stoppedBy;   // why the run is partial, empty when whole
    std::vector<std::string> leftOutA, leftOutB;   // rows each worker left out, and why
};

// B's speed over A's as "1.12x".
std::string times(double v)
{
    return fixed(v, 2) + "x";
}

void judge(std::vector<Pairing> &rows, double noise)
{
    std::vector<std::vector<double>> ratios;
    for (const Pairing &r : rows) {
        std::vector<double> &b = ratios.emplace_back();
        for (size_t k = 0; k < r.rateA.size(); k++) b.push_back(r.rateB[k] / r.rateA[k]);
    }
    const std::vector<PairedJudgement> judged = judgePairs(ratios, noise / 100, kLevel);
    for (size_t k = 0; k < rows.size(); k++) {
        Pairing &r = rows[k];
        const PairedJudgement &j = judged[k];
        r.ratio = j.ratio, r.low = j.low, r.high = j.high, r.p = j.p, r.pHolm = j.pHolm, r.bounded = j.bounded;
        if (j.verdict != PairedVerdict::NoPairs)
            r.verdict = j.verdict == PairedVerdict::Faster ? "faster"
                        : j.verdict == PairedVerdict::Slower ? "slower"
                                                             : "no clear change";
    }
}

// "9  boundary(int, pre, unroll), tuned, 1 thread: B is 1.12x faster than A (1.09x to 1.15x, 95%, 30 pairs)".
std::string verdictLine(const Pairing &r)
{
    const std::string label = labelOf(r.a) + ": ";
    const std::string pairs = std::to_string(r.rateA.size()) + (r.rateA.size() == 1 ? " pair" : " pairs");
    if (r.rateA.empty()) return label + "no pairs taken";
    if (r.verdict == "faster")
        return label + "B is " + times(r.ratio) + " faster than A (" + times(r.low) + " to " + times(r.high) +
               ", 95%, " + pairs + ")";
    if (r.verdict == "slower")
        return label + "B is " + times(1 / r.ratio) + " slower than A (" + times(1 / r.high) + " to " +
               times(1 / r.low) + ", 95%, " + pairs + ")";
    return label + "no clear change (" + times(r.low) + " to " + times(r.high) + ")";
}

std::vector<std::string> cellsOf(const Pairing &r)
{
    const bool any = !r.rateA.empty();
    return {r.a.kind, r.a.algo >= 0 ? std::to_string(r.a.algo) : "", r.a.name, r.a.engine,
            std::to_string(r.a.threads), std::to_string(r.rateA.size()), any ? fixed(median(r.rateA), 1) : "",
            any ? fixed(median(r.rateB), 1) : "", any ? fixed(r.ratio, 4) : "", any ? fixed(r.low, 4) : "",
            any ? fixed(r.high, 4) : "", any ? fixed(r.p, 4) : "", any ? fixed(r.pHolm, 4) : "", r.verdict};
}

const std::vector<std::string> kCsvHeader = {"kind", "algo", "name", "engine", "threads", "pairs", "a_median",
                                             "b_median", "ratio", "low", "high", "p", "p_holm", "verdict"};
const std::vector<std::string> kTextHeader = {"kind", "algo", "name", "engine", "threads", "pairs", "A steps/s",
                                              "B steps/s", "B/A", "low", "high", "p", "p (Holm)", "verdict"};
const std::vector<bool> kLeft = {true, false, true, true, false, false, false,
                                 false, false, false, false, false, false, true};

struct Findings {
    std::vector<std::string> heading, lines, notes, warnings;
    double geometric = 0;
    int rowsWithPairs = 0;
};

Findings findingsOf(const Setup &s, const std::vector<Pairing> &rows, const std::vector<std::string> &onlyA,
                    const std::vector<std::string> &onlyB)
{
    Findings f;
    const auto load = [](const double *l) { return fixed(l[0], 2); };
    f.heading = {"A: " + visible(s.programA) + " (rotbench-cli " + s.versionA + ")",
                 "A build: " + buildLine(s.buildA),
                 "B: " + visible(s.programB) + " (rotbench-cli " + s.versionB + ")",
                 "B build: " + buildLine(s.buildB),
                 "placement: " + s.placement,
                 "plan: " + std::to_string(s.pairsAsked) + " pairs a row, A B then B A in turn, samples of at least " +
                     fixed(s.minSample, 2) + " s, rows shuffled each pair (seed " + std::to_string(s.seed) + ")",
                 "noise floor: " + fixed(s.noise, 1) + "%; 95% intervals, p corrected by Holm's method over " +
                     std::to_string(rows.size()) + " rows",
                 "load average: " + load(s.loadStart) + " at the start, " + load(s.loadEnd) + " at the end"};
    if (!s.stoppedBy.empty()) f.heading.push_back("partial: " + s.stoppedBy);
    std::vector<double> ratios;
    size_t fewest = SIZE_MAX;
    for (const Pairing &r : rows) {
        f.lines.push_back(verdictLine(r));
        if (!r.rateA.empty()) ratios.push_back(r.ratio);
        fewest = std::min(fewest, r.rateA.size());
        double most = 0;
        for (const std::vector<double> *steal : {&r.stealA, &r.stealB})
            for (double v : *steal) most = std::max(most, v);
        if (most > kHighSteal)
            f.warnings.push_back(labelOf(r.a) + ": samples lost up to " + fixed(most * 100, 0) +
                                 "% of their CPUs' time to steal (the hypervisor ran other machines on them)");
    }
    f.rowsWithPairs = int(ratios.size());
    f.geometric = geometricMean(ratios);
    if (fewest != SIZE_MAX && fewest > 0) {
        // The exact test's most extreme outcome: every pair on one side, 2 / 2^n.
        const std::string reach = unreachableLine(std::to_string(fewest) + (fewest == 1 ? " pair" : " pairs"),
                                                  std::min(1.0, std::ldexp(2.0, -int(std::min<size_t>(fewest, 1000)))),
                                                  rows.size(), kLevel);
        if (!reach.empty()) f.notes.push_back(reach);
    }
    for (const std::string &o : s.leftOutA) f.notes.push_back("left out by A: " + o);
    for (const std::string &o : s.leftOutB) f.notes.push_back("left out by B: " + o);
    for (const std::string &o : onlyA) f.notes.push_back("only in A, left out: " + o);
    for (const std::string &o : onlyB) f.notes.push_back("only in B, left out: " + o);
    return f;
}

std::string summaryLine(const Findings &f)
{
    if (f.rowsWithPairs == 0) return "summary: no pairs taken";
    const double g = f.geometric;
    return "summary: over " + std::to_string(f.rowsWithPairs) + " rows, B is " +
           (g >= 1 ? times(g) + " faster" : times(1 / g) + " slower") + " than A (geometric mean of the ratios)";
}

std::string formatAb(const Setup &s, const std::vector<Pairing> &rows, const std::vector<std::string> &onlyA,
                     const std::vector<std::string> &onlyB, Format format)
{
    const Findings f = findingsOf(s, rows, onlyA, onlyB);
    std::vector<std::vector<std::string>> table;
    for (const Pairing &r : rows) table.push_back(cellsOf(r));
    // Markdown's lines are bullets, their text escaped.
    const auto lines = [](const std::vector<std::string> &list, const std::string &prefix) {
        std::string out;
        for (const std::string &l : list) out += prefix + (prefix.empty() ? l : markdownText(l)) + "\n";
        return out;
    };
    std::vector<std::string> warned;
    for (const std::string &w : f.warnings) warned.push_back("warning: " + w);
    switch (format) {
    case Format::Table:
        table.insert(table.begin(), kTextHeader);
        return "rotbench-cli ab\n" + lines(f.heading, "") + "\n" + lines(f.lines, "") + "\n" + summaryLine(f) + "\n" +
               lines(f.notes, "") + lines(warned, "") + "\n" + alignedTable(table, kLeft);
    case Format::Markdown:
        table.insert(table.begin(), kTextHeader);
        return "**rotbench-cli ab**\n\n" + lines(f.heading, "- ") + "\n" + lines(f.lines, "- ") + "\n" +
               markdownText(summaryLine(f)) + "\n\n" + lines(f.notes, "- ") + lines(warned, "- ") + "\n" +
               markdownTable(table, kLeft);
    case Format::Csv: {
        std::string out = csvLine(kCsvHeader);
        for (const auto &c : table) out += csvLine(c);
        return out;
    }
    case Format::Json: break;
    }
    const auto numbers = [](const std::vector<double> &v, int decimals) {
        std::string out;
        for (double x : v) out += (out.empty() ? "" : ", ") + jsonNumber(x, decimals);
        return "[" + out + "]";
    };
    const auto strings = [](const std::vector<std::string> &v) {
        std::string out;
        for (const std::string &x : v) out += (out.empty() ? "" : ", ") + jsonString(x);
        return "[" + out + "]";
    };
    const auto build = [](const WorkerBuild &b) {
        return b.known ? "{\"compiler\": " + jsonString(b.compiler) + ", \"build_type\": " + jsonString(b.buildType) +
                             ", \"flags\": " + jsonString(b.flags) + "}"
                       : std::string("null");
    };
    std::string out = "{\n  \"tool\": {\"name\": \"rotbench-cli ab\", \"version\": " + jsonString(ROTBENCH_VERSION) +
                      "},\n  \"a\": {\"program\": " + jsonString(s.programA) + ", \"version\": " +
                      jsonString(s.versionA) + ", \"build\": " + build(s.buildA) + "},\n  \"b\": {\"program\": " +
                      jsonString(s.programB) + ", \"version\": " + jsonString(s.versionB) + ", \"build\": " +
                      build(s.buildB) + "},\n  \"placement\": " + jsonString(s.placement) +
                      ",\n  \"pairs_asked\": " + std::to_string(s.pairsAsked) + ", \"min_sample_s\": " +
                      jsonNumber(s.minSample, 3) + ", \"seed\": " + std::to_string(s.seed) + ", \"noise_pct\": " +
                      jsonNumber(s.noise, 2) + ",\n  \"load_average\": {\"start\": " + jsonNumber(s.loadStart[0], 2) +
                      ", \"end\": " + jsonNumber(s.loadEnd[0], 2) + "},\n  \"partial\": " +
                      (s.stoppedBy.empty() ? "false" : "true") + ", \"stopped_by\": " +
                      (s.stoppedBy.empty() ? "null" : jsonString(s.stoppedBy)) + ",\n  \"rows\": [";
    for (size_t k = 0; k < rows.size(); k++) {
        const Pairing &r = rows[k];
        const std::vector<std::string> c = table[k];
        out += std::string(k ? "," : "") + "\n    {\"kind\": " + jsonString(c[0]) + ", \"algo\": " + jsonNumber(c[1]) +
               ", \"name\": " + jsonString(c[2]) + ", \"engine\": " + (c[3].empty() ? "null" : jsonString(c[3])) +
               ", \"threads\": " + c[4] + ", \"steps\": " + std::to_string(r.steps) + ", \"pairs\": " + c[5] +
               ", \"ratio\": " + jsonNumber(c[8]) + ", \"low\": " + jsonNumber(c[9]) + ", \"high\": " + jsonNumber(c[10]) +
               ", \"p\": " + jsonNumber(c[11]) + ", \"p_holm\": " + jsonNumber(c[12]) + ", \"verdict\": " + jsonString(c[13]) +
               ", \"line\": " + jsonString(verdictLine(r)) + ",\n     \"a\": " + numbers(r.rateA, 2) +
               ", \"b\": " + numbers(r.rateB, 2) + ", \"steal_a\": " + numbers(r.stealA, 3) +
               ", \"steal_b\": " + numbers(r.stealB, 3) + "}";
    }
    out += rows.empty() ? "]," : "\n  ],";
    out += "\n  \"left_out\": {\"a\": " + strings(s.leftOutA) + ", \"b\": " + strings(s.leftOutB) + "}," +
           "\n  \"only_in_a\": " + strings(onlyA) + ", \"only_in_b\": " + strings(onlyB) +
           ",\n  \"geometric_mean\": " + (f.rowsWithPairs ? jsonNumber(f.geometric, 4) : "null") +
           ", \"summary\": " + jsonString(summaryLine(f)) + ",\n  \"notes\": " + strings(f.notes) +
           ",\n  \"warnings\": " + strings(f.warnings) + "\n}\n";
    return out;
}

// The report as one page: the heading, the verdicts and the summary, the table, notes, warnings.
std::string abPage(const Setup &s, const std::vector<Pairing> &rows, const std::vector<std::string> &onlyA,
                   const std::vector<std::string> &onlyB)
{
    const Findings f = findingsOf(s, rows, onlyA, onlyB);
    HtmlPage page("rotbench-cli ab");
    page.list("Run", f.heading);
    page.list("Verdicts", f.lines);
    page.paragraph(summaryLine(f));
    HtmlPage::Table table;
    table.header = kTextHeader;
    for (const Pairing &r : rows) table.rows.push_back(cellsOf(r));
    for (bool left : kLeft) table.numeric.push_back(!left);
    page.table("Rows (click a column to sort)", table);
    page.list("Notes", f.notes);
    page.list("Warnings", f.warnings, "warnings");
    return page.str();
}

// One sample of a row on one side: its rate and steal, or false with why. The claimed rate must
// fit the time the sample took by ab's own clock: the worker timed a part of it.
bool sampleOn(Worker &w, const WorkerRow &row, long long steps, double expected, double *rate, double *steal,
              std::string *error)
{
    std::string answer;
    const std::string request = "sample " + std::to_string(row.index) + " " + std::to_string(steps);
    const double start = now();
    if (!w.ask(request, sampleWait(expected), &answer, error)) return false;
    const double took = now() - start;
    const std::vector<std::string> f = fields(answer, ' ');
    double index = 0, share = 0;
    if (f.size() != 5 || f[0] != "sample" || !numberIn(f[1], row.index, row.index, &index) ||
        !numberIn(f[2], 1e-9, 1e12, rate) || !numberIn(f[3], 0, 1e6, &share) || !numberIn(f[4], 0, 1, steal))
        return *error = w.name() + " answered '" + request + "' with '" + visible(answer.substr(0, 80)) + "'", false;
    const double claimed = double(steps) / *rate;
    if (claimed > took * 1.01 + 0.005 || claimed < double(steps) * kShortestStep)
        return *error = w.name() + " broke the protocol: it answered '" + request + "' with '" +
                        visible(answer.substr(0, 80)) + "', " + fixed(claimed, 6) + " s of steps, in a sample that took " +
                        fixed(took, 6) + " s (a step takes at least " + seconds(kShortestStep) + ")",
               false;
    return true;
}

// Row I warmed up on one side: the seconds its step took, or false with why.
bool prepareOn(Worker &w, const WorkerRow &row, double *stepSeconds, std::string *error)
{
    std::string answer;
    const std::string request = "prepare " + std::to_string(row.index);
    if (!w.ask(request, kPrepareWait, &answer, error)) return false;
    const std::vector<std::string> f = fields(answer, ' ');
    double index = 0;
    if (f.size() != 3 || f[0] != "prepared" || !numberIn(f[1], row.index, row.index, &index) ||
        !numberIn(f[2], 0, HUGE_VAL, stepSeconds))
        return *error = w.name() + " answered '" + request + "' with '" + visible(answer.substr(0, 80)) + "'", false;
    if (*stepSeconds < kShortestStep || *stepSeconds > kLongestStep)
        return *error = w.name() + " broke the protocol: it answered '" + request + "' with '" +
                        visible(answer.substr(0, 80)) + "', a step of " + seconds(*stepSeconds) + " (a step takes from " +
                        seconds(kShortestStep) + " to " + seconds(kLongestStep) + ")",
               false;
    return true;
}

struct Output {
    std::string path;
    Format format;
    bool page = false;   // --html: the page, not a text format
};

// What the workers read: the two programs, the image and the kernels, whether given to both
// sides or in one side's arguments.
std::vector<InputFile> abInputs(const std::vector<std::string> &programs, const std::vector<std::string> &forwarded,
                                const std::vector<std::string> &argsA, const std::vector<std::string> &argsB)
{
    std::vector<InputFile> inputs = {{"PROGRAM_A", programs[0]}, {"PROGRAM_B", programs[1]}};
    for (const std::vector<std::string> *args : {&forwarded, &argsA, &argsB})
        for (size_t k = 0; k < args->size(); k++)
            for (const char *option : {"--image", "--kernel"}) {
                const std::string &arg = (*args)[k], name = option;
                if (arg == name && k + 1 < args->size()) inputs.push_back({name, (*args)[k + 1]});
                else if (arg.rfind(name + "=", 0) == 0) inputs.push_back({name, arg.substr(name.size() + 1)});
            }
    return inputs;
}

}  // namespace

int abCommand(int argc, char **argv)
{
    const std::vector<int> allowed = allowedCpus();
    std::vector<std::string> programs, forwarded, argsA, argsB;
    std::optional<int> cpu;
    std::optional<unsigned> seed;
    std::optional<double> failOnSlower;
    Setup setup;
    Format format = Format::Table;
    std::string output;
    std::vector<Output> files;
    int maxThreads = 1;
    ArgWalker args(argc, argv);
    while (args.next()) {
        const std::string &n = args.name();
        // The row selection is read as bench reads it, so that a wrong one is refused here, then
        // given to the workers as it was written.
        if (n == "--algo" || n == "--engine" || n == "--image" || n == "--threads") {
            const std::string v = args.value();
            if (n == "--algo") parseAlgoList(v);
            if (n == "--engine") parseEngines(v, true);
            if (n == "--threads") maxThreads = parseThreadList(v).back();
            forwarded.insert(forwarded.end(), {n, v});
        } else if (n == "--cpu") {
            const int c = parseWhole(n, args.value(), 0, 4095);
            if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                throw UsageError("CPU " + std::to_string(c) + " is not one this process may run on (" +
                                 cpuList(allowed) + ")");
            cpu = c;
        } else if (n == "--pairs") setup.pairsAsked = parseWhole(n, args.value(), 1, 10000);
        else if (n == "--min-sample-time") setup.minSample = parseNumber(n, args.value(), 0, 3600, "seconds from 0 to 3600");
        else if (n == "--noise") setup.noise = parseNumber(n, args.value(), 0, 100, "a percentage from 0 to 100");
        else if (n == "--seed") seed = unsigned(parseWhole(n, args.value(), 0, 2147483647));
        else if (n == "--a-arg") argsA.push_back(args.value());
        else if (n == "--b-arg") argsB.push_back(args.value());
        else if (n == "--fail-on-slower") failOnSlower = parseNumber(n, args.value(), 0, 1e6, "a percentage of 0 or more");
        else if (n == "--format") format = parseFormat(args.value());
        else if (n == "--output") output = args.value();
        else if (n == "--json") files.push_back({args.value(), Format::Json});
        else if (n == "--csv") files.push_back({args.value(), Format::Csv});
        else if (n == "--markdown") files.push_back({args.value(), Format::Markdown});
        else if (n == "--html") files.push_back({args.value(), Format::Table, true});
        else if (n.rfind("-", 0) == 0 && n != "-") args.unknown();
        else programs.push_back(n);
    }
    if (programs.size() != 2)
        throw UsageError("ab takes two programs, PROGRAM_A and PROGRAM_B; " + std::to_string(programs.size()) + " given");
    if (cpu) forwarded.insert(forwarded.end(), {"--cpu", std::to_string(*cpu)});
    if (!output.empty()) files.insert(files.begin(), {output, format});
    std::vector<std::string> paths;
    for (const Output &o : files) paths.push_back(o.path);
    checkOutputs(paths, abInputs(programs, forwarded, argsA, argsB));
    if (const std::string unwritable = firstUnwritable(paths); !unwritable.empty()) {
        std::fprintf(stderr, "rotbench-cli ab: %s\n", unwritable.c_str());
        return 1;
    }
    std::string error;

    setup.programA = programs[0], setup.programB = programs[1];
    setup.seed = seed ? *seed : std::random_device()() & 0x7fffffff;
    if (cpu) {
        setup.placement = "both workers pinned: one-thread rows on CPU " + std::to_string(*cpu);
        if (maxThreads > 1)
            setup.placement += ", rows of T threads on CPU " + std::to_string(*cpu) + " and the T - 1 after it (" +
                               cpuList(cpusFrom(*cpu, maxThreads, allowed)) + ")";
    } else {
        setup.placement = "not pinned: the scheduler placed both workers' threads on CPUs " + cpuList(allowed);
    }

    // A stop signal ends the run between answers (a wait for one returns at once); a worker that
    // is gone is an answer, not a signal that ends ab.
    watchStops(true);
    signal(SIGPIPE, SIG_IGN);
    readLoadAverage(setup.loadStart);

    const Strays strays;   // before the workers: ended after them
    Worker a("A", programs[0]), b("B", programs[1]);
    std::vector<WorkerRow> rowsA, rowsB;
    bool failed = false;
    const auto begin = [&](Worker &w, const std::vector<std::string> &extra, std::string *version,
                           WorkerBuild *build, std::vector<WorkerRow> *rows, std::vector<std::string> *leftOut) {
        std::vector<std::string> argvOf = {w.program(), "bench", "--worker", "--no-peers"};
        argvOf.insert(argvOf.end(), forwarded.begin(), forwarded.end());
        argvOf.insert(argvOf.end(), extra.begin(), extra.end());
        return w.start(argvOf, &error) && greet(w, version, build, rows, leftOut, &error);
    };
    if (!begin(a, argsA, &setup.versionA, &setup.buildA, &rowsA, &setup.leftOutA) ||
        !begin(b, argsB, &setup.versionB, &setup.buildB, &rowsB, &setup.leftOutB)) {
        if (stopSignal) {
            std::fputs("rotbench-cli ab: interrupted before the first pair; nothing to report\n", stderr);
            return 128 + stopSignal;
        }
        std::fprintf(stderr, "rotbench-cli ab: %s\n", error.c_str());
        return 1;
    }

    // Matched as compare matches rows; one-sided rows are listed and left out.
    std::unordered_map<std::string, size_t> inB;
    for (size_t k = 0; k < rowsB.size(); k++) inB.emplace(rowsB[k].key(), k);
    std::vector<Pairing> rows;
    std::vector<std::string> onlyA, onlyB;
    std::vector<bool> matchedB(rowsB.size(), false);
    for (const WorkerRow &r : rowsA) {
        const auto found = inB.find(r.key());
        if (found == inB.end()) {
            onlyA.push_back(labelOf(r));
            continue;
        }
        matchedB[found->second] = true;
        Pairing p;
        p.a = r, p.b = rowsB[found->second];
        rows.push_back(p);
    }
    for (size_t k = 0; k < rowsB.size(); k++)
        if (!matchedB[k]) onlyB.push_back(labelOf(rowsB[k]));

    Progress progress;
    std::vector<double> expected(rows.size(), 0);
    bool stopped = false;
    for (size_t k = 0; k < rows.size() && !stopped; k++) {
        progress.show("warm-up, row " + std::to_string(k + 1) + " of " + std::to_string(rows.size()) + ": " +
                      labelOf(rows[k].a));
        double stepA = 0, stepB = 0;
        stopped = !prepareOn(a, rows[k].a, &stepA, &error) || !prepareOn(b, rows[k].b, &stepB, &error);
        if (stopped) break;
        rows[k].steps = sampleSteps(std::min(stepA, stepB), std::max(stepA, stepB), setup.minSample);
        expected[k] = std::max(stepA, stepB) * double(rows[k].steps);
    }
    std::mt19937 shuffle(setup.seed);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    int pairsDone = 0;
    for (int pair = 0; pair < setup.pairsAsked && !stopped; pair++) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t j = 0; j < order.size() && !stopped; j++) {
            Pairing &r = rows[order[j]];
            progress.show("pair " + std::to_string(pair + 1) + " of " + std::to_string(setup.pairsAsked) + ", row " +
                          std::to_string(j + 1) + " of " + std::to_string(order.size()) + ": " + labelOf(r.a));
            double rate[2], steal[2];
            const bool aFirst = pair % 2 == 0;   // A B, then B A
            Worker &first = aFirst ? a : b, &second = aFirst ? b : a;
            const WorkerRow &firstRow = aFirst ? r.a : r.b, &secondRow = aFirst ? r.b : r.a;
            stopped = !sampleOn(first, firstRow, r.steps, expected[order[j]], &rate[0], &steal[0], &error) ||
                      !sampleOn(second, secondRow, r.steps, expected[order[j]], &rate[1], &steal[1], &error);
            if (stopped) break;
            r.rateA.push_back(rate[aFirst ? 0 : 1]), r.rateB.push_back(rate[aFirst ? 1 : 0]);
            r.stealA.push_back(steal[aFirst ? 0 : 1]), r.stealB.push_back(steal[aFirst ? 1 : 0]);
        }
        if (!stopped) pairsDone++;
    }
    progress.clear();
    a.stop();
    b.stop();
    Strays::end();
    readLoadAverage(setup.loadEnd);
    const int sig = stopSignal;
    if (stopped) {
        failed = !sig;
        setup.stoppedBy = sig ? std::string("interrupted by ") + signalName(sig) : error;
        setup.stoppedBy += " after " + std::to_string(pairsDone) + " whole rounds of pairs";
        std::fprintf(stderr, "rotbench-cli ab: %s\n", setup.stoppedBy.c_str());
    }

    judge(rows, setup.noise);
    // A row a worker left out (a kernel that failed its check) fails the run, as it fails bench.
    for (const auto &[side, lines] : {std::pair{"A", &setup.leftOutA}, std::pair{"B", &setup.leftOutB}})
        for (const std::string &l : *lines) {
            std::fprintf(stderr, "rotbench-cli ab: %s left out %s\n", side, l.c_str());
            failed = true;
        }
    int status = failed ? 1 : 0;
    if (output.empty()) std::fputs(formatAb(setup, rows, onlyA, onlyB, format).c_str(), tableStream(paths));
    for (const Output &o : files)
        if (!writeText(o.path, o.page ? abPage(setup, rows, onlyA, onlyB) : formatAb(setup, rows, onlyA, onlyB, o.format),
                       &error)) {
            std::fprintf(stderr, "rotbench-cli ab: cannot write %s: %s\n", visible(o.path).c_str(), error.c_str());
            status = 1;
        }
    if (failOnSlower) {
        std::string list;
        int count = 0;
        for (const Pairing &r : rows)
            if (r.verdict == "slower" && (1 / r.ratio - 1) * 100 > *failOnSlower)
                list += (count++ ? "; " : "") + labelOf(r.a);
        if (count) {
            std::fprintf(stderr, "rotbench-cli ab: %d rows slower on B by more than %s%%: %s\n", count,
                         fixed(*failOnSlower, 1).c_str(), list.c_str());
            status = 1;
        }
    }
    return sig ? 128 + sig : status;
}
