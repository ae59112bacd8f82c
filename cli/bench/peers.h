// Peer libraries turning the same source the same way, for the benchmark's comparison.
// Each is built in only when its library was found when the build was configured.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Peer {
    std::string name;
    int threads;
    // Before its check and each of its samples, untimed: sets its library's thread count and,
    // when that changed, runs one step so that the library's pool is up before the clock starts.
    std::function<void()> select;
    std::function<void(int degrees)> step;   // basePixels turned into rotatedPixels
    double prepareMs = 0;   // one-time preparation inside makePeers (Halide's JIT compile), 0 when none
    std::string note{};     // what that preparation was, for the report; empty when none
};

// The peers built in, in report order, over the buffers start-up made (call after it): OpenCV
// and Halide at each thread count of the list (repeats dropped), pixman at 1. Halide's pipeline
// is compiled here, before any timing.
std::vector<Peer> makePeers(const std::vector<int> &threadCounts);

// Versions of the libraries built in; empty for one that is not.
std::string opencvVersion();
std::string pixmanVersion();
std::string halideVersion();

// Fractions of output pixels that equal simple's, and that equal simple's at the same place or
// at one of its eight neighbours, over the check angles.
struct PeerCheck {
    double equal, nearby;
};
constexpr int kCheckAngles[] = {30, 135, 250};   // a plain, a transposed and a third quadrant
constexpr double kCheckMinimum = 0.99;           // nearby fraction a peer must reach to be timed

PeerCheck checkPeer(const Peer &peer);
