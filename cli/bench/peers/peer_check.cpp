// A peer's output against simple's: equal, or off by one pixel where the peer rounds differently.
#include <algorithm>
#include <vector>

#include "cli/bench/peers/peers.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

Agreement agreement(const Pixel *got, const Pixel *want)
{
    Agreement out;
    for (int j = 0; j < kSide; j++)
        for (int i = 0; i < kSide; i++) {
            const Pixel pixel = got[j * kSide + i];
            if (pixel == want[j * kSide + i]) {
                out.equal++, out.nearby++;
                continue;
            }
            bool found = false;
            for (int r = std::max(j - 1, 0); r <= std::min(j + 1, kSide - 1) && !found; r++)
                for (int c = std::max(i - 1, 0); c <= std::min(i + 1, kSide - 1) && !found; c++)
                    found = want[r * kSide + c] == pixel;
            out.nearby += found;
        }
    return out;
}

namespace {

// simple's output at degrees into want, from the tuned engine: the same bit for bit and faster.
void simpleInto(std::vector<Pixel> &want, int degrees)
{
    runTuned(1, degrees);
    want.assign(rotatedPixels, rotatedPixels + kPixels);
}

}  // namespace

PeerCheck checkPeer(const Subject &peer, const std::vector<int> &angles)
{
    peer.select();
    long equal = 0, nearby = 0, total = 0;
    PeerCheck out = {0, 0, 1, -1};
    std::vector<Pixel> want;
    for (int degrees : angles) {
        // A subject is checked at every angle it will run at.
        simpleInto(want, degrees);
        // A peer that wrote nothing leaves the complement of simple's output: not one pixel equal.
        for (int k = 0; k < kPixels; k++) rotatedPixels[k] = ~want[k];
        peer.step(degrees);
        const Agreement here = agreement(rotatedPixels, want.data());
        equal += here.equal, nearby += here.nearby, total += kPixels;
        if (double(here.nearby) / kPixels < out.worstNearby)
            out.worstNearby = double(here.nearby) / kPixels, out.worstAngle = degrees;
        if (out.worstNearby < kCheckMinimum) break;   // failed: the angles after it would not change that
    }
    out.equal = double(equal) / total;
    out.nearby = double(nearby) / total;
    return out;
}

double nearbyToSimple(int degrees)
{
    const std::vector<Pixel> got(rotatedPixels, rotatedPixels + kPixels);
    std::vector<Pixel> want;
    simpleInto(want, degrees);
    return double(agreement(got.data(), want.data()).nearby) / kPixels;
}

PeerCheck checkPeer(const Subject &peer)
{
    return checkPeer(peer, {std::begin(kCheckAngles), std::end(kCheckAngles)});
}
