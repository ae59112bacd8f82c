// The span table and boundary(int, pre). The table holds exactly the bounds boundary(int) finds,
// so boundary(int, pre) writes what boundary(int) writes at every whole degree.
#include "rotation/algorithms.h"
#include "rotation/span_search.h"
#include "rotation/span_table_rows.h"

int boundsl[360][1024];
int boundsr[360][1024];

void genBoundsI(double theta, int a)
{
    // The bounds, then boundary(int)'s rows written from them.
    const Walk<int32_t> w = fixedWalk(theta);
    recordSpans(w, boundsl[a], boundsr[a]);
    spanRows<PlainCopy<ByIndex>>(w, boundsl[a], boundsr[a], 0, kSide);
}

void genBounds()
{
    for (int a = 0; a < 360; a++) genBoundsI(radiansOf(a), a);
}

void genBoundsForStartup()
{
    // Each angle's rotation would overwrite the one before, and nothing reads the output until
    // start-up ends: only the last angle's rows are written (every row at 359 degrees has
    // in-range columns, so that rotation covers the whole output). The searches all run in full.
    for (int a = 0; a < 359; a++) recordSpans(fixedWalk(radiansOf(a)), boundsl[a], boundsr[a]);
    genBoundsI(radiansOf(359), 359);
}

void rotate7(int a) { spanTableRotate<PlainCopy<ByOffset>>(a); }
