#include "rotation/registry.h"

#include "rotation/algorithms.h"

int rotType = 9;

const char *algos[kAlgoCount] = {
    "DC block",
    "simple",
    "boundary",
    "simple(float)",
    "boundary(float)",
    "simple(int)",
    "boundary(int)",
    "boundary(int, pre)",
    "boundary(int, unroll)",
    "boundary(int, pre, unroll)",
    "DC block unroll",
};

double radiansOf(int degrees)
{
    // The product first, then the quotient: tables and steps must agree on the same double.
    return degrees * 3.141592653589793 / 180;
}

namespace {

// The table-driven algorithms index their tables by whole degrees; the others take radians.
struct Entry {
    void (*byDegrees)(int);
    void (*byRadians)(double);
};

const Entry kRegistry[kAlgoCount] = {
    {rotate0, nullptr}, {nullptr, rotate1}, {nullptr, rotate2}, {nullptr, rotate3},
    {nullptr, rotate4}, {nullptr, rotate5}, {nullptr, rotate6}, {rotate7, nullptr},
    {nullptr, rotate8}, {rotate9, nullptr}, {rotateX, nullptr},
};

void dispatch(int algo, int degrees, double theta)
{
    if (unsigned(algo) >= unsigned(kAlgoCount)) return;   // a negative index is outside too
    const Entry &e = kRegistry[algo];
    if (e.byDegrees)
        e.byDegrees(degrees);
    else
        e.byRadians(theta);
}

}  // namespace

void runAlgorithm(int algo, int degrees)
{
    dispatch(algo, degrees, radiansOf(degrees));
}

int nextAngle(int degrees)
{
    return degrees == 359 ? 0 : degrees + 1;
}

void rotate()
{
    static int thetai = 0;
    static double theta = 0;
    thetai = nextAngle(thetai);
    theta = radiansOf(thetai);
    dispatch(rotType, thetai, theta);
}
