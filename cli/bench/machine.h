// What a benchmark ran on and how it was built, for the report's heading.
#pragma once

#include <string>

struct MachineInfo {
    std::string cpu;      // model name as the kernel reports it
    int cores = 0;        // CPUs this process may run on
    std::string system;   // kernel name, release, architecture
    std::string vectorPaths;   // the tuned engine's path and the ones available: "AVX2 (available: AVX2, portable)"
};

struct BuildInfo {
    std::string compiler;   // id and version
    std::string buildType;
    std::string flags;      // the compile flags of the library and the companion
    std::string opencv;     // version of the peer library built in, empty when it is not
    std::string pixman;
    std::string halide;
};

MachineInfo readMachine();

// The peer libraries' versions are filled in by the caller, which knows what was built in.
BuildInfo readBuild();
