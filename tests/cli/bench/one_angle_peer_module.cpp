// A peer module of this build whose one peer is a nearest rotation at every angle but 90 degrees,
// where a twentieth of its rows are wrong: right on the mean over a few angles, wrong at its worst.
#include <cmath>

#include "cli/bench/peers/peers.h"
#include "peer_interface.h"

namespace {

PeerHost gHost;

void step(int degrees)
{
    const double r = gHost.radians(degrees), sn = std::sin(r), cs = std::cos(r);
    for (int j = 0; j < kSide; j++)
        for (int i = 0; i < kSide; i++) {
            const double x = 511.5 + cs * (i - 511.5) - sn * (j - 511.5);
            const double y = 511.5 + sn * (i - 511.5) + cs * (j - 511.5);
            const int c = int(std::floor(x)), row = int(std::floor(y));
            const bool in = c >= 0 && c < kSide && row >= 0 && row < kSide;
            const Pixel p = in ? gHost.source[row * kSide + c] : 0;
            gHost.output[j * kSide + i] = degrees == 90 && j < kSide / 20 ? ~p : p;
        }
}

std::vector<Subject> make(const PeerHost &host, const std::vector<int> &)
{
    gHost = host;
    Row row;
    row.kind = RowKind::Peer;
    row.name = "wrong at 90 degrees";
    return {Subject{row, [] {}, step}};
}

}  // namespace

extern "C" const char rotbench_peer_module_build[] = ROTBENCH_PEER_MODULE_BUILD;

extern "C" const PeerModule *rotbench_peer_module()
{
    static const PeerModule module = {make};
    return &module;
}
