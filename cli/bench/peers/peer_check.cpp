// A peer's output against simple's: equal, or off by one pixel where the peer rounds differently.
#include <algorithm>
#include <vector>

#include "cli/bench/peers/peers.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

PeerCheck checkPeer(const Subject &peer, const std::vector<int> &angles)
{
    peer.select();
    long equal = 0, nearby = 0, total = 0;
    PeerCheck out = {0, 0, 1, -1};
    std::vector<Pixel> want(kPixels);
    for (int degrees : angles) {
        // simple's output from the tuned engine, the same bit for bit and faster: a subject is
        // checked at every angle it will run at.
        runTuned(1, degrees);
        std::copy(rotatedPixels, rotatedPixels + kPixels, want.begin());
        // A peer that wrote nothing leaves the complement of simple's output: not one pixel equal.
        for (int k = 0; k < kPixels; k++) rotatedPixels[k] = ~want[k];
        peer.step(degrees);
        long here = 0;
        for (int j = 0; j < kSide; j++)
            for (int i = 0; i < kSide; i++, total++) {
                const Pixel got = rotatedPixels[j * kSide + i];
                if (got == want[j * kSide + i]) {
                    equal++, here++;
                    continue;
                }
                bool found = false;
                for (int r = std::max(j - 1, 0); r <= std::min(j + 1, kSide - 1) && !found; r++)
                    for (int c = std::max(i - 1, 0); c <= std::min(i + 1, kSide - 1) && !found; c++)
                        found = want[r * kSide + c] == got;
                here += found;
            }
        nearby += here;
        if (double(here) / kPixels < out.worstNearby) out.worstNearby = double(here) / kPixels, out.worstAngle = degrees;
        if (out.worstNearby < kCheckMinimum) break;   // failed: the angles after it would not change that
    }
    out.equal = double(equal) / total;
    out.nearby = double(nearby) / total;
    return out;
}

PeerCheck checkPeer(const Subject &peer)
{
    return checkPeer(peer, {std::begin(kCheckAngles), std::end(kCheckAngles)});
}
