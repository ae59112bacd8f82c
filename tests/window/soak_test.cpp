// The window program under about a minute of seeded random input: algorithm keys, draw
// skipping, painting and status-line requests, and drags. It must keep up with the input, keep
// its resident memory flat after start-up, and still quit at once with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/window/harness.h"

namespace {

constexpr unsigned kSeed = 6;
constexpr int kRandomSeconds = 60;
constexpr int kCheckpointSeconds = 5;

// The main loop allocates nothing, yet the resident size wanders a little as Mesa's and Xlib's
// heaps take and return pages: within 1.1 MiB, up and down, over four minutes of this input.
// The end may exceed the start by 4 MiB, one output image. The minute holds some twenty-five
// thousand steps, most of them with painting off, so a leak of 200 bytes a step passes it.
constexpr long kToleranceKiB = 4 * 1024;

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// What the caption must show once the program has handled every input so far.
struct Expected {
    int algo = 9, skip = 0;
    bool painting = true;
};

struct Inputs {
    int algoKeys = 0, skipKeys = 0, paintKeys = 0, statusKeys = 0, drags = 0;
};

// Waits until the caption shows the expected algorithm and skip with consistent rates: every
// input sent so far has been taken, one per step, as a program that keeps up must.
std::string waitCaughtUp(WindowProgram &p, const Expected &e)
{
    return p.waitCaption(
        [&](const std::string &c) {
            const StatusLine s = parseStatus(c);
            return s.valid && s.algo == e.algo && s.skip == e.skip && s.fps == s.pps / (s.skip + 1);
        },
        "algo-" + std::to_string(e.algo) + " with skip " + std::to_string(e.skip));
}

std::string algoKey(int algo) { return algo == 10 ? "x" : std::to_string(algo); }

// Every kind of input once before the memory is first measured: what is resident then holds the
// library code and the pages that each of them touches first, which are no growth.
void warmUp(WindowProgram &p, Expected &e)
{
    for (e.algo = 0; e.algo <= 10; e.algo++) {
        p.key(algoKey(e.algo));
        waitCaughtUp(p, e);
    }
    p.key("u");
    p.key("f");
    p.key("p");   // the cleared frame with the status line alone
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.key("p");
    p.key("d");
    p.drag(50, 50);
    e.algo = 9;
    p.key(algoKey(e.algo));
    waitCaughtUp(p, e);
}

TEST(Soak, RandomInputForAMinute)
{
    WindowProgram p;
    p.waitWindow();
    p.waitRates();
    Expected e;
    warmUp(p, e);
    const long startKiB = residentKiB(p.pid());
    ASSERT_GT(startKiB, 0);

    std::mt19937 rng(kSeed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    Inputs sent;
    long peakKiB = startKiB;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(kRandomSeconds);
    auto checkpoint = Clock::now() + std::chrono::seconds(kCheckpointSeconds);
    while (Clock::now() < end) {
        const int what = pick(0, 99);
        if (what < 35) {
            e.algo = pick(0, 10);
            p.key(algoKey(e.algo));
            sent.algoKeys++;
        } else if (what < 59) {
            const bool up = what < 47;
            p.key(up ? "u" : "d");
            e.skip = up ? e.skip + 1 : std::max(e.skip - 1, 0);
            sent.skipKeys++;
        } else if (what < 67) {
            p.key("p");
            e.painting = !e.painting;
            sent.paintKeys++;
        } else if (what < 75) {
            p.key("f");
            sent.statusKeys++;
        } else {
            // Inside the window: the keyboard focus follows the pointer, with no window manager.
            p.drag(pick(20, 1000) - 100, pick(30, 1020) - 100);
            sent.drags++;
        }
        // Painting on, a step takes some 20 ms on two cores: a few inputs a second stay well
        // inside SDL's event queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(100, 300)));
        if (Clock::now() >= checkpoint) {
            if (e.painting) waitCaughtUp(p, e);
            peakKiB = std::max(peakKiB, residentKiB(p.pid()));
            checkpoint = Clock::now() + std::chrono::seconds(kCheckpointSeconds);
        }
    }

    if (!e.painting) p.key("p");
    const std::string caughtUp = waitCaughtUp(p, e);
    p.waitCaption([&](const std::string &c) { return c != caughtUp; }, "a newer rate after the random input", 10000);
    const long endKiB = residentKiB(p.pid());
    peakKiB = std::max(peakKiB, endKiB);
    std::printf("soak: seed %u, %d s: %d algorithm keys, %d u/d, %d p, %d f, %d drags; "
                "resident %ld KiB after the warm-up, %ld KiB at the end, %ld KiB at most\n",
                kSeed, kRandomSeconds, sent.algoKeys, sent.skipKeys, sent.paintKeys, sent.statusKeys, sent.drags,
                startKiB, endKiB, peakKiB);
    EXPECT_LE(endKiB, startKiB + kToleranceKiB) << "resident memory grew";

    p.key("q");
    const std::optional<int> status = p.waitExit(5000);
    ASSERT_TRUE(status) << "still running 5 s after q";
    EXPECT_EQ(*status, 0) << p.errors();
}

}  // namespace
