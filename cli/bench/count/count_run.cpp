#include "cli/bench/count/count_run.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/bench/peers/peers.h"
#include "cli/bench/run/bench_run.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "cli/source.h"
#include "cli/text.h"
#include "rotation/cpus.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

extern char **environ;

// ---- the simulated caches --------------------------------------------------------------------

namespace {

bool isPowerOfTwo(long long v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// The simulator takes only power-of-two set counts and lines of 16 bytes or more. A cache with
// another set count (a 12 MiB, 16-way cache has 12288 sets) is modelled at its size and line with
// the ways raised to the next count that gives whole power-of-two sets, as valgrind itself does
// for a cache it detects. Empty when it can be modelled, else why not.
std::string fitForSimulator(CacheLevel *c)
{
    if (c->size <= 0 || c->ways <= 0 || c->line <= 0) return "a size, ways and line of at least 1";
    if (!isPowerOfTwo(c->line) || c->line < 16) return "a line of 16 bytes or more, a power of two";
    if (c->size % (c->line * (long long)c->ways)) return "a size that holds whole sets of its ways and line";
    c->simulatedWays = c->ways;
    for (long long sets = c->size / (c->line * (long long)c->ways); !isPowerOfTwo(sets);
         sets = c->size / (c->line * (long long)c->simulatedWays)) {
        do {
            if (++c->simulatedWays > c->size / c->line) return "a set count the simulator can take";
        } while (c->size % (c->line * (long long)c->simulatedWays));
    }
    return "";
}

long long readNumberFile(const std::string &path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty()) return -1;
    return wholeSize(text, 0, 1LL << 40, true).value_or(-1);
}

std::string readWord(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

bool fromSysfs(CacheModel *m)
{
    const std::vector<int> cpus = allowedCpus();
    const std::string base =
        "/sys/devices/system/cpu/cpu" + std::to_string(cpus.empty() ? 0 : cpus.front()) + "/cache/index";
    int llLevel = 0;
    for (int k = 0; k < 16; k++) {
        const std::string dir = base + std::to_string(k) + "/";
        const long long level = readNumberFile(dir + "level");
        if (level < 0) break;
        const std::string type = readWord(dir + "type");
        const CacheLevel c = {readNumberFile(dir + "size"), int(readNumberFile(dir + "ways_of_associativity")),
                              int(readNumberFile(dir + "coherency_line_size")), 0};
        if (level == 1 && type == "Data") m->d1 = c;
        if (level == 1 && type == "Instruction") m->i1 = c;
        if (level > 1 && level > llLevel && type != "Instruction") m->ll = c, llLevel = int(level);
    }
    return m->d1.size > 0 && m->i1.size > 0 && m->ll.size > 0;
}

bool fromSysconf(CacheModel *m)
{
    m->d1 = {sysconf(_SC_LEVEL1_DCACHE_SIZE), int(sysconf(_SC_LEVEL1_DCACHE_ASSOC)),
             int(sysconf(_SC_LEVEL1_DCACHE_LINESIZE)), 0};
    m->i1 = {sysconf(_SC_LEVEL1_ICACHE_SIZE), int(sysconf(_SC_LEVEL1_ICACHE_ASSOC)),
             int(sysconf(_SC_LEVEL1_ICACHE_LINESIZE)), 0};
    m->ll = {sysconf(_SC_LEVEL3_CACHE_SIZE), int(sysconf(_SC_LEVEL3_CACHE_ASSOC)),
             int(sysconf(_SC_LEVEL3_CACHE_LINESIZE)), 0};
    if (m->ll.size <= 0)
        m->ll = {sysconf(_SC_LEVEL2_CACHE_SIZE), int(sysconf(_SC_LEVEL2_CACHE_ASSOC)),
                 int(sysconf(_SC_LEVEL2_CACHE_LINESIZE)), 0};
    return m->d1.size > 0 && m->i1.size > 0 && m->ll.size > 0;
}

}  // namespace

bool machineCaches(CacheModel *model, std::string *error)
{
    CacheModel m;
    m.from = "sysfs";
    if (!fromSysfs(&m)) {
        m = CacheModel{};
        m.from = "sysconf";
        if (!fromSysconf(&m)) return *error = "cannot read this machine's cache sizes; give them with --cache L1,LL", false;
    }
    for (CacheLevel *c : {&m.i1, &m.d1, &m.ll}) {
        const std::string need = fitForSimulator(c);
        if (!need.empty())
            return *error = "this machine's cache of " + describeCache(*c) + " cannot be simulated (callgrind needs " +
                            need + "); give sizes with --cache L1,LL",
                   false;
    }
    *model = m;
    return true;
}

namespace {

// SIZE[:WAYS[:LINE]] for one level, ways and line defaulting to those of like.
CacheLevel parseLevel(const std::string &text, const CacheLevel &like, const char *which)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const auto bad = [&](const std::string &why) {
        return UsageError(std::string("--cache: the ") + which + " cache '" + text + "' " + why);
    };
    if (parts.size() > 3) throw bad("is not SIZE[:WAYS[:LINE]]");
    const auto number = [&](const std::string &p, bool sized) {
        const std::optional<long long> v = wholeSize(p, 1, 1LL << 40, sized);
        if (!v) throw bad("is not SIZE[:WAYS[:LINE]] with whole numbers (SIZE may end in K, M or G)");
        return *v;
    };
    CacheLevel c = like;
    c.size = number(parts[0], true);
    if (parts.size() > 1) c.ways = int(std::min(number(parts[1], false), 1LL << 20));
    if (parts.size() > 2) c.line = int(std::min(number(parts[2], false), 1LL << 20));
    const std::string need = fitForSimulator(&c);
    if (!need.empty()) throw bad("cannot be simulated: callgrind needs " + need);
    return c;
}

}  // namespace

CacheModel parseCacheOption(const std::string &text, const CacheModel &machine)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        throw UsageError("--cache takes L1,LL, such as 32K,8M or 48K:12:64,32M:16:64, not '" + text + "'");
    CacheModel m = machine;
    m.from = "--cache";
    m.d1 = parseLevel(text.substr(0, comma), machine.d1, "first-level");
    m.ll = parseLevel(text.substr(comma + 1), machine.ll, "last-level");
    return m;
}

// ---- the worker ------------------------------------------------------------------------------

namespace {

std::vector<std::string> split(const std::string &text, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

}  // namespace

int countWorker(int argc, char **argv)
{
    // argv: --worker KIND WHAT ANGLES TIMEOUT [IMAGE], as runCounts writes it: KIND plain or
    // tuned and WHAT the algorithm, kernel and its file, or peer and its name; TIMEOUT the seconds
    // a kernel's call may take.
    const double timeout = argc >= 6 ? decimalNumber(argv[5], 0, 1e9).value_or(0) : 0;
    if (argc < 6 || argc > 7 || !(timeout > 0)) {
        std::fputs("rotbench-cli count: the worker mode is for count itself\n", stderr);
        return 2;
    }
    const std::string engine = argv[2], what = argv[3];
    const std::vector<int> angles = parseCountAngles(argv[4]);
    const bool algorithm = engine == "plain" || engine == "tuned";
    const std::optional<int> algo = wholeNumber(what, 0, kAlgoCount - 1);
    if (!(algorithm || engine == "kernel" || engine == "peer") || (algorithm && !algo)) {
        std::fprintf(stderr, "rotbench-cli count: the worker mode takes plain or tuned and an algorithm from 0 to %d, "
                             "kernel and its file, or peer and its name; not '%s %s'\n",
                     kAlgoCount - 1, visible(engine).c_str(), visible(what).c_str());
        return 2;
    }
    std::string error;
    if (!startupWithImage(argc == 7 ? argv[6] : nullptr, &error)) {
        std::fprintf(stderr, "rotbench-cli count: %s\n", visible(error).c_str());
        return 1;
    }
    Kernel kernel;
    watchKernels({timeout, nullptr, nullptr});
    if (engine == "kernel" && !loadKernel(what, &kernel, &error)) {
        std::fprintf(stderr, "rotbench-cli count: %s\n", error.c_str());
        return 1;
    }
    std::vector<Subject> peers;
    const Subject *peer = nullptr;
    if (engine == "peer") {
        const MakePeers make = loadPeerModule(peerModulePaths(), &error);
        if (make) peers = makePeers(make, {1});
        for (const Subject &p : peers)
            if (p.row.name == what) peer = &p;
        if (!peer) {
            std::fprintf(stderr, "rotbench-cli count: no peer %s here%s\n", visible(what).c_str(),
                         error.empty() ? "" : (": " + visible(error)).c_str());
            return 1;
        }
        peer->select();
    }
    const Engine which = engine == "tuned" ? Engine::Tuned : Engine::Plain;
    const auto step = [&](int degrees) {
        if (engine == "kernel") runKernel(kernel, degrees, 1);
        else if (peer) peer->step(degrees);
        else runEngine(which, *algo, degrees);
    };
    // Said before the counting starts, so that the vector path's choice is not counted.
    std::printf("vectors %s\n", engine == "tuned" ? tunedVectorPath() : "");
    std::fflush(stdout);

    CALLGRIND_START_INSTRUMENTATION;
    for (int a : angles) step(a);   // uncounted: the caches and predictor as a long run leaves them
    for (int a : angles) {
        CALLGRIND_TOGGLE_COLLECT;
        step(a);
        CALLGRIND_TOGGLE_COLLECT;
        // Each dump holds one step's counts and starts the next from zero.
        CALLGRIND_DUMP_STATS;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

std::vector<int> parseCountAngles(const std::string &text)
{
    const std::vector<int> angles = parseAngles(text);
    std::vector<bool> seen(360, false);
    for (int a : angles) {
        if (seen[size_t(a)])
            throw UsageError("--angles lists " + std::to_string(a) + " twice: each step is counted once, so the list "
                             "holds each whole degree at most once");
        seen[size_t(a)] = true;
    }
    return angles;
}

std::string countVectorsProblem()
{
    const char *value = std::getenv("ROTBENCH_VECTORS");
    if (value && std::string(value) == "avx512")
        return "ROTBENCH_VECTORS=avx512: valgrind runs no AVX-512 code, so that path cannot be counted "
               "(avx2 or none can, or leave it unset for the best valgrind runs)";
    return tunedVectorsProblem();
}

// ---- running the rows ------------------------------------------------------------------------

bool findValgrind(std::string *path, std::string *error)
{
    const char *env = std::getenv("PATH");
    for (const std::string &dir : split(env ? env : "", ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/valgrind";
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return *path = candidate, true;
    }
    *error = "valgrind not found on PATH: counting needs valgrind's callgrind (Debian package valgrind)";
    return false;
}

namespace {

// A private directory for the rows' files, removed with all it holds.
class TempDir {
public:
    bool make(std::string *error)
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rotbench-count-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))   // mode 0700: nobody else reads or plants files in it
            return *error = "cannot make a temporary directory in " + visible(pattern.substr(0, pattern.rfind('/'))) +
                            ": " + std::strerror(errno),
                   false;
        path_ = buf.data();
        return true;
    }
    ~TempDir()
    {
        if (path_.empty()) return;
        if (DIR *d = opendir(path_.c_str())) {
            while (const dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    unlink((path_ + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    const std::string &path() const { return path_; }

    // Whether a row's files fit: a probe of their size written and removed. False with the
    // disk's error (a full or read-only folder, the file-size limit) naming the folder.
    bool writable(std::string *error) const
    {
        signal(SIGXFSZ, SIG_IGN);   // beyond the file-size limit: EFBIG, not the end of the process
        const std::string probe = path_ + "/probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int why = fd < 0 ? errno : 0;
        static const std::vector<char> zeros(kRowFilesBytes, 0);
        for (size_t done = 0; !why && done < zeros.size();) {
            const ssize_t n = write(fd, zeros.data() + done, zeros.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) why = n < 0 ? errno : ENOSPC;
            else done += size_t(n);
        }
        if (!why && fsync(fd) != 0) why = errno;
        if (fd >= 0) close(fd), unlink(probe.c_str());
        if (!why) return true;
        *error = "cannot write the rows' files in the temporary directory " + visible(path_.substr(0, path_.rfind('/'))) +
                 " (TMPDIR): " + std::strerror(why);
        return false;
    }

private:
    // A row's log and its steps' dumps take some tens of KiB: room for a few times that.
    static constexpr size_t kRowFilesBytes = 256 * 1024;
    std::string path_;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "totals:" line of one callgrind dump, its events placed by the file's "events:" line.
bool readDump(const std::string &path, Counts *counts)
{
    std::istringstream in(readFile(path));
    std::vector<std::string> events;
    bool totals = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("events:", 0) == 0) {
            events = split(line.substr(7), ' ');
            events.erase(std::remove(events.begin(), events.end(), ""), events.end());
        } else if (line.rfind("totals:", 0) == 0 && !events.empty()) {
            std::istringstream values(line.substr(7));
            for (const std::string &name : events) {
                unsigned long long v = 0;
                if (!(values >> v)) break;   // trailing zeros may be left out
                for (int e = 0; e < kEvents; e++)
                    if (name == kCallgrindEvents[e]) counts->n[e] = v;
            }
            totals = true;
        }
    }
    return totals && events.size() == size_t(kEvents);
}

// Why a row's process failed, in a few words, from its valgrind log and its own output.
std::string failureOf(const std::string &log, const std::string &own, int status)
{
    const size_t unhandled = log.find("unhandled instruction bytes");
    if (unhandled != std::string::npos) {
        const size_t end = log.find('\n', unhandled);
        return "valgrind cannot run it: " +
               visible(log.substr(unhandled, end == std::string::npos ? std::string::npos : end - unhandled));
    }
    std::string last;
    for (const std::string &line : split(own, '\n'))
        if (!line.empty() && line.rfind("vectors ", 0) != 0) last = line;
    std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
    return "its run under valgrind failed (" + how + ")" + (last.empty() ? "" : ": " + visible(last));
}

// This program's own file, which each row runs under valgrind; false with why.
bool ownFile(std::string *self, std::string *error)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return *error = "cannot find this program's own file to run it under valgrind", false;
    *self = std::string(path, size_t(length));
    return true;
}

// The counted process gets an environment of its own: the caller's variables would move its
// stack, and with it the simulated cache sets its locals fall in. The program's own settings
// and the library path a kernel may need pass through.
std::vector<std::string> countedEnvironment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (!std::strncmp(*e, "ROTBENCH_", 9) || !std::strncmp(*e, "LD_LIBRARY_PATH=", 16)) env.push_back(*e);
    return env;
}

// What the rows of one run share, and what each has found.
struct CountRows {
    const CountJob &job;
    const TempDir &dir;
    std::string self, angles;           // this program, "0,15,30..."
    std::vector<std::string> env;       // countedEnvironment()
    std::vector<CountResult> results;   // per row, in the order of the subjects
    std::vector<std::string> failures;
    std::vector<bool> ok;
    std::string base(size_t row) const { return dir.path() + "/row-" + std::to_string(row); }
};

struct Running {
    size_t row;
    pid_t pid;
};

// valgrind's command line for one row: callgrind with the caches, then this program's worker mode.
std::vector<std::string> rowArguments(const CountRows &run, size_t row)
{
    const CountJob &job = run.job;
    const CountSubject &s = job.subjects[row];
    const std::string base = run.base(row);
    const auto cacheArg = [](const char *name, const CacheLevel &c) {
        return std::string("--") + name + "=" + std::to_string(c.size) + "," + std::to_string(c.simulatedWays) + "," +
               std::to_string(c.line);
    };
    std::vector<std::string> args = {job.valgrind,
                                     "--tool=callgrind",
                                     "--cache-sim=yes",
                                     "--branch-sim=yes",
                                     "--instr-atstart=no",
                                     "--collect-atstart=no",
                                     "--vgdb=no",
                                     "--log-file=" + base + ".log",
                                     "--callgrind-out-file=" + base + ".out",
                                     cacheArg("I1", job.cache.i1),
                                     cacheArg("D1", job.cache.d1),
                                     cacheArg("LL", job.cache.ll),
                                     run.self,
                                     "count",
                                     "--worker",
                                     s.kind != CountSubject::Algorithm ? subjectKind(s)
                                     : s.engine == Engine::Tuned        ? "tuned"
                                                                        : "plain",
                                     s.kind == CountSubject::Kernel ? s.kernelPath
                                     : s.kind == CountSubject::Peer ? s.name
                                                                    : std::to_string(s.algo),
                                     run.angles,
                                     std::to_string(job.kernelTimeout)};
    if (!job.image.empty()) args.push_back(job.image);
    return args;
}

// Starts one row's valgrind process, its output and errors into the row's own file; false with why.
bool spawnRow(CountRows &run, size_t row, pid_t *pid, std::string *error)
{
    std::vector<std::string> args = rowArguments(run, row);
    std::vector<char *> argv, env;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : run.env) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (run.base(row) + ".txt").c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    const int failed = posix_spawn(pid, run.job.valgrind.c_str(), &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed) return *error = "cannot run " + visible(run.job.valgrind) + ": " + std::strerror(failed), false;
    return true;
}

// A row whose process ended (got its pid, status its status): its counts step by step, or why it
// has none. The first log also says valgrind's version. False when the row failed for the disk:
// its files no longer fit, and every row after it would fail the same way.
bool collectRow(CountRows &run, size_t row, pid_t got, int status, CountOutcome *outcome, std::string *error)
{
    const std::string base = run.base(row);
    const std::string log = readFile(base + ".log"), own = readFile(base + ".txt");
    if (outcome->valgrindVersion.empty()) {
        const size_t at = log.find("Using Valgrind-");
        if (at != std::string::npos) outcome->valgrindVersion = "valgrind-" + split(log.substr(at + 15), ' ')[0];
    }
    if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.failures[row] = failureOf(log, own, status);
        return run.dir.writable(error);
    }
    CountResult &r = run.results[row];
    r.subject = run.job.subjects[row];
    const size_t v = own.find("vectors ");
    if (v != std::string::npos) r.vectors = split(own.substr(v + 8), '\n')[0];
    bool whole = true;
    for (size_t a = 0; a < run.job.angles.size() && whole; a++) {
        Counts c;
        whole = readDump(base + ".out." + std::to_string(a + 1), &c);
        r.perStep.push_back(c);
        r.total += c;
    }
    if (whole) run.ok[row] = true;
    else run.failures[row] = "callgrind left no counts of its steps";
    return true;
}

// Peers first: they run longest, and would otherwise start last and finish alone.
std::vector<size_t> rowOrder(const std::vector<CountSubject> &subjects)
{
    std::vector<size_t> order;
    for (int pass = 0; pass < 2; pass++)
        for (size_t k = 0; k < subjects.size(); k++)
            if ((subjects[k].kind == CountSubject::Peer) == (pass == 0)) order.push_back(k);
    return order;
}

// Runs the rows, as many at a time as there are slots, until all have ended or a stop signal
// came; cut short, the rows still running are stopped (by their own ids) and waited for. False
// when a row could not be started or the disk failed.
bool runRows(CountRows &run, size_t slots, double start, CountOutcome *outcome, std::string *error)
{
    const size_t rows = run.job.subjects.size();
    const std::vector<size_t> order = rowOrder(run.job.subjects);
    Progress progress;
    std::vector<Running> running;
    size_t next = 0, done = 0;
    bool spawnFailed = false, diskFailed = false;
    while ((next < rows || !running.empty()) && !stopSignal) {
        while (next < rows && running.size() < slots && !stopSignal && !spawnFailed) {
            pid_t pid;
            spawnFailed = !spawnRow(run, order[next], &pid, error);
            if (!spawnFailed) running.push_back({order[next++], pid});
        }
        if (spawnFailed) break;
        for (size_t k = 0; k < running.size() && !diskFailed;) {
            int status = 0;
            const pid_t got = waitpid(running[k].pid, &status, WNOHANG);
            if (got == 0 || (got < 0 && errno == EINTR)) {
                k++;
                continue;
            }
            const size_t row = running[k].row;
            running.erase(running.begin() + long(k));
            done++;
            diskFailed = !collectRow(run, row, got, status, outcome, error);
        }
        progress.show("counting under callgrind: " + std::to_string(done) + " of " + std::to_string(rows) +
                      " rows done, " + std::to_string(running.size()) + " running, " +
                      std::to_string(int(now() - start)) + " s");
        if (diskFailed) break;
        if (!running.empty()) usleep(50000);
    }
    progress.clear();
    for (const Running &r : running) kill(r.pid, SIGKILL);
    for (const Running &r : running) waitpid(r.pid, nullptr, 0);
    return !spawnFailed && !diskFailed;
}

}  // namespace

bool runCounts(const CountJob &job, CountOutcome *outcome, std::string *error)
{
    const double start = now();
    TempDir dir;
    if (!dir.make(error) || !dir.writable(error)) return false;
    const size_t rows = job.subjects.size();
    CountRows run{job, dir, "", "", countedEnvironment(), std::vector<CountResult>(rows),
                  std::vector<std::string>(rows), std::vector<bool>(rows, false)};
    if (!ownFile(&run.self, error)) return false;
    for (int a : job.angles) run.angles += (run.angles.empty() ? "" : ",") + std::to_string(a);

    // A stop signal ends the rows and the run; a second one ends the process at once.
    watchStops(true);
    // The rows may run where the caller says, wider than a pinned caller's own set: they inherit
    // the spawning thread's CPUs, so it takes those for the spawns and its own back at the end.
    cpu_set_t own;
    const bool widen = !job.cpus.empty() && sched_getaffinity(0, sizeof own, &own) == 0;
    if (widen) {
        cpu_set_t wide;
        CPU_ZERO(&wide);
        for (int c : job.cpus) CPU_SET(c, &wide);
        sched_setaffinity(0, sizeof wide, &wide);
    }
    const size_t slots = std::max<size_t>(1, job.cpus.empty() ? allowedCpus().size() : job.cpus.size());
    const bool ran = runRows(run, slots, start, outcome, error);
    watchStops(false);
    if (widen) sched_setaffinity(0, sizeof own, &own);
    if (!ran) return false;
    if (stopSignal) outcome->interruptedBy = signalName(stopSignal);
    for (size_t k = 0; k < rows; k++) {
        if (run.ok[k]) outcome->results.push_back(run.results[k]);
        else if (!run.failures[k].empty()) outcome->leftOut.push_back(countLabel(job.subjects[k]) + ": " + run.failures[k]);
        else outcome->notCounted.push_back(countLabel(job.subjects[k]));
    }
    outcome->seconds = now() - start;
    return true;
}
