// The tuned engine's band kernels: each writes a band of output rows of one step.
#pragma once

// What the bands of one tuned step share, prepared once per step on the calling thread.
struct StepBands {
    int algo, degrees;
    double theta;                 // radiansOf(degrees)
    const int *left, *right;      // per-row bounds L, R for the span algorithms: the step's own span
                                  // search for 2, 4, 6, 8 (1024, 1024 for rows with nothing in range),
                                  // the span table rows for 7, 9; null for 0, 1, 3, 5, 10
};

// Writes output rows [j0, j1) of rotatedPixels exactly as the plain algorithm writes them. A kernel
// that walks row starts by repeated addition steps from row 0 to row j0 itself, so that every row keeps
// its own exact chain of additions.
using BandKernel = void (*)(const StepBands &step, int j0, int j1);
