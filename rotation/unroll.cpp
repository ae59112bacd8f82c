// boundary(int, unroll) and boundary(int, pre, unroll): boundary(int) and boundary(int, pre) with
// the span copy unrolled by sixteen. Each must equal its plain counterpart pixel for pixel.
#include "rotation/algorithms.h"
#include "rotation/span_search.h"
#include "rotation/span_table_rows.h"

void rotate8(double theta) { spanRotate<UnrolledCopy<ByIndex>>(fixedWalk(theta)); }
void rotate9(int a) { spanTableRotate<UnrolledCopy<ByOffset>>(a); }
