// The span table: for every whole degree and output row, the bounds the fixed-point span
// search finds. Columns L to R - 1 are sampled, column R and those after it are 0;
// a row with no in-range column holds 1024, 1024.
#pragma once

extern int boundsl[360][1024];
extern int boundsr[360][1024];

// Runs the fixed-point span search at theta (radians) and records its bounds as angle a;
// also writes that rotation into rotatedPixels.
void genBoundsI(double theta, int a);
void genBounds();   // all 360 angles in increasing order

// The table exactly as genBounds leaves it, and rotatedPixels too (boundary(int) at 359 degrees),
// without writing the 359 rotations that the next angle would overwrite.
void genBoundsForStartup();
