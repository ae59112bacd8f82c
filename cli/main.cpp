// rotbench-cli: the window program's rotation engine without a window.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/text.h"
#include "rotation/registry.h"

namespace {

struct Command {
    const char *name;
    int (*run)(int, char **);
    const char *usage;
    const char *summary;
};

const Command kCommands[] = {
    {"render", renderCommand, kRenderUsage, "rotate the source by given angles and write the outputs"},
    {"verify", verifyCommand, kVerifyUsage, "check the promises the algorithms make, at every angle"},
    {"bench", benchCommand, kBenchUsage, "time the algorithms, the copy ceiling and peer libraries"},
};

void printUsage(FILE *to)
{
    std::fputs("usage: rotbench-cli COMMAND [OPTIONS]\n"
               "       rotbench-cli --help | --version\n\ncommands:\n", to);
    for (const Command &c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fputs("\n'rotbench-cli COMMAND --help' describes a command's options.\n\nalgorithms:\n", to);
    for (int i = 0; i < kAlgoCount; i++) std::fprintf(to, "  %2d  %s\n", i, algos[i]);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("rotbench-cli: no command given\n", stderr);
        printUsage(stderr);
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
                std::fputs(c.usage, stdout);
                return 0;
            }
        }
        try {
            return c.run(argc - 1, argv + 1);
        } catch (const UsageError &e) {
            std::fprintf(stderr, "rotbench-cli %s: %s\n", c.name, visible(e.what()).c_str());
            std::fputs(c.usage, stderr);
            return 2;
        }
    }
    std::fprintf(stderr, "rotbench-cli: unknown command '%s'\n", visible(first).c_str());
    printUsage(stderr);
    return 2;
}
