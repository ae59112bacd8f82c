// The span table and boundary(int, pre). The table holds exactly the bounds boundary(int) finds,
// so boundary(int, pre) writes what boundary(int) writes at every whole degree.
#include "rotation/algorithms.h"
#include "rotation/span_search.h"
#include "rotation/span_table_rows.h"

int boundsl[360][1024];
int boundsr[360][1024];

void genBoundsI(double theta, int a)
{
    spanSearch<PlainCopy<ByIndex>>(fixedWalk(theta), boundsl[a], boundsr[a]);
}

void genBounds()
{
    for (int a = 0; a < 360; a++) genBoundsI(radiansOf(a), a);
}

void rotate7(int a) { spanTableRotate<PlainCopy<ByOffset>>(a); }
