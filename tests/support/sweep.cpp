/*
 * Chooses the angles a sweep visits from a setting fixed at build time. A paths sweep joins a
 * fixed list with a few seeded random degrees, while the other kinds take all 360. The choice and
 * the list are made once per process, so repeated calls agree.
 */
#include "tests/support/sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace sweep {

namespace {

// The quadrant edges and their neighbours, 0, 1, 44 to 46 and 359: each algorithm's branches
// for cos or sin almost 0, exactly 0, and of either sign, and the diagonal where the turned
// square reaches furthest past the source.
const int kPathAngles[] = {0, 1, 44, 45, 46, 89, 90, 91, 179, 180, 181, 269, 270, 271, 359};
constexpr int kRandomAngles = 5;

unsigned seedOfRun()
{
    // An empty variable counts as unset. The clock's value is reduced to 0 to 2147483646, so it
    // fits unsigned and can be typed back in.
    if (const char *text = std::getenv("ROTBENCH_SWEEP_SEED"); text && *text)
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count() % 2147483647);
}

std::vector<int> pathAngles()
{
    std::vector<int> list(std::begin(kPathAngles), std::end(kPathAngles));
    const unsigned seed = seedOfRun();
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> degree(0, 359);
    // Draws already in the list are thrown away, so the loop ends at 15 + 5 = 20 different angles.
    while (list.size() < std::size(kPathAngles) + kRandomAngles) {
        const int a = degree(generator);
        if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    }
    std::sort(list.begin(), list.end());
    std::printf("sweep: %zu angles (%d of them seeded by %u; ROTBENCH_SWEEP_SEED=%u repeats them):", list.size(),
                kRandomAngles, seed, seed);
    for (int a : list) std::printf(" %d", a);
    std::printf("\n");
    std::fflush(stdout);
    return list;
}

std::vector<int> everyDegree()
{
    std::vector<int> list(360);
    for (int a = 0; a < 360; a++) list[a] = a;
    return list;
}

}  // namespace

Kind kind()
{
    // Text other than paths or flags selects the full sweep.
    static const Kind k = std::strcmp(ROTBENCH_SWEEP, "paths") == 0   ? Kind::Paths
                          : std::strcmp(ROTBENCH_SWEEP, "flags") == 0 ? Kind::Flags
                                                                      : Kind::Full;
    return k;
}

const std::vector<int> &angles()
{
    static const std::vector<int> list = kind() == Kind::Paths ? pathAngles() : everyDegree();
    return list;
}

std::string describe()
{
    // In a paths sweep this calls angles(), so it may be what first prints the seed.
    return kind() == Kind::Paths ? "at the " + std::to_string(angles().size()) + " angles of this sweep"
                                 : "at every angle";
}

}  // namespace sweep
