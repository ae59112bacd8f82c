// rotbench-cli: the window program's rotation engine without a window.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/bench/count/count_run.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/signals.h"
#include "cli/text.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

namespace {

struct Command {
    const char *name;
    int (*run)(int, char **);
    std::string (*usage)();
    const char *summary;
    std::string (*vectorsProblem)() = tunedVectorsProblem;   // why the vector path asked for cannot be had
};

const Command kCommands[] = {
    {"render", renderCommand, [] { return std::string(kRenderUsage); }, "rotate the source by given angles and write the outputs"},
    {"verify", verifyCommand, [] { return std::string(kVerifyUsage); }, "check the promises the algorithms make, at every angle"},
    {"bench", benchCommand, benchUsage, "time the algorithms, the copy ceiling and peer libraries"},
    {"count", countCommand, [] { return std::string(kCountUsage); }, "count instructions, accesses and simulated cache misses per pixel",
     countVectorsProblem},
    {"compare", compareCommand, [] { return std::string(kCompareUsage); }, "set two bench results side by side, row by row"},
    {"ab", abCommand, abUsage, "time two builds against each other in one run, in turns"},
};

void printUsage(FILE *to)
{
    std::fputs("usage: rotbench-cli COMMAND [OPTIONS]\n"
               "       rotbench-cli --help | --version\n\ncommands:\n", to);
    for (const Command &c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fputs("\n'rotbench-cli COMMAND --help' describes a command's options.\n\nalgorithms:\n", to);
    for (int i = 0; i < kAlgoCount; i++) std::fprintf(to, "  %2d  %s\n", i, algos[i]);
}

// Standard output flushed and checked: a closed pipe or a full disk there is said in one line
// and status 1, after every file the command wrote is safe (SIGPIPE is ignored for that).
int flushed(const char *command, int status)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "rotbench-cli %s: cannot write standard output: %s\n", command, std::strerror(errno));
    return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Every command stops on the same signals through the same handler (cli/signals.h).
    catchStops();
    if (argc < 2) {
        std::fputs("rotbench-cli: no command given; try 'rotbench-cli --help'\n", stderr);
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        printUsage(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("rotbench-cli %s\n", ROTBENCH_VERSION);
        return 0;
    }
    for (const Command &c : kCommands) {
        if (first != c.name) continue;
        for (int i = 2; i < argc; i++) {
            if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
                std::fputs(c.usage().c_str(), stdout);
                return 0;
            }
        }
        // A vector path that was asked for and cannot be had: timing or checking another path
        // under its name would mislead.
        if (const std::string vectors = c.vectorsProblem(); !vectors.empty()) {
            std::fprintf(stderr, "rotbench-cli %s: %s\n", c.name, visible(vectors).c_str());
            return 2;
        }
        try {
            return flushed(c.name, c.run(argc - 1, argv + 1));
        } catch (const UsageError &e) {
            // One line: what is wrong, a near option where the user's looks like a slip, where
            // to read more. The whole usage would push the line itself off the screen.
            const std::string hint = e.unknownOption.empty() ? "" : didYouMean(e.unknownOption, optionsIn(c.usage()));
            std::fprintf(stderr, "rotbench-cli %s: %s%s; try 'rotbench-cli %s --help'\n", c.name, visible(e.what()).c_str(), hint.c_str(),
                         c.name);
            return 2;
        }
    }
    std::vector<std::string> names;
    for (const Command &c : kCommands) names.push_back(c.name);
    std::fprintf(stderr, "rotbench-cli: unknown command '%s'%s; try 'rotbench-cli --help'\n", visible(first).c_str(),
                 didYouMean(first, names).c_str());
    return 2;
}
