// Peer libraries turning the same source the same way, for the benchmark's comparison.
// Each is built in only when its library was found when the build was configured.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Peer {
    std::string name;
    int threads;
    std::function<void()> select;            // before its check and its timing (thread count)
    std::function<void(int degrees)> step;   // basePixels turned into rotatedPixels
};

// The peers built in, in report order, over the buffers start-up made (call after it).
std::vector<Peer> makePeers();

// Versions of the libraries built in; empty for one that is not.
std::string opencvVersion();
std::string pixmanVersion();

// Fractions of output pixels that equal simple's, and that equal simple's at the same place or
// at one of its eight neighbours, over the check angles.
struct PeerCheck {
    double equal, nearby;
};
constexpr int kCheckAngles[] = {30, 135, 250};   // a plain, a transposed and a third quadrant
constexpr double kCheckMinimum = 0.99;           // nearby fraction a peer must reach to be timed

PeerCheck checkPeer(const Peer &peer);
