// The peer libraries as the benchmark drives them: every row passes its check against simple,
// a one-thread row really runs on one thread after a larger pool has run, and no pool keeps a
// worker busy once its row has stopped.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/bench/peers.h"
#include "rotation/startup.h"

namespace {

double seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int usableCpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void runSteps(const Subject &peer, int steps)
{
    for (int k = 1; k <= steps; k++) peer.step(k);
}

class Peers : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prepareSource(nullptr);
        peers = new std::vector<Subject>(makePeers({1, usableCpus()}));
    }
    static void TearDownTestSuite() { delete peers; }
    static std::vector<Subject> *peers;
};
std::vector<Subject> *Peers::peers = nullptr;

TEST_F(Peers, EachRowPassesItsCheck)
{
    for (const Subject &peer : *peers) {
        SCOPED_TRACE(peer.row.name + ", " + std::to_string(peer.row.threads) + " threads");
        const PeerCheck check = checkPeer(peer);
        EXPECT_GE(check.nearby, kCheckMinimum);
        EXPECT_LE(check.equal, check.nearby);
    }
}

TEST_F(Peers, OnlyTheCompiledPeerReportsAPreparation)
{
    for (const Subject &peer : *peers) {
        SCOPED_TRACE(peer.row.name + ", " + std::to_string(peer.row.threads) + " threads");
        EXPECT_EQ(peer.prepareMs > 0, !peer.note.empty());
        if (peer.row.name.rfind("Halide", 0) != 0) {
            EXPECT_EQ(peer.prepareMs, 0);
        }
    }
}

// The process's CPU time over a one-thread row's steps is the time of the one thread that ran
// them, plus whatever other threads burned meanwhile: a pool of the last row's size still at
// work would add up to a CPU-second per wall second for each of its workers.
TEST_F(Peers, OneThreadRowsRunOnOneThreadAfterTheLargestPool)
{
    const int cpus = usableCpus();
    if (cpus < 2) GTEST_SKIP() << "one CPU here: a pool cannot be told from the one thread";
    for (const Subject &single : *peers) {
        if (single.row.threads != 1) continue;
        SCOPED_TRACE(single.row.name);
        for (const Subject &wide : *peers)
            if (wide.row.threads == cpus) wide.select(), runSteps(wide, 30);
        single.select();
        const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        int steps = 0;
        while (seconds(CLOCK_MONOTONIC) - wall0 < 0.3) single.step(++steps % 360);
        const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        EXPECT_LT(cpu, 1.5 * wall + 0.02) << steps << " steps: " << cpu << " s CPU in " << wall << " s";
    }
}

// A worker left spinning after its row would take a core from the rows after it.
TEST_F(Peers, PoolsSleepOnceTheirRowStops)
{
    for (const Subject &peer : *peers) {
        if (peer.row.threads == 1) continue;
        SCOPED_TRACE(peer.row.name + ", " + std::to_string(peer.row.threads) + " threads");
        peer.select();
        runSteps(peer, 30);
        const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        usleep(200000);
        EXPECT_LT(seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, 0.05);
    }
}

}  // namespace
