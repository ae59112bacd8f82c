#include "cli/kernel.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "cli/bench/peers.h"
#include "cli/pixels.h"
#include "cli/text.h"
#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/tuned/thread_pool.h"

namespace {

// ---- crash guard ----------------------------------------------------------------------------
// While a kernel runs (on any thread), runningLine holds the line naming it. The handlers write
// it and re-raise the signal under the action it had before, so the process still ends as a
// crash does (killed by the signal, or whatever a sanitizer makes of it).
std::atomic<const char *> runningLine{nullptr};
std::atomic<bool> crashing{false};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void onCrash(int sig)
{
    // Only async-signal-safe calls from here on. Bands of one step may crash together: the
    // first thread speaks and ends the process, the others wait for that.
    if (crashing.exchange(true))
        for (;;) pause();
    if (const char *line = runningLine.load()) {
        char number[16];
        int n = 0;
        for (int v = sig; v > 0 && n < 15; v /= 10) n++;
        for (int k = n - 1, v = sig; k >= 0; k--, v /= 10) number[k] = char('0' + v % 10);
        number[n++] = ')';
        number[n++] = '\n';
        ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
        ignored = write(STDERR_FILENO, number, size_t(n));
        (void)ignored;
    }
    for (size_t k = 0; k < sizeof kCrashSignals / sizeof kCrashSignals[0]; k++)
        if (kCrashSignals[k] == sig) sigaction(sig, &previousActions[k], nullptr);
    raise(sig);   // delivered when this handler returns; a fault would also recur at its instruction
}

void installCrashHandlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A kernel that overflows the stack of this thread still gets its line, from a stack of its own.
    static char altStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < sizeof kCrashSignals / sizeof kCrashSignals[0]; k++)
        sigaction(kCrashSignals[k], &action, &previousActions[k]);
}

std::shared_ptr<const std::string> crashLine(const std::string &who)
{
    // The progress line of a terminal is cleared first, so the line stands on its own.
    const std::string clear = isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
    return std::make_shared<const std::string>(clear + "rotbench-cli: kernel " + who + " crashed (signal ");
}

// Names the kernel to the crash handlers for the life of the object.
class Running {
public:
    explicit Running(const std::string &line) { runningLine.store(line.c_str()); }
    ~Running() { runningLine.store(nullptr); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
};

// ---- loading --------------------------------------------------------------------------------

// dlerror's text, without the path it starts with when it names the file.
std::string loadError(const std::string &opened)
{
    const char *text = dlerror();
    std::string why = text ? text : "unknown error";
    if (why.compare(0, opened.size() + 2, opened + ": ") == 0) why.erase(0, opened.size() + 2);
    return visible(why);
}

}  // namespace

std::string kernelLabel(const Kernel &kernel)
{
    return kernel.name + " (" + kernel.file + ")";
}

bool loadKernel(const std::string &path, Kernel *kernel, std::string *error)
{
    const std::string file = visible(path);
    const auto fail = [&](const std::string &why) {
        *error = "kernel " + file + ": " + why;
        return false;
    };
    if (path.empty()) return fail("no file named");
    // dlopen looks a name without a slash up on the library path: a kernel is always a file.
    const std::string opened = path.find('/') == std::string::npos ? "./" + path : path;

    installCrashHandlers();
    const std::shared_ptr<const std::string> loading = crashLine(file);
    Running running(*loading);   // its constructors, init and name run here
    dlerror();
    void *library = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail("cannot load: " + loadError(opened));
    // Never closed: the interface keeps everything the kernel hands out valid for the process.
    const auto symbol = [library](const char *name) { return dlsym(library, name); };
    const auto abi = reinterpret_cast<int (*)()>(symbol("rotbench_kernel_abi"));
    const auto name = reinterpret_cast<const char *(*)()>(symbol("rotbench_kernel_name"));
    const auto step = reinterpret_cast<void (*)(const rotbench_step *)>(symbol("rotbench_kernel_step"));
    const auto init = reinterpret_cast<int (*)()>(symbol("rotbench_kernel_init"));
    std::string missing;
    if (!abi) missing += " rotbench_kernel_abi";
    if (!name) missing += " rotbench_kernel_name";
    if (!step) missing += " rotbench_kernel_step";
    if (!missing.empty()) return fail("not a rotbench kernel: missing" + missing);
    const int version = abi();
    if (version != ROTBENCH_KERNEL_ABI)
        return fail("kernel interface version " + std::to_string(version) + ", this program takes " +
                    std::to_string(ROTBENCH_KERNEL_ABI));
    if (init) {
        const int refused = init();
        if (refused != 0) return fail("rotbench_kernel_init refused the kernel (returned " + std::to_string(refused) + ")");
    }
    const char *own = name();
    if (!own || !*own) return fail("rotbench_kernel_name gives no name");
    kernel->file = file;
    kernel->name = visible(own);
    kernel->step = step;
    kernel->crashLine = crashLine(kernelLabel(*kernel));
    return true;
}

namespace {

void runRows(const Kernel &kernel, int degrees, int begin, int end)
{
    const rotbench_step step = {basePixels, basePixelsR, basePixelsExt, rotatedPixels,
                                degrees,    radiansOf(degrees), begin, end};
    kernel.step(&step);
}

// One pool per thread count, started at its first step and kept for every later one.
ThreadPool &poolOf(int threads)
{
    static std::map<int, std::unique_ptr<ThreadPool>> pools;
    std::unique_ptr<ThreadPool> &pool = pools[threads];
    if (!pool) pool = std::make_unique<ThreadPool>(threads);
    return *pool;
}

}  // namespace

void runKernel(const Kernel &kernel, int degrees, int threads)
{
    Running running(*kernel.crashLine);
    if (threads == 1) {
        runRows(kernel, degrees, 0, kSide);
        return;
    }
    poolOf(threads).forBands(kSide, [&kernel, degrees](int begin, int end) { runRows(kernel, degrees, begin, end); });
}

namespace {

// Where the output first differs from want, as "row R, column C", or empty when they are equal.
std::string whereDiffers(const std::vector<Pixel> &want, int fromRow = 0, int toRow = kSide)
{
    const int k = firstDifference(rotatedPixels, fromRow * kSide, toRow * kSide, [&](int at) { return want[at]; });
    return k < 0 ? "" : "row " + std::to_string(k / kSide) + ", column " + std::to_string(k % kSide);
}

std::vector<Pixel> complementOf(const std::vector<Pixel> &pixels)
{
    std::vector<Pixel> out(pixels.size());
    for (size_t k = 0; k < pixels.size(); k++) out[k] = ~pixels[k];
    return out;
}

void fill(const std::vector<Pixel> &pixels)
{
    std::memcpy(rotatedPixels, pixels.data(), sizeof(Pixel) * kPixels);
}

using SourceDigests = std::array<std::uint64_t, 3>;   // the plain, transposed and padded sources

SourceDigests sourcesDigest()
{
    return {pixelDigest(basePixels, kPixels), pixelDigest(basePixelsR, kPixels), pixelDigest(basePixelsExt, kExtPixels)};
}

// The part of the rows a kernel is given alone: rows on both sides of it, so that writing outside
// it shows on either side.
constexpr int kPartBegin = 341, kPartEnd = 683;

}  // namespace

std::string checkKernelRows(const Kernel &kernel, const std::vector<int> &threadCounts)
{
    const SourceDigests sources = sourcesDigest();
    // A marker whose every pixel differs from its complement: a pixel the kernel leaves alone
    // keeps whichever of the two the buffer held.
    std::vector<Pixel> marker(kPixels);
    for (int k = 0; k < kPixels; k++) marker[k] = Pixel(k) * 2654435761u;
    const std::vector<Pixel> otherMarker = complementOf(marker);
    for (int degrees : kCheckAngles) {
        const std::string at = " at " + std::to_string(degrees) + " degrees";
        fill(marker);
        runKernel(kernel, degrees, 1);
        const std::vector<Pixel> one(rotatedPixels, rotatedPixels + kPixels);
        fill(otherMarker);
        runKernel(kernel, degrees, 1);
        std::string where = whereDiffers(one);
        if (!where.empty()) return "leaves pixels unwritten (or differs from run to run)" + at + ", first at " + where;

        const std::vector<Pixel> notOne = complementOf(one);
        fill(notOne);
        {
            Running running(*kernel.crashLine);
            runRows(kernel, degrees, kPartBegin, kPartEnd);
        }
        const std::string part = "rows " + std::to_string(kPartBegin) + " to " + std::to_string(kPartEnd - 1);
        where = whereDiffers(one, kPartBegin, kPartEnd);
        if (!where.empty()) return "writes " + part + " differently when given only those" + at + ", first at " + where;
        if (!(where = whereDiffers(notOne, 0, kPartBegin)).empty() ||
            !(where = whereDiffers(notOne, kPartEnd, kSide)).empty())
            return "writes outside its rows when given " + part + at + ", first at " + where;

        for (int threads : threadCounts) {
            if (threads == 1) continue;
            fill(notOne);
            runKernel(kernel, degrees, threads);
            where = whereDiffers(one);
            if (!where.empty())
                return "differs on " + std::to_string(threads) + " threads from its one-thread output" + at + ", first at " + where;
        }
    }
    if (sourcesDigest() != sources) return "writes the source buffers";
    return "";
}
