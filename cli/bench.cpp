// bench: the eleven algorithms, the copy ceiling and the peer libraries timed in one run.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/bench_run.h"
#include "cli/chart.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/peers.h"
#include "cli/report.h"
#include "cli/source.h"
#include "image/buffers.h"
#include "rotation/registry.h"

// Fills the sampling numbers in from kFullPlan and kQuickPlan, the plans benchCommand measures
// with, so a changed plan changes the help as well.
std::string benchUsage()
{
    const Plan &full = kFullPlan;
    char stopping[1024], quick[128];
    std::snprintf(stopping, sizeof stopping,
                  "Stopping rule: each row runs %d untimed warm-up steps; then the rows take their samples in\n"
                  "turns, one sample of each row per round, so that a slow spell of a shared machine falls on\n"
                  "all of them alike. A sample is as many runs of %d steps as take at least %.2f s at the row's\n"
                  "warm-up speed. %d rounds, or fewer once one more would carry the rounds past %.0f s, but\n"
                  "never fewer than %d. ",
                  full.warmupSteps, full.unitSteps, full.minSampleSeconds, full.rounds, full.capSeconds,
                  full.minRounds);
    std::snprintf(quick, sizeof quick, "  --quick          a smoke run: %s\n", describePlan(kQuickPlan).c_str());
    // The first literal has to become a std::string, since + cannot join two character arrays.
    // These parts are not printf formats, so the "99%" in them is written with a single percent
    // sign.
    return std::string(
               "usage: rotbench-cli bench [--algo LIST] [--image FILE.png] [--quick]\n"
               "                          [--format table|csv|json|markdown] [--output FILE]\n"
               "                          [--chart FILE.svg] [--no-peers]\n"
               "\n"
               "Times start-up once (the image read included), then in the same run: the copy ceiling (a\n"
               "memcpy of the 4 MiB output buffer: no rotation can write its output faster), each selected\n"
               "algorithm, and the peer libraries built in (OpenCV warpAffine, nearest, with one thread and\n"
               "with all; pixman's nearest transformed composite, SRC). All turn the same 1024 x 1024 source\n"
               "about the same centre the same way, one degree a step from 1 degree on, as the window\n"
               "program steps. Before it is timed, each peer's output is checked against simple's at 30, 135\n"
               "and 250 degrees: at least 99% of its pixels must equal simple's or one of their eight\n"
               "neighbours.\n"
               "\n") +
           stopping +
           "Each row reports the median, minimum and maximum steps per second of its\n"
           "samples, ns per output pixel at the median, and the median over simple's (needs simple among\n"
           "the algorithms) and over the ceiling's.\n"
           "\n"
           "  --algo LIST      the algorithms to time, in this order: 0 to 10 (x also means 10) or names\n"
           "                   exactly as 'rotbench-cli --help' lists them, separated by commas\n"
           "                   (default: all eleven)\n"
           "  --image FILE     the source: an 8-bit RGB or RGBA PNG file, its bottom-left\n"
           "                   1024 x 1024 corner, upright, transparent black beyond a smaller\n"
           "                   picture (default: the generated test pattern). A file that cannot\n"
           "                   be used is an error: exit status 1, nothing timed.\n" +
           quick +
           "  --format FORMAT  table (the default, headed by the machine and the build), csv, json or\n"
           "                   markdown\n"
           "  --output FILE    the report goes to FILE instead of standard output\n"
           "  --chart FILE     also a bar chart of the rows, as SVG\n"
           "  --no-peers       time no peer library\n"
           "\n"
           "Progress goes to standard error while it runs, when that is a terminal. Exit status 1 when\n"
           "the image cannot be used, a peer fails its check (it is left out of the report) or a file\n"
           "cannot be written.\n";
}

namespace {

// Items are split at commas outside parentheses, so "boundary(int, pre)" stays one name.
std::vector<int> parseAlgoList(const std::string &text)
{
    std::vector<int> list;
    std::string item;
    int depth = 0;
    // Runs one position past the end, where a made-up comma closes the last item: "3,boundary(int,
    // pre)" gives "3" and "boundary(int, pre)". An empty text therefore still hands one empty item
    // to parseAlgo.
    for (size_t k = 0; k <= text.size(); k++) {
        const bool end = k == text.size();
        const char ch = end ? ',' : text[k];
        if (!end && (ch != ',' || depth > 0)) {
            // Only a depth above 0 shields a comma. A stray ")" takes the depth below 0 and commas
            // go on splitting; an unclosed "(" keeps the rest of the text in one item.
            depth += (ch == '(') - (ch == ')');
            item += ch;
            continue;
        }
        const int algo = parseAlgo(item);
        // Compares the parsed numbers, not the spellings, so two ways of writing one algorithm,
        // such as "10,x", count as a repeat.
        for (int seen : list)
            if (seen == algo) throw UsageError("algorithm '" + item + "' is listed twice");
        list.push_back(algo);
        item.clear();
    }
    return list;
}

// Matches exactly, case included: "CSV" or an empty text throws UsageError.
Format parseFormat(const std::string &text)
{
    if (text == "table") return Format::Table;
    if (text == "csv") return Format::Csv;
    if (text == "json") return Format::Json;
    if (text == "markdown") return Format::Markdown;
    throw UsageError("unknown format '" + text + "' (table, csv, json or markdown)");
}

// Rounds to whole seconds before choosing the form, so 59.6 becomes "1 min 00 s" and not "60 s";
// 125.4 becomes "2 min 05 s".
std::string duration(double seconds)
{
    const int s = int(std::lround(seconds));
    char text[32];
    if (s >= 60)
        std::snprintf(text, sizeof text, "%d min %02d s", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%d s", s);
    return text;
}

// One line on standard error, rewritten in place: the phase, the row, the time left.
void showProgress(const std::vector<Subject> &subjects, const RunState &s)
{
    std::string left;
    // With less than a second to go, the estimate is dropped instead of being shown as "0 s".
    if (s.secondsLeft >= 1) left = ", about " + duration(s.secondsLeft) + " left";
    const std::string phase =
        s.warmingUp ? "warm-up" : "round " + std::to_string(s.round + 1) + " of " + std::to_string(s.rounds);
    // The carriage return goes back to the line's start and the escape sequence erases to its end,
    // so a shorter text leaves no remains of a longer one. Round and row count from 0 and are
    // shown from 1.
    std::fprintf(stderr, "\r\033[K%s, row %d of %d: %s%s", phase.c_str(), s.row + 1, s.rows,
                 subjects[s.row].label.c_str(), left.c_str());
    std::fflush(stderr);
}

// Takes a fraction: 0.9912 gives "99.12%". The rounding is for display alone; the peer check
// compares the unrounded value.
std::string percent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100 * fraction);
    return text;
}

}  // namespace

// Works in a fixed order: options, output paths, start-up, peer checks, timing, report, chart. An
// output path or a source that cannot be used returns 1 before anything is measured; a later
// failure only sets status, so the results of a long run still come out. A UsageError is not
// caught here and goes to the caller.
int benchCommand(int argc, char **argv)
{
    // Starts with all algorithms in index order; --algo replaces the whole list, and its order
    // becomes the order of the rows.
    std::vector<int> algoList;
    for (int a = 0; a < kAlgoCount; a++) algoList.push_back(a);
    bool quick = false, peersWanted = true;
    Format format = Format::Table;
    std::string output, chart;
    // Optional, so that an empty --image value still counts as an image that was asked for. For
    // output and chart, an empty string means not given.
    std::optional<std::string> image;
    ArgWalker args(argc, argv);
    // Nothing is opened or timed until the whole line has been read. A repeated option overrides
    // its earlier value.
    while (args.next()) {
        if (args.name() == "--algo")
            algoList = parseAlgoList(args.value());
        else if (args.name() == "--image")
            image = args.value();
        else if (args.name() == "--quick")
            args.noValue(), quick = true;
        else if (args.name() == "--format")
            format = parseFormat(args.value());
        else if (args.name() == "--output")
            output = args.value();
        else if (args.name() == "--chart")
            chart = args.value();
        else if (args.name() == "--no-peers")
            args.noValue(), peersWanted = false;
        else
            args.unknown();
    }
    const Plan &plan = quick ? kQuickPlan : kFullPlan;
    std::string error;
    // Before minutes of work whose result would have nowhere to go.
    for (const std::string &path : {output, chart})
        if (!path.empty() && !checkOutputPath(path, &error)) {
            std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(path).c_str(), error.c_str());
            return 1;
        }

    Report report;
    report.machine = readMachine();
    report.build = readBuild();
    report.build.opencv = opencvVersion();
    report.build.pixman = pixmanVersion();
    report.source = image ? *image : "test pattern";

    // Start-up is timed by itself, so its cost appears as startupMs and stays out of the rows'
    // rates. The clock counts in seconds, hence the factor 1000.
    const double t0 = now();
    if (!startupWithImage(image ? image->c_str() : nullptr, &error)) {
        std::fprintf(stderr, "rotbench-cli bench: %s\n", visible(error).c_str());
        return 1;
    }
    report.startupMs = (now() - t0) * 1000;

    // Rows and what times them, side by side: the ceiling, the algorithms, then the peers that pass.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    int status = 0;
    // Index k must mean the same row in rows and subjects, because the rates are handed back by
    // index after the timing. Add to both or to neither. The ceiling has to stay first: it is
    // split off by position at the end.
    std::vector<Row> rows = {{RowKind::Ceiling, -1, "memcpy 4 MiB", 1, {}}};
    // The copy ignores the angle, as it moves the same bytes at every step.
    std::vector<Subject> subjects = {
        {"copy ceiling", [] {}, [](int) { std::memcpy(rotatedPixels, basePixels, sizeof(Pixel) * kPixels); }}};
    for (int algo : algoList) {
        rows.push_back({RowKind::Algorithm, algo, algos[algo], 1, {}});
        // The lambda captures algo by value: it is called in measure, long after this loop's
        // variable is gone.
        subjects.push_back({rowLabel(rows.back()), [] {}, [algo](int degrees) { runAlgorithm(algo, degrees); }});
    }
    if (!peersWanted) report.notes.push_back("peers: left out (--no-peers)");
    // With --no-peers the loop runs over an empty vector, so no peer is made or checked. Otherwise
    // peers are requested for one thread and for as many as the machine has cores.
    for (const Peer &peer : peersWanted ? makePeers({1, report.machine.cores}) : std::vector<Peer>()) {
        const Row row = {RowKind::Peer, -1, peer.name, peer.threads, {}};
        const std::string label = rowLabel(row);
        if (!peer.note.empty()) report.notes.push_back("prepare: " + peer.note);
        if (terminal) std::fprintf(stderr, "\r\033[Kchecking %s against simple", label.c_str());
        // Checked before the timing starts, so the comparison costs no row any time.
        const PeerCheck check = checkPeer(peer);
        const std::string fractions = percent(check.equal) + " of pixels equal to simple's, " +
                                      percent(check.nearby) + " equal or a one-pixel neighbour";
        // The share with neighbours decides, not the exact one: nearest-pixel sampling may round
        // to the next pixel and still show a correct rotation.
        if (check.nearby < kCheckMinimum) {
            // Clears the "checking" line first, or the message would be written onto its end.
            if (terminal) std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "rotbench-cli bench: %s fails its check against simple (%s); left out\n",
                         label.c_str(), fractions.c_str());
            report.notes.push_back("check: " + label + ": " + fractions + "; FAILED, left out");
            status = 1;
            // Leaves before either push_back, which keeps rows and subjects in step; the other
            // peers are still checked and timed.
            continue;
        }
        report.notes.push_back("check: " + label + ": " + fractions);
        rows.push_back(row);
        subjects.push_back({label, peer.select, peer.step});
    }

    // Returns one Rates per subject, in the order of subjects. The callback prints nothing unless
    // standard error is a terminal, so a redirected log gets no control sequences.
    const std::vector<Rates> rates = measure(subjects, plan, [&](const RunState &s) {
        if (terminal) showProgress(subjects, s);
    });
    if (terminal) std::fputs("\r\033[K", stderr);
    for (size_t k = 0; k < rows.size(); k++) rows[k].rates = rates[k];
    // The ceiling's sample count stands for the number of rounds, as each round takes one sample
    // of every row. It can be below the plan's number when the time cap ends the run early.
    report.sampling = describePlan(plan) + "; " + std::to_string(rates[0].samples) + " rounds run";
    report.ceiling = rows.front();
    // Skips the ceiling, which the report holds in a field of its own.
    report.results.assign(rows.begin() + 1, rows.end());

    const std::string text = formatReport(report, format);
    if (output.empty()) {
        std::fputs(text.c_str(), stdout);
    } else if (!writeText(output, text, &error)) {
        std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(output).c_str(), error.c_str());
        status = 1;
    }
    // Tried even when the report could not be written, so one bad path does not cost the other
    // file.
    if (!chart.empty() && !writeText(chart, chartSVG(report), &error)) {
        std::fprintf(stderr, "rotbench-cli bench: cannot write %s: %s\n", visible(chart).c_str(), error.c_str());
        status = 1;
    }
    return status;
}
