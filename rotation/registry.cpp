#include "rotation/registry.h"

#include "rotation/algorithms.h"

// The table-driven algorithms index their tables by whole degrees; the others take radians.
constexpr Algorithm kAlgorithms[kAlgoCount] = {
    {"DC block", rotate0, nullptr, SharedWork::None},
    {"simple", nullptr, rotate1, SharedWork::None},
    {"boundary", nullptr, rotate2, SharedWork::SpansOfDoubleWalk},
    {"simple(float)", nullptr, rotate3, SharedWork::None},
    {"boundary(float)", nullptr, rotate4, SharedWork::SpansOfFloatWalk},
    {"simple(int)", nullptr, rotate5, SharedWork::None},
    {"boundary(int)", nullptr, rotate6, SharedWork::SpansOfFixedWalk},
    {"boundary(int, pre)", rotate7, nullptr, SharedWork::SpanTableRows},
    {"boundary(int, unroll)", nullptr, rotate8, SharedWork::SpansOfFixedWalk},
    {"boundary(int, pre, unroll)", rotate9, nullptr, SharedWork::SpanTableRows},
    {"DC block unroll", rotateX, nullptr, SharedWork::None},
};

namespace {

// The names column of the rows, formed at compile time so that it is set before any code runs.
struct Names {
    const char *list[kAlgoCount];
};

constexpr Names namesOfRows()
{
    Names n{};
    for (int i = 0; i < kAlgoCount; i++) n.list[i] = kAlgorithms[i].name;
    return n;
}

Names gNames = namesOfRows();

void dispatch(int algo, int degrees, double theta)
{
    if (unsigned(algo) >= unsigned(kAlgoCount)) return;   // a negative index is outside too
    const Algorithm &a = kAlgorithms[algo];
    if (a.byDegrees)
        a.byDegrees(degrees);
    else
        a.byRadians(theta);
}

}  // namespace

int rotType = 9;
const char *(&algos)[kAlgoCount] = gNames.list;

double radiansOf(int degrees)
{
    // The product first, then the quotient: tables and steps must agree on the same double.
    return degrees * 3.141592653589793 / 180;
}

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
