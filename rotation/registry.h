// The rotation step and the algorithm registry.
#pragma once

constexpr int kAlgoCount = 11;

extern int rotType;                       // index into algos of the selected algorithm, 9 at start
extern const char *algos[kAlgoCount];     // display names in index order

// Whole degrees in radians, formed exactly as every user of an angle forms it.
double radiansOf(int degrees);

// Runs algorithm algo (0..10) once at whole-degree angle degrees, passing degrees or radians
// as the registry says. Any other algo leaves rotatedPixels untouched.
void runAlgorithm(int algo, int degrees);

// One rotation step: advances rotate()::thetai by one degree (359 wraps to 0), then runs rotType.
void rotate();
