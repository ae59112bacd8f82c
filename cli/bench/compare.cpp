// compare: bench results taken at different times side by side, row by row: one run a side, or
// several, each run then one observation of each row.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/bench/analysis/comparison.h"
#include "cli/bench/analysis/count_compare.h"
#include "cli/bench/export/comparison_report.h"
#include "cli/bench/export/count_report.h"
#include "cli/bench/record/json.h"
#include "cli/bench/record/numbers.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/text.h"

// Options, defaults and exit statuses are promised here and carried out below, so a change to
// either side needs the other.
const char kCompareUsage[] =
    "usage: rotbench-cli compare BASE.json NEW.json [--format table|csv|json|markdown]\n"
    "       rotbench-cli compare BASE1.json BASE2.json... -- NEW1.json NEW2.json...\n"
    "                            [--output FILE] [--html FILE.html] [--noise PCT]\n"
    "                            [--fail-on-slower PCT] [--fail-on-more PCT]\n"
    "\n"
    "Sets results of 'rotbench-cli bench --format json' (or --json FILE) taken at different times\n"
    "side by side. Rows are matched by kind, algorithm, engine and thread count (peers and ceilings\n"
    "by name and thread count); for each the two medians, the change in percent of steps per\n"
    "second, a two-sided p value of a Mann-Whitney U test, the same corrected by Holm's method over\n"
    "the matched rows, and a verdict: \"faster\" or \"slower\" when the corrected p is below 0.05\n"
    "and the change passes the noise floor, otherwise \"no clear change\". Rows found on one side\n"
    "only are listed as such.\n"
    "\n"
    "Several files a side: each run is one observation of each row (its median), since the samples\n"
    "of one run share that run's state of the machine and are no evidence about another run. Three\n"
    "runs a side cannot give p below 0.1; the report says what the runs given can reach.\n"
    "\n"
    "One file a side: the test is on the two runs' samples, which measures how steady each run was,\n"
    "not the drift between them. So a change gets no verdict while it lies within twice what the\n"
    "runs' reference rows (the copy ceilings and simple) moved, on a log scale, and the noise floor\n"
    "beyond that: a machine whose speed drifted between the runs moves every row, and not alike.\n"
    "For two builds, 'rotbench-cli ab' times both in one run and measures what this cannot.\n"
    "\n"
    "The warnings and load averages recorded in the inputs are carried into the report, and a\n"
    "summary line gives the geometric mean of the matched rows' changes.\n"
    "\n"
    "Two results of 'rotbench-cli count' are compared count by count instead: for each row found\n"
    "in both, every count that differs, with its exact difference and the change in percent (the\n"
    "CSV and JSON hold every count), then a summary line. Counts do not drift, so any change is\n"
    "real. A counts file against a timing file is an error. A partial counts file (its run was\n"
    "interrupted) is compared as far as it goes: each row it holds was counted to its last step,\n"
    "and a note says which side is partial and how many rows it did not count.\n"
    "\n"
    "  --format FORMAT      table (the default), csv, json or markdown\n"
    "  --output FILE        the comparison goes to FILE instead of standard output\n"
    "  --html FILE          the comparison as one self-contained page as well, its table sortable\n"
    "                       by clicking a column\n"
    "  --noise PCT          no verdict for a change smaller than PCT percent (default: 50 with one\n"
    "                       run a side, beyond the reference rows' drift; 0 with several)\n"
    "  --fail-on-slower PCT exit status 1 when a matched row is called slower by more than PCT\n"
    "                       percent (for CI)\n"
    "  --fail-on-more PCT   for counts files: exit status 1 when a count of a matched row grows by\n"
    "                       more than PCT percent\n"
    "\n"
    "Exit status 1 also when a file cannot be read or is not a bench result (one line saying why,\n"
    "nothing else printed): a result is a regular file or a pipe (<(...), /dev/stdin, a FIFO) of at\n"
    "most 64 MiB; 2 for a command line to correct, also when an output names a compared file, both\n"
    "outputs name one or both are -, however spelt. With --html -, the table goes to standard error.\n";

namespace {

// compare on two counts files: to standard output or output; the exit status: 1 when a file cannot
// be read or is not a counts result, the two count different steps, the output cannot be written,
// or (with failOnMore) a count of a matched row grows by more than that percentage.
int compareCounts(const InputText &baseInput, const InputText &freshInput, Format format, const std::string &output,
                  std::optional<double> failOnMore)
{
    const std::string &basePath = baseInput.path, &freshPath = freshInput.path;
    CountFile base, fresh;
    std::string error;
    // Gives back the exit status along with the message, so that a failure is one return
    // statement.
    const auto fail = [](const std::string &line) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", line.c_str());
        return 1;
    };
    // The second file is not read when the first fails, so error is about the first file at fault.
    // A timing file given beside a counts file ends here.
    if (!readCountsFile(baseInput, &base, &error) || !readCountsFile(freshInput, &fresh, &error)) return fail(error);
    if (base.angles != fresh.angles)
        return fail("the two files count different steps (degrees " + base.angles + " and " + fresh.angles +
                    "): their totals cannot be compared");
    const CountComparison comparison = compareCountFiles(base, fresh);
    const std::string text = formatCountComparison(comparison, basePath, freshPath, format);
    // The comparison goes out before the limit is checked, so a command that fails on
    // --fail-on-more still leaves its report.
    if (output.empty()) std::fputs(text.c_str(), stdout);
    else if (!writeText(output, text, &error)) return fail("cannot write " + visible(output) + ": " + error);
    // Tests whether a limit was given, not its value: --fail-on-more 0 is a limit, and then any
    // growth fails.
    if (!failOnMore) return 0;
    const std::vector<CountChange> grown = grownBeyond(comparison, *failOnMore);
    if (grown.empty()) return 0;
    std::vector<std::string> items;
    for (const CountChange &c : grown) items.push_back(c.base->label() + ": " + kCountNames[c.event] + " " + percentText(c.percent()));
    return fail(pastLimit(items, "counts grew by more than", fixed(*failOnMore, 2) + "%"));
}

// What compare's command line asks for.
struct CompareOptions {
    // Indexed by side throughout: 0 for the base, 1 for the new. Once parsed, neither side is
    // empty, which lets compareCommand look at the first file of each.
    std::vector<std::string> files[2];   // the base runs, the new ones
    Format format = Format::Table;
    // Empty means not given: the table then goes to a standard stream, and no page is written.
    std::string output, html;
    std::optional<double> failOnSlower, failOnMore;
    // The parser takes nothing below 0, so -1 cannot be mistaken for a --noise that was given.
    double noise = -1;   // percent; -1 for the default of the runs given
};

CompareOptions parseCompareOptions(int argc, char **argv)
{
    CompareOptions o;
    // Also the index of the side being filled: false is 0, true is 1. So A B -- C gives files[0] =
    // {A, B} and files[1] = {C}.
    bool split = false;
    const auto percentage = [](const std::string &name, const std::string &v) {
        return parseNumber(name, v, 0, 1e6, "a percentage of 0 or more");
    };
    ArgWalker args(argc, argv);
    while (args.next()) {
        if (args.name() == "--format") {
            o.format = parseFormat(args.value());
        } else if (args.name() == "--output") {
            o.output = args.value();
        } else if (args.name() == "--fail-on-slower") {
            o.failOnSlower = percentage("--fail-on-slower", args.value());
        } else if (args.name() == "--html") {
            o.html = args.value();
        } else if (args.name() == "--fail-on-more") {
            o.failOnMore = percentage("--fail-on-more", args.value());
        } else if (args.name() == "--noise") {
            o.noise = percentage("--noise", args.value());
        } else if (args.name() == "--") {
            if (split) throw UsageError("'--' given twice: it separates the base runs from the new ones");
            split = true;
        } else if (args.name().rfind("-", 0) == 0 && args.name() != "-") {
            // Reached only after '--' has been matched above, which this prefix test would
            // otherwise catch. A lone - is not an option and is kept as a file name.
            args.unknown();
        } else {
            o.files[split].push_back(args.name());
        }
    }
    if (!split) {
        // Without '--' both names were collected on the base side, so exactly two are needed to
        // tell base from new.
        if (o.files[0].size() != 2)
            throw UsageError("compare takes two result files, BASE.json and NEW.json, or runs on each side of '--'; " +
                             std::to_string(o.files[0].size()) + " given");
        // Copied before it is removed: BASE NEW becomes files[0] = {BASE}, files[1] = {NEW}.
        o.files[1] = {o.files[0][1]};
        o.files[0].pop_back();
    } else if (o.files[0].empty() || o.files[1].empty()) {
        throw UsageError(std::string("no result file ") + (o.files[0].empty() ? "before" : "after") + " '--'");
    }
    return o;
}

// The comparison of bench results, to its outputs; the exit status (1 when an output cannot be
// written or, with --fail-on-slower, a row is slower by more than asked).
int compareTimes(const CompareOptions &o, Comparison &c, const std::vector<std::string> &outputs)
{
    std::string error;
    // Fills in c from its runs, so it must come before formatComparison, comparisonPage and the
    // loop over c.matches.
    compareRows(c);
    const std::string text = formatComparison(c, o.format);
    // The page is written before the table goes out, so a page that cannot be written ends the
    // command with no table printed.
    if (!o.html.empty() && !writeText(o.html, comparisonPage(c), &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(o.html).c_str(), error.c_str());
        return 1;
    }
    // Figures beyond the range of a double (medians of samples near its top) cannot be shown.
    for (const Match &m : c.matches)
        if (m.base.row && m.fresh.row && !(std::isfinite(m.base.median) && std::isfinite(m.fresh.median) && std::isfinite(m.change)))
            std::fprintf(stderr, "rotbench-cli compare: warning: %s: a median or the change is beyond the range of a double%s\n",
                         labelOf(*m.base.row).c_str(), o.format == Format::Json ? " (null in the JSON)" : "");
    if (o.output.empty()) {
        // The stream depends on the outputs, because a page sent to standard output with --html -
        // must not be mixed with the table.
        std::fputs(text.c_str(), tableStream(outputs));
    } else if (!writeText(o.output, text, &error)) {
        std::fprintf(stderr, "rotbench-cli compare: cannot write %s: %s\n", visible(o.output).c_str(), error.c_str());
        return 1;
    }
    // As with counts, the report is already out and a limit of 0 still counts as given. Without a
    // limit, slower rows leave the status at 0.
    if (!o.failOnSlower) return 0;
    // Rows called slower, not merely changed: a large change with no verdict does not fail the
    // command.
    const std::vector<std::string> slower = slowerBeyond(c, *o.failOnSlower);
    if (slower.empty()) return 0;
    std::fprintf(stderr, "rotbench-cli compare: %s\n",
                 pastLimit(slower, "rows significantly slower by more than", fixed(*o.failOnSlower, 1) + "%").c_str());
    return 1;
}

}  // namespace

int compareCommand(int argc, char **argv)
{
    // Everything that can be settled without reading an input comes first: the command line,
    // clashes between outputs and inputs, and whether the outputs can be written. Only then are
    // the files read, and their content chooses between compareCounts and compareTimes.
    const CompareOptions o = parseCompareOptions(argc, argv);
    std::vector<std::string> outputs;
    std::vector<InputFile> inputs;
    // Options left out are empty strings, and passing these on would make them output names.
    for (const std::string &path : {o.output, o.html})
        if (!path.empty()) outputs.push_back(path);
    for (const std::vector<std::string> &side : o.files)
        for (const std::string &f : side) inputs.push_back({"compared", f});
    // Must come before anything writes an output: writing to a path that is also compared would
    // destroy a result before it was read.
    checkOutputs(outputs, inputs);

    std::string error;
    // Tested before the inputs are read, so a bad output path is reported without draining a pipe
    // for nothing.
    if (const std::string unwritable = firstUnwritable(outputs); !unwritable.empty()) {
        std::fprintf(stderr, "rotbench-cli compare: %s\n", unwritable.c_str());
        return 1;
    }
    // Each file read once, in the order given: a pipe cannot be read again.
    std::vector<InputText> texts[2];
    for (int side = 0; side < 2; side++)
        for (const std::string &f : o.files[side]) {
            // The entry goes in first and is filled in place, keeping the path beside its text for
            // later messages. The first failure ends the command with nothing compared.
            texts[side].push_back({f, ""});
            std::string why;
            if (!readJsonFile(f, &texts[side].back().text, &why)) {
                std::fprintf(stderr, "rotbench-cli compare: %s: %s\n", visible(f).c_str(), why.c_str());
                return 1;
            }
        }
    // Counts do not drift: one file a side, compared exactly.
    if (isCountsText(texts[0][0].text) || isCountsText(texts[1][0].text)) {
        // A counts file at the head of either side is enough to come this way. Options that belong
        // to timing are refused rather than ignored, so a limit set for CI cannot silently go
        // unchecked.
        if (o.files[0].size() != 1 || o.files[1].size() != 1) throw UsageError("counts are compared one file with one");
        if (o.failOnSlower) throw UsageError("--fail-on-slower is for timing files; counts take --fail-on-more");
        if (!o.html.empty()) throw UsageError("--html is for timing files");
        return compareCounts(texts[0][0], texts[1][0], o.format, o.output, o.failOnMore);
    }
    // The counterpart for timing files, which have no counts to hold against that limit.
    if (o.failOnMore) throw UsageError("--fail-on-more is for counts files; timing files take --fail-on-slower");
    Comparison c;
    for (int side = 0; side < 2; side++)
        for (const InputText &in : texts[side]) {
            // side chooses the list; the new element is made first and then read into, so the runs
            // keep the order of the command line.
            std::vector<BenchResult> &runs = side ? c.fresh : c.base;
            runs.emplace_back();
            if (!readBenchResult(in, &runs.back(), &error)) {
                std::fprintf(stderr, "rotbench-cli compare: %s\n", error.c_str());
                return 1;
            }
        }
    // A --noise given wins, 0 included. Otherwise the default is kSingleRunNoise for exactly one
    // run a side; three against three, or one against three, gets 0.
    c.noise = o.noise >= 0 ? o.noise : c.base.size() == 1 && c.fresh.size() == 1 ? kSingleRunNoise : 0;
    return compareTimes(o, c, outputs);
}
