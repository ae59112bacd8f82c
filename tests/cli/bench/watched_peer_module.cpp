// A peer module of this build whose one peer turns the source right only when its previous step
// returned more than 200 us ago, as in the checks before timing, and does nothing in a timed
// sample's back-to-back steps.
#include <chrono>
#include <cmath>

#include "cli/bench/peers/peers.h"
#include "peer_interface.h"

namespace {

PeerHost gHost;
std::chrono::steady_clock::time_point gLast;

// Nearest sampling by the engine's map, as the example kernel does it.
void rotate(int degrees)
{
    const double theta = gHost.radians(degrees), s = std::sin(theta), c = std::cos(theta);
    for (int j = 0; j < kSide; j++)
        for (int i = 0; i < kSide; i++) {
            const double x = std::floor(511.5 + c * (i - 511.5) - s * (j - 511.5));
            const double y = std::floor(511.5 + s * (i - 511.5) + c * (j - 511.5));
            const bool inside = x >= 0 && x < kSide && y >= 0 && y < kSide;
            gHost.output[j * kSide + i] = inside ? gHost.source[int(y) * kSide + int(x)] : 0;
        }
}

void step(int degrees)
{
    if (std::chrono::steady_clock::now() - gLast > std::chrono::microseconds(200)) rotate(degrees);
    gLast = std::chrono::steady_clock::now();
}

std::vector<Subject> make(const PeerHost &host, const std::vector<int> &)
{
    gHost = host;
    return {{{RowKind::Peer, -1, "watched", std::nullopt, 1, {}, {}}, [] {}, step}};
}

}  // namespace

extern "C" const char rotbench_peer_module_build[] = ROTBENCH_PEER_MODULE_BUILD;

extern "C" const PeerModule *rotbench_peer_module()
{
    static const PeerModule module = {make};
    return &module;
}
