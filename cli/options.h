// Command-line pieces shared by the companion's commands.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rotation/engine.h"

// A command line the user must correct: reported in one line with a pointer to the command's
// help, exit status 2.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string &what, std::string unknownOption = "")
        : std::runtime_error(what), unknownOption(std::move(unknownOption)) {}
    std::string unknownOption;   // an option the command does not have, to suggest a near one for
};

// " (did you mean 'NAME'?)" for the candidate closest to word, when one is close enough to be a
// slip of the keys (a few letters off, or word cut short); otherwise the empty string.
std::string didYouMean(const std::string &word, const std::vector<std::string> &candidates);

// The options ("--name") a usage text names, in order of first mention.
std::vector<std::string> optionsIn(const std::string &usage);

// Walks "--name value", "--name=value" and "--flag" arguments of one command.
class ArgWalker {
public:
    ArgWalker(int argc, char **argv) : argc_(argc), argv_(argv) {}
    // Takes the next argument; false at the end. name() is the option's name without its value.
    bool next();
    const std::string &name() const { return name_; }
    // The option's value, from "=value" or the next argument; a missing one is a UsageError.
    std::string value();
    // For flags: a UsageError if the option was given a value with "=".
    void noValue() const;
    [[noreturn]] void unknown() const;

private:
    int argc_;
    char **argv_;
    int i_ = 0;
    std::string name_;
    bool hasInline_ = false;
    std::string inline_;
};

// An algorithm by index (0 to 10, x for 10) or by its display name exactly.
int parseAlgo(const std::string &text);

// A comma list of algorithms, each once, in the order given; a comma inside parentheses belongs to
// the name ("boundary(int, pre)").
std::vector<int> parseAlgoList(const std::string &text);

// Whole degrees 0 to 359: one angle, an ascending range "A-B", or a comma list of either.
std::vector<int> parseAngles(const std::string &text);

// A whole decimal number from low to high, nothing around it (no sign, no space); none otherwise.
std::optional<int> wholeNumber(const std::string &text, int low, int high);
// The same in 64 bits; with sizes, a last K, M or G multiplies it by 2^10, 2^20 or 2^30 ("32K" is
// 32768). None for an empty text, a sign, a space, any other letter, or a value past 64 bits or
// outside low to high.
std::optional<long long> wholeSize(const std::string &text, long long low, long long high, bool sizes);
// The same for the option name, a UsageError otherwise: "--rounds takes a whole number from 1 to
// 10000, not '0'".
int parseWhole(const std::string &name, const std::string &text, int low, int high);
// A decimal number from low to high, finite, nothing around it (no space); none otherwise.
std::optional<double> decimalNumber(const std::string &text, double low, double high);
// The same for the option name, a UsageError otherwise: "--noise takes a percentage from 0 to
// 100, not 'x'", what being "a percentage from 0 to 100".
double parseNumber(const std::string &name, const std::string &text, double low, double high, const std::string &what);
// Seconds from 0 to 86400 for the option name, a UsageError otherwise.
double parseSeconds(const std::string &name, const std::string &text);

// "plain" or "tuned", and "both" for both where both is allowed (a UsageError with a suggestion
// for anything else). The engines in that order.
std::vector<Engine> parseEngines(const std::string &text, bool bothAllowed);
const char *engineName(Engine engine);

// A thread count for the tuned engine, the ceiling and the peers: a whole number from 1 to 1024,
// or "all" for every CPU this process may run on.
int parseThreads(const std::string &text);
// "1,4,all": ascending, each once.
std::vector<int> parseThreadList(const std::string &text);

// The two options' lines in a command's usage.
#define ENGINE_OPTIONS_USAGE                                                                          \
    "  --engine ENGINE  plain (default): each algorithm as written, on one thread, as the window\n"  \
    "                   runs it; tuned: the same outputs bit for bit, vector code and threads\n"    \
    "  --threads N      the tuned engine's threads: 1 to 1024, or all for every CPU this process\n" \
    "                   may use (default 1)\n"

// The --engine and --threads options of render and verify, set on the engine before a run.
struct EngineOptions {
    Engine engine = Engine::Plain;
    int threads = 1;
    // Takes the walker's current option if it is one of the two; false otherwise.
    bool take(ArgWalker &args);
    // After the last option: more than one thread is a UsageError for the plain engine, which
    // runs on one; for the tuned engine the thread count is set.
    void apply() const;
};

// An output path that may hold one integer field (%d with optional flags and width, as in
// "frame-%03d.png"), replaced by the angle; "%%" stands for "%". Nothing else is taken from it
// as a format, so the path cannot make the program read or write anything but the file.
class OutputPattern {
public:
    explicit OutputPattern(const std::string &pattern);
    bool hasField() const { return hasField_; }
    std::string at(int angle) const;

private:
    std::string prefix_, suffix_;   // "%%" already turned into "%"
    bool hasField_ = false;
    bool leftAlign_ = false, zeroPad_ = false, plus_ = false, space_ = false;
    int width_ = 0;
};
