#include "cli/kernel.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/pixels.h"
#include "cli/text.h"
#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

struct KernelGuard {
    std::string crashLine;   // what the crash handler writes, but the number
    std::string who;         // "kernel name (file)"
};

namespace {

// ---- crash guard ----------------------------------------------------------------------------
// While a kernel runs (on any thread), running names it. The handlers write its crash line and
// re-raise the signal under the action it had before, so the process still ends as a crash does
// (killed by the signal, or whatever a sanitizer makes of it).
std::atomic<const KernelGuard *> running{nullptr};
std::atomic<bool> crashing{false};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void onCrash(int sig)
{
    // Only async-signal-safe calls from here on. Bands of one step may crash together: the
    // first thread speaks and ends the process, the others wait for that.
    if (crashing.exchange(true))
        for (;;) pause();
    if (const KernelGuard *guard = running.load()) {
        const std::string &line = guard->crashLine;
        char number[16];
        int n = 0;
        for (int v = sig; v > 0 && n < 15; v /= 10) n++;
        for (int k = n - 1, v = sig; k >= 0; k--, v /= 10) number[k] = char('0' + v % 10);
        number[n++] = ')';
        number[n++] = '\n';
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        ignored = write(STDERR_FILENO, number, size_t(n));
        (void)ignored;
    }
    for (size_t k = 0; k < sizeof kCrashSignals / sizeof kCrashSignals[0]; k++)
        if (kCrashSignals[k] == sig) sigaction(sig, &previousActions[k], nullptr);
    raise(sig);   // delivered when this handler returns; a fault would also recur at its instruction
}

// A stack of its own for the handlers on the calling thread, so that a kernel that overflows the
// thread's stack still gets its line. Given up before the thread's storage goes.
constexpr size_t kAltStackBytes = 64 * 1024;

void giveAlternateStack()
{
    struct AltStack {
        std::unique_ptr<char[]> memory{new char[kAltStackBytes]};
        AltStack()
        {
            stack_t stack = {};
            stack.ss_sp = memory.get();
            stack.ss_size = kAltStackBytes;
            sigaltstack(&stack, nullptr);
        }
        ~AltStack()
        {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
    };
    static thread_local AltStack stack;
    (void)stack;
}

// ---- watchdog and exits ---------------------------------------------------------------------
// A call into a kernel that does not come back, or a kernel that ends the process itself, ends
// the run through the stop handler. callMutex is held by whoever stops, so that no call starts or
// ends meanwhile: the state a stop handler reads stays as it was when the stuck call began.
std::mutex callMutex;
std::atomic<long long> callStarted{0};   // steady-clock nanoseconds
KernelWatch watch = {kDefaultKernelTimeout, nullptr, nullptr};
std::atomic<bool> stopping{false};   // a stop is under way, and ends the process

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void endProcess(int status)
{
    syscall(SYS_exit_group, status);   // not _exit, which this file takes over below
    for (;;) pause();
}

// Under callMutex: says why in one line (through the stop handler when there is one) and ends.
[[noreturn]] void stopRun(const std::string &why, const std::string &cause, int status)
{
    stopping = true;
    if (watch.stop) {
        watch.stop(why, cause, status);   // which says why in its own line
    } else {
        const std::string line = "rotbench-cli: " + why + "\n";
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
    endProcess(status);
}

void watchdog()
{
    long long interruptSeen = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(callMutex);
        const KernelGuard *guard = running.load();
        const int sig = watch.interrupted ? watch.interrupted() : 0;
        if (!guard || !sig) interruptSeen = 0;
        if (!guard) continue;
        const long long t = nowNs();
        if (t - callStarted.load() > (long long)(watch.timeoutSeconds * 1e9)) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", watch.timeoutSeconds);
            stopRun(guard->who + " did not return within " + seconds + " s (--kernel-timeout); stopped", "kernel timeout", 1);
        }
        // An interrupt is noticed between steps; one that a call keeps waiting is honoured here.
        if (sig && !interruptSeen) interruptSeen = t;
        if (sig && t - interruptSeen > 500000000)
            stopRun(guard->who + " was still running when interrupted; stopped", sigabbrev_np(sig) ? std::string("SIG") + sigabbrev_np(sig) : "a signal", 128 + sig);
    }
}

// ---- exits ---------------------------------------------------------------------------------
// This program ends only from its main thread, outside any kernel's call: exit or _exit called on
// another thread (a pool worker, a kernel's own thread) or from within a call is a kernel's doing,
// and stops the run instead. Without that, exit would run the static destructors on the calling
// thread, and a pool's destructor would join the very worker that called it.

// The kernels loaded, by where their libraries lie in memory, so that an exit can be traced to
// the kernel whose code called it. Under callMutex.
struct LoadedKernel {
    const void *base;
    std::shared_ptr<const KernelGuard> guard;
};
std::vector<LoadedKernel> loadedKernels;

thread_local bool inKernel = false;   // this thread runs a kernel's code: a step, or a band of one

bool onMainThread()
{
    return gettid() == getpid();
}

// Under callMutex: the kernel whose library holds the code at address, or null.
const KernelGuard *kernelAt(const void *address, std::string *library)
{
    Dl_info info {};
    if (!dladdr(address, &info)) return nullptr;
    if (info.dli_fname) *library = info.dli_fname;
    for (const LoadedKernel &k : loadedKernels)
        if (k.base == info.dli_fbase) return k.guard.get();
    return nullptr;
}

// exit, _exit or _Exit (`call`) called from the code at caller. Returns when it is the program's
// own (on the main thread, no kernel's call open); otherwise stops the run and never returns.
void catchExit(const char *call, const void *caller)
{
    // A stop already under way ends the process: nothing else may start ending it meanwhile.
    if (stopping.load())
        for (;;) pause();
    const bool main = onMainThread(), inCall = inKernel || (main && running.load());
    if (main && !inCall) return;
    std::lock_guard<std::mutex> lock(callMutex);
    std::string library = "an unknown place";
    const KernelGuard *guard = inCall ? running.load() : nullptr;
    if (!guard) guard = kernelAt(caller, &library);
    const std::string what = std::string(call) + " called ";
    if (guard)
        stopRun(guard->who + " ended the process (" + what + (inCall ? "while it ran)" : "on a thread of its own)"),
                "kernel exit", 1);
    stopRun(what + "on a thread other than the main one, from " + visible(library) + "; stopped", "kernel exit", 1);
}

void installCrashHandlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    giveAlternateStack();
    setTunedWorkerStart(giveAlternateStack);
    struct sigaction action = {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < sizeof kCrashSignals / sizeof kCrashSignals[0]; k++)
        sigaction(kCrashSignals[k], &action, &previousActions[k]);
    std::thread(watchdog).detach();
}

std::shared_ptr<const KernelGuard> guardFor(const std::string &who)
{
    // The progress line of a terminal is cleared first, so the line stands on its own.
    const std::string clear = isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
    return std::make_shared<const KernelGuard>(KernelGuard{clear + "rotbench-cli: " + who + " crashed (signal ", who});
}

// Names the kernel to the crash handlers and the watchdog for the life of the object: one call.
class Running {
public:
    explicit Running(const KernelGuard &guard)
    {
        std::lock_guard<std::mutex> lock(callMutex);
        callStarted.store(nowNs());
        running.store(&guard);
    }
    ~Running()
    {
        std::lock_guard<std::mutex> lock(callMutex);
        running.store(nullptr);
    }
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

// The class (32 or 64 bit) and machine an ELF file is for, from its header: "" when it is none.
std::string elfTarget(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    unsigned char head[EI_NIDENT + 4] = {};
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n < ssize_t(sizeof head) || std::memcmp(head, ELFMAG, SELFMAG) != 0) return "";
    const unsigned char *m = head + EI_NIDENT + 2;   // e_machine, after e_type
    const int machine = head[EI_DATA] == ELFDATA2MSB ? m[0] << 8 | m[1] : m[1] << 8 | m[0];
    return std::string(head[EI_CLASS] == ELFCLASS64 ? "64" : "32") + "-bit, machine " + std::to_string(machine);
}

// Why the file at path is no library dlopen should be given, or "" to let dlopen try it: not a
// regular file (a FIFO would block dlopen for ever), or an ELF file for another machine than this
// program's own (which dlopen reports as "No such file or directory").
std::string refusal(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "";   // dlopen says why
    if (S_ISDIR(st.st_mode)) return "a directory, not a library";
    if (!S_ISREG(st.st_mode))
        return std::string("not a regular file (") +
               (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a device") + ")";
    const std::string target = elfTarget(path), own = elfTarget("/proc/self/exe");
    if (!target.empty() && !own.empty() && target != own)
        return "built for another machine (ELF " + target + "; this program is ELF " + own + ")";
    return "";
}

// Names longer than this are cut, with "...", wherever they are shown: a table pads every line
// to its longest name.
constexpr size_t kNameMax = 80;

std::string shortened(const std::string &name)
{
    if (name.size() <= kNameMax) return name;
    size_t cut = kNameMax - 3;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) cut--;   // not inside a character
    return name.substr(0, cut) + "...";
}

}  // namespace

// A kernel that calls exit, _exit or _Exit comes here instead of to the C library: these
// definitions are exported (cli/CMakeLists.txt), and the executable comes first in every
// library's symbol lookup. The program's own exit (on the main thread, no kernel's call open; ab's
// child after a failed execv, say) goes on to the C library's.
extern "C" void exit(int status) noexcept
{
    catchExit("exit", __builtin_return_address(0));
    using Exit = void (*)(int);
    static const Exit next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
    next(status);
    __builtin_unreachable();
}

extern "C" void _exit(int status)
{
    catchExit("_exit", __builtin_return_address(0));
    endProcess(status);
}

extern "C" void _Exit(int status) noexcept
{
    catchExit("_Exit", __builtin_return_address(0));
    endProcess(status);
}

std::string kernelLabel(const Kernel &kernel)
{
    return kernel.name + " (" + kernel.file + ")";
}

double parseKernelTimeout(const std::string &text)
{
    const double seconds = parseSeconds("--kernel-timeout", text);
    if (!(seconds > 0)) throw UsageError("--kernel-timeout takes seconds above 0, not '" + text + "'");
    return seconds;
}

void watchKernels(const KernelWatch &w)
{
    std::lock_guard<std::mutex> lock(callMutex);
    watch = w;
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

    const std::string refused = refusal(opened);
    if (!refused.empty()) return fail("cannot load: " + refused);

    installCrashHandlers();
    const std::shared_ptr<const KernelGuard> loading = guardFor("kernel " + file);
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
    kernel->name = shortened(visible(own));
    kernel->step = step;
    kernel->guard = guardFor("kernel " + kernelLabel(*kernel));
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void *>(step), &info)) {
        std::lock_guard<std::mutex> lock(callMutex);
        loadedKernels.push_back({info.dli_fbase, kernel->guard});
    }
    return true;
}

namespace {

void runRows(const Kernel &kernel, int degrees, int begin, int end)
{
    const rotbench_step step = {basePixels, basePixelsR, basePixelsExt, rotatedPixels,
                                degrees,    radiansOf(degrees), begin, end};
    inKernel = true;
    kernel.step(&step);
    inKernel = false;
}

}  // namespace

void runKernel(const Kernel &kernel, int degrees, int threads)
{
    setTunedThreads(threads);
    Running running(*kernel.guard);
    forTunedRows([&kernel, degrees](int begin, int end) { runRows(kernel, degrees, begin, end); });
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

std::string checkKernelRows(const Kernel &kernel, const std::vector<int> &threadCounts, const std::vector<int> &angles)
{
    const SourceDigests sources = sourcesDigest();
    // A marker whose every pixel differs from its complement: a pixel the kernel leaves alone
    // keeps whichever of the two the buffer held.
    std::vector<Pixel> marker(kPixels);
    for (int k = 0; k < kPixels; k++) marker[k] = Pixel(k) * 2654435761u;
    const std::vector<Pixel> otherMarker = complementOf(marker);
    for (int degrees : angles) {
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
            Running running(*kernel.guard);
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
