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

// The angle after degrees (0..359) in the stepping every user of the step shares: one degree on,
// 359 wrapping to 0.
int nextAngle(int degrees);

// One rotation step: advances rotate()::thetai to nextAngle(thetai), then runs rotType.
void rotate();
