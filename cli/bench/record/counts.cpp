/*
 * Supplies the wording and derived figures of count runs: row labels, event names, cache
 * descriptions and counts scaled to one output pixel. The two name tables and the array in Counts
 * are all indexed by CountEvent, so the enum's order ties them together. Apart from operator+=,
 * the functions only read their arguments and keep no state.
 */
#include "cli/bench/record/counts.h"

#include <cstdio>

#include "cli/text.h"
#include "image/buffers.h"

// Entry e names event e of CountEvent, so a change to the enum's order must be made in both
// tables.
const char *const kCallgrindEvents[kEvents] = {"Ir",   "Dr",   "Dw",   "I1mr", "D1mr", "D1mw", "ILmr",
                                               "DLmr", "DLmw", "Bc",   "Bcm",  "Bi",   "Bim"};
const char *const kCountNames[kEvents] = {
    "instructions",    "data_reads",      "data_writes",          "i1_misses",     "d1_read_misses",
    "d1_write_misses", "lli_misses",      "ll_read_misses",       "ll_write_misses", "conditional_branches",
    "mispredictions",  "indirect_branches", "indirect_mispredictions"};

const char *subjectKind(const CountSubject &s)
{
    return s.kind == CountSubject::Kernel ? "kernel" : s.kind == CountSubject::Peer ? "peer" : "algorithm";
}

const char *countEngine(const CountSubject &s)
{
    return s.kind != CountSubject::Algorithm ? "" : s.engine == Engine::Tuned ? "tuned" : "plain";
}

std::string countLabel(const CountSubject &s)
{
    if (s.kind == CountSubject::Kernel) return "kernel " + s.name + " (" + visible(s.kernelPath) + ")";
    if (s.kind == CountSubject::Peer) return "peer " + s.name;
    return std::to_string(s.algo) + "  " + s.name + ", " + (s.engine == Engine::Tuned ? "tuned" : "plain");
}

Counts &Counts::operator+=(const Counts &other)
{
    for (int e = 0; e < kEvents; e++) n[e] += other.n[e];
    return *this;
}

std::string describeCache(const CacheLevel &c)
{
    std::string size;
    // The largest unit that divides the size exactly is chosen, so nothing is rounded: 32768 gives
    // 32 KiB, and 1572864 gives 1536 KiB rather than 1.5 MiB.
    if (c.size % (1 << 20) == 0) size = std::to_string(c.size >> 20) + " MiB";
    else if (c.size % (1 << 10) == 0) size = std::to_string(c.size >> 10) + " KiB";
    else size = std::to_string(c.size) + " B";
    std::string text = size + ", " + std::to_string(c.ways) + "-way, " + std::to_string(c.line) + " B lines";
    // Zero simulated ways adds no remark, just as an equal number does.
    if (c.simulatedWays && c.simulatedWays != c.ways)
        text += " (simulated " + std::to_string(c.simulatedWays) + "-way: callgrind needs a power-of-two set count)";
    return text;
}

double perPixel(const CountResult &row, uint64_t count)
{
    // The row needs at least one step, or the divisor is zero. With 2 steps, a count of 3 *
    // kPixels gives 1.5.
    return double(count) / (double(row.perStep.size()) * kPixels);
}

double instructionsPerPixel(const CountResult &row)
{
    return perPixel(row, row.total.n[kIr]);
}

double llMissesPerPixel(const CountResult &row)
{
    return perPixel(row, row.total.n[kDLmr] + row.total.n[kDLmw]);
}

std::string kernelTimeoutUnderValgrind(double seconds)
{
    char text[160];
    std::snprintf(text, sizeof text, "a kernel's call may take %g s (--kernel-timeout), %g s under valgrind (about %g times slower)",
                  seconds, seconds * kValgrindSlowdown, kValgrindSlowdown);
    return text;
}
