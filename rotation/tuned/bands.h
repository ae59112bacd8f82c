// The tuned engine's band kernels: each writes a band of output rows of one step.
#pragma once

// What the bands of one tuned step share, prepared once per step on the calling thread.
struct StepBands {
    int algo, degrees;
    double theta;                 // radiansOf(degrees)
    const int *left, *right;      // per-row bounds L, R as the registry row's shared work gives them:
                                  // the step's own span search (1024, 1024 for rows with nothing in
                                  // range) or the span table's rows; null where it names none
};

// Writes output rows [j0, j1) of rotatedPixels exactly as the plain algorithm writes them. A kernel
// that walks row starts by repeated addition steps from row 0 to row j0 itself, so that every row keeps
// its own exact chain of additions.
using BandKernel = void (*)(const StepBands &step, int j0, int j1);

// A step of algorithm algo at degrees with the shared work its registry row names done: the span
// search of its walk into left and right (1024 entries each), or the span table's rows.
StepBands prepareStep(int algo, int degrees, int *left, int *right);
