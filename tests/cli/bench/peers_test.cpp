// The peer libraries as the benchmark drives them, loaded from the peer module as it loads them:
// every row passes its check against simple, a one-thread row really runs on one thread after a
// larger pool has run, and no pool keeps a worker busy once its row has stopped. And the loader:
// where it looks, and what it refuses.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/bench/peers/peers.h"
#include "rotation/cpus.h"
#include "rotation/startup.h"

namespace {

double seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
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
        std::string error;
        const MakePeers make = loadPeerModule({ROTBENCH_PEER_MODULE}, &error);
        ASSERT_NE(make, nullptr) << error;
        peers = new std::vector<Subject>(makePeers(make, {1, usableCpus()}));
    }
    static void TearDownTestSuite() { delete peers; }
    void SetUp() override { ASSERT_NE(peers, nullptr) << "the module did not load"; }
    static std::vector<Subject> *peers;
};
std::vector<Subject> *Peers::peers = nullptr;

TEST_F(Peers, EachRowPassesItsCheck)
{
    for (const Subject &peer : *peers) {
        SCOPED_TRACE(peer.row.name + ", " + std::to_string(peer.row.threads) + " threads");
        const PeerCheck check = checkPeer(peer);
        EXPECT_GE(check.worstNearby, kCheckMinimum) << "at " << check.worstAngle << " degrees";
        EXPECT_LE(check.worstNearby, check.nearby);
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

// Looked for beside the program's own file, then where it is installed, fixed at build time.
TEST(PeerModule, LookedForBesideTheProgramOnly)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string exe(self, n), dir = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(peerModulePaths(), (std::vector<std::string>{dir + "rotbench-peers.so", ROTBENCH_INSTALLED_PEERS}));
}

// What is not the module is refused with the reason, never called.
TEST(PeerModule, RefusesWhatIsNotTheModule)
{
    const std::string text = testing::TempDir() + "peers_test_not_elf_" + std::to_string(getpid()) + ".so";
    FILE *fp = std::fopen(text.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs("not a shared object\n", fp);
    std::fclose(fp);
    struct Case {
        std::vector<std::string> paths;
        std::string error;   // its start
    };
    const Case cases[] = {
        {{"/nonexistent/rotbench-peers.so", "/nonexistent/lib/rotbench-peers.so"},
         "no rotbench-peers.so beside the program or where it is installed (looked for /nonexistent/rotbench-peers.so and "
         "/nonexistent/lib/rotbench-peers.so)"},
        {{}, "no rotbench-peers.so beside the program or where it is installed"},
        {{text}, "cannot load " + text + ": "},
        {{ROTBENCH_OTHER_OBJECT}, std::string(ROTBENCH_OTHER_OBJECT) + " is not the peer module of this build"},
        // The first that exists is the one taken: a broken one is not passed over for another.
        {{text, ROTBENCH_PEER_MODULE}, "cannot load " + text + ": "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_EQ(loadPeerModule(c.paths, &error), nullptr);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::remove(text.c_str());
    std::string error;
    EXPECT_NE(loadPeerModule({"/nonexistent/rotbench-peers.so", ROTBENCH_PEER_MODULE}, &error), nullptr) << error;
}

}  // namespace
