/*
 * Runs the worker's side of a conversation in lines: a request is read from standard input and its
 * answer flushed before the next is read. takeAnswerDescriptor comes first and settles where
 * answers go; serveWorker then takes that descriptor and loops until quit, the end of input or a
 * failed write. Between the two, startingFd lets an exit handler report a failed start. Each row
 * keeps its angle and a prepared flag across requests, so a sample needs an earlier prepare of the
 * same row.
 */
#include "cli/bench/run/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/bench/system/machine.h"
#include "cli/options.h"
#include "cli/text.h"

namespace {

// A whole number from 0 to below limit, the whole of text; -1 otherwise.
long indexIn(const std::string &text, long limit)
{
    // The cap at 2^30 keeps the narrowing to int in range. With three subjects the accepted range
    // is 0 to 2, which leaves -1 free to mean failure.
    const std::optional<int> v = wholeNumber(text, 0, int(std::min(limit, 1L << 30)) - 1);
    return v ? *v : -1;
}

// The answers' descriptor handed over, until the worker serves: a start-up that fails says so there.
int startingFd = -1;

void sayStartFailed()
{
    // The handler also runs at the exit after serving, when startingFd is -1 again and nothing may
    // be added to the answers.
    if (startingFd < 0) return;
    const std::string line = std::string(kWorkerStartFailed) + "\n";
    (void)!write(startingFd, line.data(), line.size());
}

}  // namespace

int takeAnswerDescriptor()
{
    const char *named = std::getenv(kWorkerFdVariable);
    if (!named) return STDOUT_FILENO;
    // Copied first, since unsetenv may invalidate the pointer getenv returned.
    const std::string text = named;
    unsetenv(kWorkerFdVariable);
    const long fd = indexIn(text, 65536);
    // One call does two jobs: fcntl fails on a descriptor that is not open, and otherwise marks it
    // close-on-exec. The -1 of an unreadable number is caught by the first test, as are 0 to 2.
    if (fd <= STDERR_FILENO || fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "rotbench-cli bench: %s=%s names no open descriptor for the worker's answers\n",
                     kWorkerFdVariable, visible(text).c_str());
        return -1;
    }
    startingFd = int(fd);
    std::atexit(sayStartFailed);
    return int(fd);
}

int serveWorker(const std::vector<Subject> &subjects, const std::vector<std::string> &leftOut, const Plan &plan,
                int answerFd)
{
    FILE *answers = nullptr;
    if (answerFd == STDOUT_FILENO) {
        // The answers get standard output to themselves: a kernel's own prints go to standard error.
        std::fflush(stdout);
        // The copy must be taken before dup2 points descriptor 1 at standard error, or the way to
        // the requester is lost.
        const int kept = dup(STDOUT_FILENO);
        answers = kept >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0 ? fdopen(kept, "w") : nullptr;
    } else {
        startingFd = -1;   // serving: the answers are the worker's own from here on
        answers = fdopen(answerFd, "w");
    }
    if (!answers) {
        std::fputs("rotbench-cli bench: cannot keep a descriptor for the worker's answers\n", stderr);
        return 1;
    }
    // Flushed line by line: a pipe is fully buffered, and a requester waiting for its answer would
    // otherwise wait forever. A false result ends the loop.
    const auto answer = [&](const std::string &line) {
        std::fputs((line + "\n").c_str(), answers);
        return std::fflush(answers) == 0;
    };
    std::vector<RowRun> runs(subjects.size());
    std::vector<bool> prepared(subjects.size(), false);
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    bool ok = true;
    while (ok && (length = getline(&buffer, &capacity, stdin)) > 0) {
        std::string line(buffer, size_t(length));
        if (line.back() == '\n') line.pop_back();
        const size_t space = line.find(' ');
        // "sample 2 360" splits into "sample" and "2 360"; without a space the whole line is the
        // verb.
        const std::string verb = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "hello" && rest.empty()) {
            ok = answer("rotbench-worker " + std::to_string(kWorkerProtocol) + " " + ROTBENCH_VERSION);
        } else if (verb == "build" && rest.empty()) {
            const BuildInfo b = readBuild();
            ok = answer("build\t" + visible(b.compiler) + "\t" + visible(b.buildType) + "\t" + visible(b.flags));
        } else if (verb == "rows" && rest.empty()) {
            ok = answer("rows " + std::to_string(subjects.size()));
            for (size_t k = 0; k < subjects.size() && ok; k++) {
                const Row &r = subjects[k].row;
                ok = answer("row\t" + std::to_string(k) + "\t" + kindName(r.kind) + "\t" + std::to_string(r.algo) +
                            "\t" + std::to_string(r.threads) + "\t" + (r.engine ? engineName(*r.engine) : "-") + "\t" +
                            visible(r.name));
            }
        } else if (verb == "left" && rest.empty()) {
            ok = answer("left " + std::to_string(leftOut.size()));
            for (size_t k = 0; k < leftOut.size() && ok; k++) ok = answer("left\t" + visible(leftOut[k]));
        } else if (verb == "prepare" && indexIn(rest, long(subjects.size())) >= 0) {
            const long k = indexIn(rest, long(subjects.size()));
            // warmUp puts the angle back to 0, so preparing a row again restarts its sequence of
            // angles. The step count it sizes is replaced by each sample request's own.
            const double stepSeconds = warmUp(subjects[size_t(k)], plan, runs[size_t(k)]);
            prepared[size_t(k)] = true;
            char text[64];
            std::snprintf(text, sizeof text, "prepared %ld %.9g", k, stepSeconds);
            ok = answer(text);
        } else if (verb == "sample") {
            const size_t gap = rest.find(' ');
            const long k = indexIn(rest.substr(0, gap), long(subjects.size()));
            const long steps = gap == std::string::npos ? -1 : indexIn(rest.substr(gap + 1), 100000000);
            // k is tested before it indexes prepared. A missing step count arrives here as -1, and
            // 0 steps are refused too.
            if (k < 0 || steps < 1 || !prepared[size_t(k)]) {
                ok = answer(k >= 0 && steps >= 1 ? "error row " + std::to_string(k) + " is not prepared"
                                                 : "error sample takes a row and a step count");
                continue;
            }
            RowRun &run = runs[size_t(k)];
            run.steps = int(steps);   // the angle goes on from the last sample, as the other side's does
            Samples taken;
            takeSample(subjects[size_t(k)], run, taken);
            // A wrong output withholds the figures, but the worker goes on serving.
            if (!taken.outputFailure.empty()) {
                ok = answer("error row " + std::to_string(k) + " fails its check after the sample (" +
                            taken.outputFailure + ")");
                continue;
            }
            char text[128];
            std::snprintf(text, sizeof text, "sample %ld %.9g %.4f %.4f", k, taken.rates[0], taken.cpuShare[0],
                          taken.steal[0]);
            ok = answer(text);
        } else if (verb == "quit") {
            break;
        } else {
            ok = answer("error unknown request '" + visible(line) + "'");
        }
    }
    // getline allocates with malloc and regrows the one buffer across requests, so it is freed
    // once, here.
    std::free(buffer);
    std::fclose(answers);
    return ok ? 0 : 1;
}
