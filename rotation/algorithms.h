// The eleven rotation algorithms. Each rewrites all of rotatedPixels and keeps no state.
#pragma once

void rotate0(int a);         // DC block
void rotate1(double theta);  // simple
void rotate2(double theta);  // boundary
void rotate3(double theta);  // simple(float)
void rotate4(double theta);  // boundary(float)
void rotate5(double theta);  // simple(int)
void rotate6(double theta);  // boundary(int)
void rotate7(int a);         // boundary(int, pre)
void rotate8(double theta);  // boundary(int, unroll)
void rotate9(int a);         // boundary(int, pre, unroll)
void rotateX(int a);         // DC block unroll
