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
#include <climits>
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
#include <vector>

#include "cli/bench/analysis/pairing.h"
#include "cli/bench/export/ab_report.h"
#include "cli/bench/system/affinity.h"
#include "cli/bench/export/tables.h"
#include "cli/bench/run/bench_run.h"
#include "cli/bench/export/report_formats.h"
#include "cli/bench/run/worker.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/signals.h"

namespace {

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
        const std::optional<int> pid = wholeNumber(e->d_name, 1, INT_MAX);
        if (!pid) continue;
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
            out.push_back(pid_t(*pid));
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
        if (f.size() != 3 || f[0] != "rotbench-worker") continue;
        const std::optional<int> protocol = wholeNumber(f[1], 0, 999);
        if (protocol && (*protocol < kOldestWorkerProtocol || *protocol > kWorkerProtocol)) return f[1];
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

// What ab's command line asks for.
struct AbOptions {
    std::vector<std::string> programs, forwarded, argsA, argsB;
    std::optional<int> cpu;
    std::optional<unsigned> seed;
    std::optional<double> failOnSlower;
    AbSetup setup;
    Format format = Format::Table;
    std::string output;
    std::vector<Output> files;   // --output first, then the others in the order given
    int maxThreads = 1;          // the most threads the forwarded --threads asks for
};

AbOptions parseAbOptions(int argc, char **argv, const std::vector<int> &allowed)
{
    AbOptions o;
    ArgWalker args(argc, argv);
    while (args.next()) {
        const std::string &n = args.name();
        // The row selection is read as bench reads it, so that a wrong one is refused here, then
        // given to the workers as it was written.
        if (n == "--algo" || n == "--engine" || n == "--image" || n == "--threads") {
            const std::string v = args.value();
            if (n == "--algo") parseAlgoList(v);
            if (n == "--engine") parseEngines(v, true);
            if (n == "--threads") o.maxThreads = parseThreadList(v).back();
            o.forwarded.insert(o.forwarded.end(), {n, v});
        } else if (n == "--cpu") {
            const int c = parseWhole(n, args.value(), 0, 4095);
            if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                throw UsageError("CPU " + std::to_string(c) + " is not one this process may run on (" +
                                 cpuList(allowed) + ")");
            o.cpu = c;
        } else if (n == "--pairs") o.setup.pairsAsked = parseWhole(n, args.value(), 1, 10000);
        else if (n == "--min-sample-time")
            o.setup.minSample = parseNumber(n, args.value(), 0, 3600, "seconds from 0 to 3600");
        else if (n == "--noise") o.setup.noise = parseNumber(n, args.value(), 0, 100, "a percentage from 0 to 100");
        else if (n == "--seed") o.seed = unsigned(parseWhole(n, args.value(), 0, 2147483647));
        else if (n == "--a-arg") o.argsA.push_back(args.value());
        else if (n == "--b-arg") o.argsB.push_back(args.value());
        else if (n == "--fail-on-slower") o.failOnSlower = parseNumber(n, args.value(), 0, 1e6, "a percentage of 0 or more");
        else if (n == "--format") o.format = parseFormat(args.value());
        else if (n == "--output") o.output = args.value();
        else if (n == "--json") o.files.push_back({args.value(), Format::Json});
        else if (n == "--csv") o.files.push_back({args.value(), Format::Csv});
        else if (n == "--markdown") o.files.push_back({args.value(), Format::Markdown});
        else if (n == "--html") o.files.push_back({args.value(), Format::Table, true});
        else if (n.rfind("-", 0) == 0 && n != "-") args.unknown();
        else o.programs.push_back(n);
    }
    if (o.programs.size() != 2)
        throw UsageError("ab takes two programs, PROGRAM_A and PROGRAM_B; " + std::to_string(o.programs.size()) +
                         " given");
    if (o.cpu) o.forwarded.insert(o.forwarded.end(), {"--cpu", std::to_string(*o.cpu)});
    if (!o.output.empty()) o.files.insert(o.files.begin(), {o.output, o.format});
    return o;
}

std::string placementLine(const AbOptions &o, const std::vector<int> &allowed)
{
    if (!o.cpu) return "not pinned: the scheduler placed both workers' threads on CPUs " + cpuList(allowed);
    std::string line = "both workers pinned: one-thread rows on CPU " + std::to_string(*o.cpu);
    if (o.maxThreads > 1)
        line += ", rows of T threads on CPU " + std::to_string(*o.cpu) + " and the T - 1 after it (" +
                cpuList(cpusFrom(*o.cpu, o.maxThreads, allowed)) + ")";
    return line;
}

// Starts the worker with the forwarded arguments and its side's own, and greets it.
bool beginWorker(Worker &w, const AbOptions &o, const std::vector<std::string> &extra, std::string *version,
                 WorkerBuild *build, std::vector<WorkerRow> *rows, std::vector<std::string> *leftOut,
                 std::string *error)
{
    std::vector<std::string> argvOf = {w.program(), "bench", "--worker", "--no-peers"};
    argvOf.insert(argvOf.end(), o.forwarded.begin(), o.forwarded.end());
    argvOf.insert(argvOf.end(), extra.begin(), extra.end());
    return w.start(argvOf, error) && greet(w, version, build, rows, leftOut, error);
}

// Each row prepared on both sides and its sample length set; false when a side failed or a
// signal came. *expected holds each row's longest sample in seconds, for the answers' waits.
bool warmUp(Worker &a, Worker &b, std::vector<Pairing> &rows, double minSample, Progress &progress,
            std::vector<double> *expected, std::string *error)
{
    expected->assign(rows.size(), 0);
    for (size_t k = 0; k < rows.size(); k++) {
        progress.show("warm-up, row " + std::to_string(k + 1) + " of " + std::to_string(rows.size()) + ": " +
                      labelOf(rows[k].a));
        double stepA = 0, stepB = 0;
        if (!prepareOn(a, rows[k].a, &stepA, error) || !prepareOn(b, rows[k].b, &stepB, error)) return false;
        rows[k].steps = sampleSteps(std::min(stepA, stepB), std::max(stepA, stepB), minSample);
        (*expected)[k] = std::max(stepA, stepB) * double(rows[k].steps);
    }
    return true;
}

// The rounds of pairs, the rows shuffled each round, A B then B A in turn; the whole rounds
// taken. *stopped when a side failed or a signal came.
int takePairs(Worker &a, Worker &b, std::vector<Pairing> &rows, const std::vector<double> &expected,
              const AbSetup &setup, Progress &progress, bool *stopped, std::string *error)
{
    std::mt19937 shuffle(setup.seed);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    int pairsDone = 0;
    for (int pair = 0; pair < setup.pairsAsked && !*stopped; pair++) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t j = 0; j < order.size() && !*stopped; j++) {
            Pairing &r = rows[order[j]];
            progress.show("pair " + std::to_string(pair + 1) + " of " + std::to_string(setup.pairsAsked) + ", row " +
                          std::to_string(j + 1) + " of " + std::to_string(order.size()) + ": " + labelOf(r.a));
            double rate[2], steal[2];
            const bool aFirst = pair % 2 == 0;   // A B, then B A
            Worker &first = aFirst ? a : b, &second = aFirst ? b : a;
            const WorkerRow &firstRow = aFirst ? r.a : r.b, &secondRow = aFirst ? r.b : r.a;
            *stopped = !sampleOn(first, firstRow, r.steps, expected[order[j]], &rate[0], &steal[0], error) ||
                       !sampleOn(second, secondRow, r.steps, expected[order[j]], &rate[1], &steal[1], error);
            if (*stopped) break;
            r.rateA.push_back(rate[aFirst ? 0 : 1]), r.rateB.push_back(rate[aFirst ? 1 : 0]);
            r.stealA.push_back(steal[aFirst ? 0 : 1]), r.stealB.push_back(steal[aFirst ? 1 : 0]);
        }
        if (!*stopped) pairsDone++;
    }
    return pairsDone;
}

// The report to standard output (unless --output took it) and to every file; 1 when a file could
// not be written or (with --fail-on-slower) a row is slower by more than asked, else 0.
int writeAbOutputs(const AbOptions &o, const AbRun &run, const std::vector<std::string> &paths)
{
    const AbFindings f = findingsOf(run);
    int status = 0;
    std::string error;
    if (o.output.empty()) std::fputs(formatAb(run, f, o.format).c_str(), tableStream(paths));
    for (const Output &out : o.files)
        if (!writeText(out.path, out.page ? abPage(run, f) : formatAb(run, f, out.format), &error)) {
            std::fprintf(stderr, "rotbench-cli ab: cannot write %s: %s\n", visible(out.path).c_str(), error.c_str());
            status = 1;
        }
    if (!o.failOnSlower) return status;
    const std::vector<std::string> slower = slowerBeyond(run.rows, *o.failOnSlower);
    if (slower.empty()) return status;
    std::fprintf(stderr, "rotbench-cli ab: %s\n",
                 pastLimit(slower, "rows slower on B by more than", fixed(*o.failOnSlower, 1) + "%").c_str());
    return 1;
}

}  // namespace

int abCommand(int argc, char **argv)
{
    const std::vector<int> allowed = allowedCpus();
    const AbOptions o = parseAbOptions(argc, argv, allowed);
    std::vector<std::string> paths;
    for (const Output &out : o.files) paths.push_back(out.path);
    checkOutputs(paths, abInputs(o.programs, o.forwarded, o.argsA, o.argsB));
    if (const std::string unwritable = firstUnwritable(paths); !unwritable.empty()) {
        std::fprintf(stderr, "rotbench-cli ab: %s\n", unwritable.c_str());
        return 1;
    }
    AbRun run;
    AbSetup &setup = run.setup;
    setup = o.setup;
    setup.toolVersion = ROTBENCH_VERSION;
    setup.programA = o.programs[0], setup.programB = o.programs[1];
    setup.seed = o.seed ? *o.seed : std::random_device()() & 0x7fffffff;
    setup.placement = placementLine(o, allowed);

    // A stop signal ends the run between answers (a wait for one returns at once); a worker that
    // is gone is an answer, not a signal that ends ab.
    watchStops(true);
    signal(SIGPIPE, SIG_IGN);
    readLoadAverage(setup.loadStart);

    const Strays strays;   // before the workers: ended after them
    Worker a("A", o.programs[0]), b("B", o.programs[1]);
    std::vector<WorkerRow> rowsA, rowsB;
    std::string error;
    if (!beginWorker(a, o, o.argsA, &setup.versionA, &setup.buildA, &rowsA, &setup.leftOutA, &error) ||
        !beginWorker(b, o, o.argsB, &setup.versionB, &setup.buildB, &rowsB, &setup.leftOutB, &error)) {
        if (stopSignal) {
            std::fputs("rotbench-cli ab: interrupted before the first pair; nothing to report\n", stderr);
            return 128 + stopSignal;
        }
        std::fprintf(stderr, "rotbench-cli ab: %s\n", error.c_str());
        return 1;
    }

    // Matched as compare matches rows; one-sided rows are listed and left out.
    run.rows = matchRows(rowsA, rowsB, &run.onlyA, &run.onlyB);
    Progress progress;
    std::vector<double> expected;
    bool stopped = !warmUp(a, b, run.rows, setup.minSample, progress, &expected, &error);
    const int pairsDone = takePairs(a, b, run.rows, expected, setup, progress, &stopped, &error);
    progress.clear();
    a.stop();
    b.stop();
    Strays::end();
    readLoadAverage(setup.loadEnd);
    const int sig = stopSignal;
    bool failed = false;
    if (stopped) {
        failed = !sig;
        setup.stoppedBy = sig ? std::string("interrupted by ") + signalName(sig) : error;
        setup.stoppedBy += " after " + std::to_string(pairsDone) + " whole rounds of pairs";
        std::fprintf(stderr, "rotbench-cli ab: %s\n", setup.stoppedBy.c_str());
    }
    judge(run.rows, setup.noise);
    // A row a worker left out (a kernel that failed its check) fails the run, as it fails bench.
    for (const auto &[side, lines] : {std::pair{"A", &setup.leftOutA}, std::pair{"B", &setup.leftOutB}})
        for (const std::string &l : *lines) {
            std::fprintf(stderr, "rotbench-cli ab: %s left out %s\n", side, l.c_str());
            failed = true;
        }
    const int status = std::max(failed ? 1 : 0, writeAbOutputs(o, run, paths));
    return sig ? 128 + sig : status;
}
