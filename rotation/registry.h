// The rotation step and the algorithm registry: one row per algorithm.
#pragma once

constexpr int kAlgoCount = 11;

// What a tuned step of an algorithm prepares once, on the calling thread, before its bands run:
// nothing, the span search of the algorithm's own walk (its per-row bounds), or the span table's
// rows for the angle.
enum class SharedWork { None, SpansOfDoubleWalk, SpansOfFloatWalk, SpansOfFixedWalk, SpanTableRows };

// One algorithm: its display name, its function (taking whole degrees or radians: exactly one is
// set) and the shared work of its tuned step. Its tuned kernels are the entries at its index in
// each instruction set's kernel table (rotation/tuned/band_kernels.h).
struct Algorithm {
    const char *name;
    void (*byDegrees)(int);
    void (*byRadians)(double);
    SharedWork work;
};

extern const Algorithm kAlgorithms[kAlgoCount];   // in index order

extern int rotType;                       // index into algos of the selected algorithm, 9 at start
extern const char *(&algos)[kAlgoCount];  // display names in index order, the rows' own

// Whole degrees in radians, formed exactly as every user of an angle forms it.
double radiansOf(int degrees);

// Runs algorithm algo (0..10) once at whole-degree angle degrees, passing degrees or radians
// as the registry says. Any other algo leaves rotatedPixels untouched.
void runAlgorithm(int algo, int degrees);

// The angle after degrees (0..359) in the stepping every user of the step shares: one degree on,
// 359 wrapping to 0.
int nextAngle(int degrees);

// One rotation step: advances rotate()::thetai to nextAngle(thetai), then runs rotType.
void rotate();
