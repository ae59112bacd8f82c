// Peer libraries turning the same source the same way, for the benchmark's comparison.
// Each is built in only when its library was found when the build was configured.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/bench_run.h"

// The peers built in, as rows of kind peer in report order, over the buffers start-up made (call
// after it): OpenCV and Halide at each thread count of the list (repeats dropped), pixman at 1.
// Each one's select sets its library's thread count. Halide's pipeline is compiled here, before
// any timing: its first row carries the compile time and a note.
std::vector<Subject> makePeers(const std::vector<int> &threadCounts);

// Versions of the libraries built in; empty for one that is not.
std::string opencvVersion();
std::string pixmanVersion();
std::string halideVersion();

// Fractions of output pixels that equal simple's, and that equal simple's at the same place or
// at one of its eight neighbours, over the check angles, of any subject (a peer, a kernel).
struct PeerCheck {
    double equal, nearby;
};
constexpr int kCheckAngles[] = {30, 135, 250};   // a plain, a transposed and a third quadrant
constexpr double kCheckMinimum = 0.99;           // nearby fraction a peer must reach to be timed

PeerCheck checkPeer(const Subject &subject);
