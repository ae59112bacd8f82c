/*
 * Parses one command's options, checks how they combine, then turns and writes one frame for each
 * angle. Every frame goes through the shared buffer rotatedPixels: a kernel or an engine fills it,
 * and writeOutput() takes it from there before the next angle overwrites it. The order of set-up
 * matters: usage checks come before start-up, the kernel is loaded after it, and stops are watched
 * just before the first frame. Signals reach the loop through stopSignal, which is tested between
 * frames and after a failed write.
 */
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "cli/source.h"
#include "image/buffers.h"
#include "rotation/registry.h"

const char kRenderUsage[] =
    "usage: rotbench-cli render --algo ALGO | --kernel FILE.so --angle ANGLES --output PATH\n"
    "                           [--format png|raw] [--image FILE] [--engine plain|tuned]\n"
    "                           [--threads N|all] [--kernel-timeout S]\n"
    "\n"
    "Runs start-up once, then the algorithm once at each angle in the order given, and writes\n"
    "each output picture. Over several angles, progress goes to standard error when that is a\n"
    "terminal.\n"
    "\n"
    "  --algo ALGO      0 to 10 (x also means 10) or a name exactly as 'rotbench-cli --help' lists\n"
    "  --kernel FILE    instead of an algorithm, a rotation kernel of your own: a shared library\n"
    "                   built against rotbench/kernel.h, run inside this program (trusted code),\n"
    "                   its rows split over --threads N bands (default 1: all rows in one call),\n"
    "                   the output cleared to 0 before each angle. One that cannot be loaded is an\n"
    "                   error: exit status 1, nothing written.\n"
    KERNEL_TIMEOUT_USAGE
    "  --angle ANGLES   whole degrees 0 to 359: 45, a range 0-359, or a list 1,30,45\n"
    "  --output PATH    a .png path gets an 8-bit RGBA PNG, upright; any other path the raw\n"
    "                   buffer (4,194,304 bytes, row 0 first, bytes R, G, B, A). With several\n"
    "                   angles PATH holds one integer field replaced by the angle, such as\n"
    "                   frame-%03d.png; write %% for a literal %. - is standard output (raw\n"
    "                   unless --format png). A device or FIFO is written in place; any other\n"
    "                   file is replaced whole, through a temporary beside it, or not at all.\n"
    "  --format FORMAT  png or raw, whatever PATH ends in\n"
    "  --image FILE     the source: an 8-bit RGB or RGBA PNG file, its bottom-left\n"
    "                   1024 x 1024 corner, upright, transparent black beyond a smaller\n"
    "                   picture (default: the generated test pattern). A file that cannot\n"
    "                   be used is an error: exit status 1, nothing written. The outputs may\n"
    "                   replace it (it is read first), never the --kernel file.\n"
    ENGINE_OPTIONS_USAGE
    "\n"
    "Interrupted (SIGINT, SIGTERM, SIGHUP), render keeps the frames written and exits with status\n"
    "130, 143 or 129.\n";

namespace {

// The match is exact, so "PNG" in capitals is refused. Without --format this is not called, and
// the path's ending decides.
OutputFormat parseOutputFormat(const std::string &text)
{
    if (text == "png") return OutputFormat::Png;
    if (text == "raw") return OutputFormat::Raw;
    throw UsageError("unknown format '" + text + "' (png or raw)");
}

}  // namespace

// Returns 0 when all frames are written, 1 when start-up, the kernel's loading or a write fails,
// and 128 plus the signal's number when stopped. Wrong options leave as a UsageError. Each option
// handled by name below is assigned, so a later --angle replaces an earlier one and does not add
// to it.
int renderCommand(int argc, char **argv)
{
    // Stays negative until --algo is given; the checks after the loop rely on that.
    int algo = -1;
    std::optional<std::string> kernelFile;
    double kernelTimeout = kDefaultKernelTimeout;
    std::vector<int> angles;
    std::string output;
    std::optional<OutputFormat> format;
    std::optional<std::string> image;
    EngineOptions engine;
    ArgWalker args(argc, argv);
    while (args.next()) {
        // The engine options see each argument first; only one that take() declines is compared
        // with the names below.
        if (engine.take(args)) continue;
        if (args.name() == "--algo")
            algo = parseAlgo(args.value());
        else if (args.name() == "--kernel")
            kernelFile = args.value();
        else if (args.name() == "--kernel-timeout")
            kernelTimeout = parseKernelTimeout(args.value());
        else if (args.name() == "--angle")
            angles = parseAngles(args.value());
        else if (args.name() == "--output")
            output = args.value();
        else if (args.name() == "--format")
            format = parseOutputFormat(args.value());
        else if (args.name() == "--image")
            image = args.value();
        else
            args.unknown();
    }
    // This test and the next together let through exactly one of --algo and --kernel.
    if (algo >= 0 && kernelFile) throw UsageError("--algo and --kernel exclude each other");
    if (algo < 0 && !kernelFile) throw UsageError("missing --algo (or --kernel)");
    if (angles.empty()) throw UsageError("missing --angle");
    if (output.empty()) throw UsageError("missing --output");
    // Built once output is known not to be empty. Several angles need a field in it, as without
    // one all frames would share a single path.
    const OutputPattern pattern(output);
    if (angles.size() > 1 && !pattern.hasField())
        throw UsageError("several angles need an output path with a field such as frame-%03d.png");
    // The engine's settings are applied for an algorithm alone. With a kernel, engine.threads is
    // still used: it goes to runKernel() below.
    if (!kernelFile)
        engine.apply();
    else if (engine.engine == Engine::Tuned)
        throw UsageError("--engine is for the algorithms; a kernel runs as it is");
    // The outputs may replace the --image file, which is read before any is written, but never the
    // kernel's. Each frame is checked alone: a repeated angle writes its frame again.
    if (kernelFile)
        for (int a : angles) checkOutputs({pattern.at(a)}, {{"--kernel", *kernelFile}});

    if (!startupOrSay("render", image)) return 1;
    std::string error;
    Kernel kernel;
    // The callback reads stopSignal each time it is called, so it sees a signal that arrives
    // later; a value copied here would stay as it was at this moment.
    watchKernels({kernelTimeout, [] { return int(stopSignal); }, nullptr});
    if (kernelFile && !loadKernel(*kernelFile, &kernel, &error)) {
        std::fprintf(stderr, "rotbench-cli render: %s\n", error.c_str());
        return 1;
    }
    // Its destructor clears the line on every return from here on. The paths that print a message
    // call clear() themselves first, so that the message does not land on the progress line.
    Progress progress;
    // A stop signal ends the frames before the next one, or the wait for a FIFO's reader; the
    // frames written stay. One that comes while a frame is written to a temporary removes it and
    // ends the process at once.
    watchStops(true);
    // The count passed in is the loop index k: frames 0 to k - 1 were written and frame k was not.
    // For SIGINT, which is signal 2, the status is 128 + 2 = 130.
    const auto interrupted = [&](size_t written) {
        progress.clear();
        std::fprintf(stderr, "rotbench-cli render: interrupted by %s after %zu of %zu frames\n", signalName(stopSignal),
                     written, angles.size());
        return 128 + stopSignal;
    };
    for (size_t k = 0; k < angles.size(); k++) {
        // A signal that came during the previous frame is noticed here, with that frame already
        // counted as written.
        if (stopSignal) return interrupted(k);
        const int a = angles[k];
        // A single frame shows no progress. The number shown starts at 1, so k = 0 with three
        // angles reads "frame 1 of 3".
        if (angles.size() > 1)
            progress.show("render: frame " + std::to_string(k + 1) + " of " + std::to_string(angles.size()) + ", " +
                          std::to_string(a) + " degrees: " + pattern.at(a));
        if (kernelFile) {
            // Rows a kernel leaves alone show as transparent black, not as the previous angle.
            std::memset(rotatedPixels, 0, sizeof(Pixel) * kPixels);
            runKernel(kernel, a, engine.threads);
        } else {
            runEngine(engine.engine, algo, a);
        }
        // Without --format the finished path of each frame picks its format: frame-%03d.png at 45
        // degrees becomes frame-045.png, so a PNG.
        const std::string path = pattern.at(a);
        if (!writeOutput(path, format ? *format : formatOf(path), rotatedPixels, &error)) {
            // A write that failed while a stop is pending is reported as an interruption, not as a
            // write error.
            if (stopSignal) return interrupted(k);
            progress.clear();
            std::fprintf(stderr, "rotbench-cli render: cannot write %s: %s\n", visible(path).c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
