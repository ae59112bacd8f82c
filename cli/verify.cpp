// verify: the promises the algorithms make, checked at every whole degree. The tool to run after
// changing compiler or flags.
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pixels.h"
#include "cli/progress.h"
#include "cli/source.h"
#include "cli/text.h"
#include "rotation/tuned/tuned.h"
#include "rotation/cpus.h"
#include "rotation/geometry.h"
#include "rotation/registry.h"
#include "rotation/span_table.h"

// The 32 in the sample line is ten checks of equalities, table and turns, plus two thread counts
// times 11 algorithms for tuned against plain.
const char kVerifyUsage[] =
    "usage: rotbench-cli verify [--image FILE] [--engine plain|tuned] [--threads N|all]\n"
    "\n"
    "Checks at every whole degree what the algorithms promise: the pre, unroll and block-unroll\n"
    "variants equal their plain forms; boundary(int) equals simple(int) but for the zero at each\n"
    "row's right bound; the span table holds the bounds of the fixed-point range test; and the\n"
    "exact turns at 0, 90, 180 and 270 degrees. One PASS or FAIL line per check, then how far\n"
    "some algorithms are from simple. The chosen engine runs these checks. Then, for every\n"
    "algorithm, the tuned engine is held to the plain one at every angle, on one thread and on\n"
    "all the CPUs this process may use. A last line counts the checks that pass (\"32 of 32\n"
    "checks pass\"). Progress goes to standard error while it runs, when that is a terminal.\n"
    "Exit status 0 only when every check holds.\n"
    "\n"
    "  --image FILE     check on this source: an 8-bit RGB or RGBA PNG file (default: the\n"
    "                   generated test pattern). A file that cannot be used is an error:\n"
    "                   exit status 1, no checks run.\n"
    ENGINE_OPTIONS_USAGE;

namespace {

using Image = std::vector<Pixel>;

// One named verdict. It starts as a pass and can only turn to a failure, so a check whose
// comparisons never run reports PASS.
struct Check {
    explicit Check(std::string n) : name(std::move(n)) {}
    std::string name;
    bool failed = false;
    std::string detail;

    // Records the first difference only: the one a user starts looking from.
    void differ(int angle, int row, int col, Pixel got, Pixel want)
    {
        if (failed) return;
        failed = true;
        char text[160];
        std::snprintf(text, sizeof text, "first difference at %d degrees, row %d, column %d: got 0x%08x, want 0x%08x",
                      angle, row, col, got, want);
        detail = text;
    }
    void fail(const std::string &why)
    {
        // An earlier detail is kept, so a general reason may be given after differ without hiding
        // the exact pixel.
        if (!failed) failed = true, detail = why;
    }
    // Returns true on a pass, so that callers can add the result straight to their count.
    bool report() const
    {
        std::printf("%s  %s%s%s\n", failed ? "FAIL" : "PASS", name.c_str(), failed ? ": " : "", detail.c_str());
        return !failed;
    }
};

// verifyCommand sets this before its first run. tunedMatchesPlain ignores it and calls both
// engines by name.
Engine gEngine = Engine::Plain;   // the engine the checks run

// Runs algo at angle into the given image, whose storage is reused from call to call.
const Image &run(int algo, int angle, Image &into)
{
    // The output lands in the shared rotatedPixels, which the next run overwrites; the copy lets
    // several outputs be held side by side.
    runEngine(gEngine, algo, angle);
    into.assign(rotatedPixels, rotatedPixels + kPixels);
    return into;
}

const Image &run(int algo, int angle)
{
    // One image serves every call of this overload, so a returned reference shows the new output
    // after the next call. Two outputs needed together must not both come from here.
    static Image scratch;
    return run(algo, angle, scratch);
}

// Compares got, pixel by pixel, with want(row, col).
template <class Want>
void compare(Check &check, int angle, const Image &got, const Want &want)
{
    // A failed check keeps its first difference, so further scans would be wasted.
    if (check.failed) return;
    // The pixel index splits into row and column: with 1024 columns, 2050 is row 2, column 2.
    const auto wantAt = [&](int k) { return want(k / kSide, k % kSide); };
    const int k = firstDifference(got.data(), 0, kPixels, wantAt);
    if (k >= 0) check.differ(angle, k / kSide, k % kSide, got[k], wantAt(k));
}

void equal(Check &check, int angle, const Image &got, const Image &want)
{
    compare(check, angle, got, [&](int r, int c) { return want[r * kSide + c]; });
}

// The in-range columns of each output row under the fixed-point test, found by testing every
// pixel: first and last, or 1024 and 1024 for a row without any. False if a row's in-range
// columns are not one run.
bool bruteBounds(int angle, int *left, int *right)
{
    // p0 and q0 are the position at the first pixel; rp and rq move it one row down, dp and dq one
    // column right.
    const Walk<int32_t> w = fixedWalk(radiansOf(angle));
    int32_t rowP = w.p0, rowQ = w.q0;
    for (int j = 0; j < kSide; j++, rowP += w.rp, rowQ += w.rq) {
        // L and R start at 1024, which stays as the mark of an empty row.
        int L = kSide, R = kSide, runs = 0;
        bool prev = false;
        for (int k = 0; k < kSide; k++) {
            const bool in = inRange(rowP + k * w.dp, rowQ + k * w.dq);
            // A run begins where an in-range column follows one that is not. With columns 3 to 7
            // in range, runs is 1, L is 3 and R ends at 7.
            if (in && !prev) runs++, L = k;
            if (in) R = k;
            prev = in;
        }
        // A single pair of bounds cannot describe two runs. The rows before this one are already
        // written, so the arrays are only partly filled when this returns false.
        if (runs > 1) return false;
        left[j] = L, right[j] = R;
    }
    return true;
}

uint64_t digest()
{
    // Reads whatever output is in rotatedPixels now, so it must be taken before another run.
    return pixelDigest(rotatedPixels, kPixels);
}

// Tuned against plain for every algorithm at every angle, on one thread and on all CPUs: one
// check per thread count and algorithm, in that order. Each plain output is kept as a digest, so
// that the pool is built once for each thread count; a differing output is compared again with
// plain pixel by pixel for its first difference. The engine's own thread count is kept.
std::vector<Check> tunedMatchesPlain(Progress &progress)
{
    static uint64_t plain[kAlgoCount][360];
    for (int algo = 0; algo < kAlgoCount; algo++) {
        progress.show("verify: plain outputs of " + std::string(algos[algo]) + ", algorithm " + std::to_string(algo + 1) +
                      " of " + std::to_string(kAlgoCount));
        // The reference outputs come from the plain engine whatever --engine says.
        for (int a = 0; a < 360; a++) runAlgorithm(algo, a), plain[algo][a] = digest();
    }
    // The thread count is read before the loop changes it and put back after the last check.
    const int saved = tunedThreads(), all = usableCpus();
    std::vector<Check> checks;
    checks.reserve(2 * kAlgoCount);   // a check is filled in through a reference to it
    Image tuned, want;
    // With a single usable CPU both entries mean one thread, and the number of checks stays the
    // same.
    const std::pair<int, std::string> runs[2] = {{1, "on 1 thread"}, {all, "on all " + std::to_string(all) + " CPUs"}};
    for (const auto &[threads, label] : runs) {
        setTunedThreads(threads);
        for (int algo = 0; algo < kAlgoCount; algo++) {
            Check &check = checks.emplace_back(std::string("tuned = plain for ") + algos[algo] + " at every angle, " + label);
            progress.show("verify: " + check.name);
            for (int a = 0; a < 360 && !check.failed; a++) {
                std::fill(rotatedPixels, rotatedPixels + kPixels, Pixel(0xDEADBEEF));   // a band left unwritten shows
                runTuned(algo, a);
                if (digest() == plain[algo][a]) continue;
                // The tuned output must be copied before the plain run below overwrites
                // rotatedPixels.
                tuned.assign(rotatedPixels, rotatedPixels + kPixels);
                runAlgorithm(algo, a);
                want.assign(rotatedPixels, rotatedPixels + kPixels);
                equal(check, a, tuned, want);
                // Does nothing when equal has found a pixel. It takes effect only if the second
                // pair of outputs match although the digests did not, so that a digest mismatch
                // still fails the check.
                check.fail("the outputs' digests differ at " + std::to_string(a) + " degrees");
            }
        }
    }
    setTunedThreads(saved);
    return checks;
}

size_t countDiffering(const Image &a, const Image &b)
{
    size_t n = 0;
    for (int i = 0; i < kPixels; i++) n += a[i] != b[i];
    return n;
}

}  // namespace

int verifyCommand(int argc, char **argv)
{
    std::optional<std::string> image;
    EngineOptions engine;
    ArgWalker args(argc, argv);
    while (args.next()) {
        if (engine.take(args)) continue;
        if (args.name() == "--image")
            image = args.value();
        else
            args.unknown();
    }
    engine.apply();
    // run reads the engine from here, so it must be set before the checks start.
    gEngine = engine.engine;
    if (!startupOrSay("verify", image)) return 1;
    // The exact turns are compared with this copy of the source as start-up left it.
    const Image source(basePixels, basePixels + kPixels);
    const auto src = [&](int r, int c) { return source[r * kSide + c]; };

    Check pre{"boundary(int, pre) = boundary(int) at every angle"};
    Check unroll{"boundary(int, unroll) = boundary(int) at every angle"};
    Check preUnroll{"boundary(int, pre, unroll) = boundary(int, pre) at every angle"};
    Check blockUnroll{"DC block unroll = DC block at every angle"};
    Check spanVsPixel{"boundary(int) = simple(int) but the zero at each row's right bound, at every angle"};
    Check table{"span table = first and last in-range column of every row, at every angle"};

    Progress progress;
    int left[kSide], right[kSide];
    Image s5, s6, s7, s0;
    for (int a = 0; a < 360; a++) {
        if (a % 5 == 0) progress.show("verify: the promised equalities, " + std::to_string(a) + " of 360 degrees");
        // The indices are the algorithms' numbers: 5 is simple(int), 6 boundary(int), 7 its pre
        // form and 0 DC block. These four have their own images because they are used again below.
        run(5, a, s5), run(6, a, s6), run(7, a, s7), run(0, a, s0);
        equal(pre, a, s7, s6);
        // Outputs 8, 9 and 10 share the scratch image, so each is compared before the next is run.
        equal(unroll, a, run(8, a), s6);
        equal(preUnroll, a, run(9, a), s7);
        equal(blockUnroll, a, run(10, a), s0);
        if (!bruteBounds(a, left, right)) {
            table.fail("a row's in-range columns are not one run at " + std::to_string(a) + " degrees");
            // Without usable bounds neither the table nor the right-bound zero can be checked at
            // this angle. The table check has failed by now, so the exit status is 1 in any case.
            continue;
        }
        for (int j = 0; j < kSide && !table.failed; j++)
            if (boundsl[a][j] != left[j] || boundsr[a][j] != right[j])
                table.fail("at " + std::to_string(a) + " degrees row " + std::to_string(j) + " holds " +
                           std::to_string(boundsl[a][j]) + ", " + std::to_string(boundsr[a][j]) + ", want " +
                           std::to_string(left[j]) + ", " + std::to_string(right[j]));
        // The bound comes from bruteBounds, not from the span table, so a wrong table entry does
        // not alter what is expected here. In an empty row right[r] is 1024, no column matches it,
        // and the whole row must equal simple(int).
        compare(spanVsPixel, a, s6, [&](int r, int c) { return c == right[r] ? 0 : s5[r * kSide + c]; });
    }

    // Exact turns: output row j, column i shows the source pixel the turn carries there.
    struct Turn {
        int degrees;
        std::function<Pixel(int, int)> want;
    };
    // Output row 0, column 0 shows source row 0, column 1023 at 90 degrees, and row 1023, column 0
    // at 270. Later checks pick turns by position: 0 is the unturned source and 2 the half turn.
    const Turn turns[] = {
        {0, [&](int j, int i) { return src(j, i); }},
        {90, [&](int j, int i) { return src(i, 1023 - j); }},
        {180, [&](int j, int i) { return src(1023 - j, 1023 - i); }},
        {270, [&](int j, int i) { return src(1023 - i, j); }},
    };
    Check zero{"0 degrees reproduces the source in DC block, simple, simple(float), simple(int), DC block unroll"};
    for (int algo : {0, 1, 3, 5, 10}) compare(zero, 0, run(algo, 0), turns[0].want);
    Check zeroSpan{"0 degrees gives the source with column 1023 zero in the six boundary algorithms"};
    // At 0 degrees the last in-range column is 1023, the right bound that these algorithms leave
    // zero.
    for (int algo : {2, 4, 6, 7, 8, 9})
        compare(zeroSpan, 0, run(algo, 0), [&](int j, int i) { return i == 1023 ? 0 : src(j, i); });
    Check exact{"simple(float) and simple(int) give the exact quarter, half and three-quarter turns"};
    for (int algo : {3, 5})
        for (const Turn &t : turns) compare(exact, t.degrees, run(algo, t.degrees), t.want);
    Check half{"simple gives the exact half turn at 180 degrees"};
    compare(half, 180, run(1, 180), turns[2].want);

    progress.show("verify: the exact turns");
    int passed = 0, total = 0;
    progress.clear();
    // A new check must be added to this list too, or its failure is neither printed nor counted.
    for (const Check *c : {&pre, &unroll, &preUnroll, &blockUnroll, &spanVsPixel, &table, &zero, &zeroSpan,
                           &exact, &half})
        passed += c->report(), total++;
    // Shows these verdicts before the long tuned comparison, even when output goes to a pipe.
    std::fflush(stdout);
    const std::vector<Check> tuned = tunedMatchesPlain(progress);
    progress.clear();
    for (const Check &c : tuned) passed += c.report(), total++;

    std::printf("\npixels differing from simple (of %d); expected, not failures: each technique rounds its sample "
                "positions its own way (float, 12-bit fixed point, block tables):\n",
                kPixels);
    std::printf("  %-16s %10s %10s %10s\n", "", "1 deg", "30 deg", "45 deg");
    // These counts are for information and do not touch passed or total. They use the chosen
    // engine, with the thread count tunedMatchesPlain restored.
    for (int algo : {3, 5, 2, 0}) {
        std::printf("  %-16s", algos[algo]);
        // The two runs are arguments of one call, in an order the language leaves open, so each
        // needs its own storage. s0 is free for that by now.
        for (int a : {1, 30, 45}) std::printf(" %10zu", countDiffering(run(algo, a, s0), run(1, a)));
        std::printf("\n");
    }
    std::printf("\n%d of %d checks pass\n", passed, total);
    return passed == total ? 0 : 1;
}
