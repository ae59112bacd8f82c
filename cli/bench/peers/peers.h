// Peer libraries turning the same source the same way, for the benchmark's comparison. They live
// in a module of their own, rotbench-peers.so, built beside the program: only a bench that times
// them loads them (Halide brings LLVM), so every other command starts without. Each library is
// built into the module only when it was found when the build was configured.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/run/bench_run.h"
#include "image/buffers.h"

// What the program lends the module: the buffers start-up made and its angle in radians.
struct PeerHost {
    Pixel *source, *output;   // basePixels, rotatedPixels
    double (*radians)(int degrees);
};
// The peers built in, as rows of kind peer in report order, over the host's buffers: OpenCV and
// Halide at each thread count of the list (repeats dropped), pixman at 1. Each one's select sets
// its library's thread count and, when that changed, runs one step so that the library's pool is
// up before the clock starts. Halide's pipeline is compiled here, before any timing: its first row
// carries the compile time and a note.
using MakePeers = std::vector<Subject> (*)(const PeerHost &host, const std::vector<int> &threadCounts);
// What the module's entry, extern "C" rotbench_peer_module(), gives. Its build string is exported
// as data, extern "C" const char rotbench_peer_module_build[], and read first: a module of another
// build is refused before any function of it is called.
struct PeerModule {
    MakePeers make;
};
// The version, the compiler, the build type and the hash of this header as the compiler read it
// (every declaration above, and the standard library's, such as std::vector<Subject>'s layout):
// ROTBENCH_PEER_INTERFACE, from the generated peer_interface.h, which the two sides include.
#define ROTBENCH_PEER_MODULE_BUILD \
    ROTBENCH_VERSION ", " ROTBENCH_COMPILER ", " ROTBENCH_BUILD_TYPE ", interface " ROTBENCH_PEER_INTERFACE

// Where the module is looked for, in order: beside the program's own file (/proc/self/exe, links
// resolved), then in the place it is installed in, fixed when the build was configured
// (CMAKE_INSTALL_PREFIX/lib/rotbench/). Never from a search path, the environment or a place
// relative to wherever the program was copied.
std::vector<std::string> peerModulePaths();
// The module's entry from the first of paths that exists; null with the reason in *error when
// none exists, or it is refused before loading (not a regular file, owned by neither root nor
// this user, writable by group or others), cannot be loaded or is not of this build.
MakePeers loadPeerModule(const std::vector<std::string> &paths, std::string *error);
// makePeers over basePixels and rotatedPixels, as the bench calls it.
std::vector<Subject> makePeers(MakePeers make, const std::vector<int> &threadCounts);

// Fractions of output pixels that equal simple's, and that equal simple's at the same place or
// at one of its eight neighbours, over the angles checked, of any subject (a peer, a kernel).
struct PeerCheck {
    double equal, nearby;
    double worstNearby;   // the nearby fraction at the angle where it is least
    int worstAngle;       // that angle
};
constexpr int kCheckAngles[] = {30, 135, 250};   // a plain, a transposed and a third quadrant
constexpr double kCheckMinimum = 0.99;           // nearby fraction a peer must reach at each angle

// Pixels of got equal to want's at the same place, and equal to it there or at one of its eight
// neighbours (the second count holds the first); both are kSide x kSide.
struct Agreement {
    long equal = 0, nearby = 0;
};
Agreement agreement(const Pixel *got, const Pixel *want);

// The output in rotatedPixels (what a subject's last step at degrees left) against simple's at
// degrees: the share of its pixels equal to it or a one-pixel neighbour. rotatedPixels is
// overwritten.
double nearbyToSimple(int degrees);

PeerCheck checkPeer(const Subject &subject);   // at kCheckAngles
// At the given angles, up to the first where the nearby fraction falls below kCheckMinimum.
PeerCheck checkPeer(const Subject &subject, const std::vector<int> &angles);
