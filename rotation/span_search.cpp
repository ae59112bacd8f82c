// boundary, boundary(float), boundary(int): the span search at every step, in the arithmetic of
// simple, simple(float) and simple(int). boundary(int) equals simple(int) except for the zero at
// each row's right bound.
#include "rotation/algorithms.h"
#include "rotation/span_search.h"

void rotate2(double theta) { spanRotate<PlainCopy<ByIndex>>(floatWalk<double>(theta)); }
void rotate4(double theta) { spanRotate<PlainCopy<ByIndex>>(floatWalk<float>(theta)); }
void rotate6(double theta) { spanRotate<PlainCopy<ByIndex>>(fixedWalk(theta)); }
