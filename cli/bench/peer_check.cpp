// A peer's output against simple's: equal, or off by one pixel where the peer rounds differently.
#include <algorithm>
#include <vector>

#include "cli/bench/peers.h"
#include "rotation/registry.h"

PeerCheck checkPeer(const Subject &peer)
{
    peer.select();
    long equal = 0, nearby = 0, total = 0;
    for (int degrees : kCheckAngles) {
        runAlgorithm(1, degrees);
        const std::vector<Pixel> want(rotatedPixels, rotatedPixels + kPixels);
        // A peer that wrote nothing leaves the complement of simple's output: not one pixel equal.
        for (int k = 0; k < kPixels; k++) rotatedPixels[k] = ~want[k];
        peer.step(degrees);
        for (int j = 0; j < kSide; j++)
            for (int i = 0; i < kSide; i++, total++) {
                const Pixel got = rotatedPixels[j * kSide + i];
                if (got == want[j * kSide + i]) {
                    equal++, nearby++;
                    continue;
                }
                bool found = false;
                for (int r = std::max(j - 1, 0); r <= std::min(j + 1, kSide - 1) && !found; r++)
                    for (int c = std::max(i - 1, 0); c <= std::min(i + 1, kSide - 1) && !found; c++)
                        found = want[r * kSide + c] == got;
                nearby += found;
            }
    }
    return {double(equal) / total, double(nearby) / total};
}
