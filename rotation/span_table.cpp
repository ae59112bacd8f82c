// The span table and boundary(int, pre). The table holds exactly the bounds boundary(int) finds,
// so boundary(int, pre) writes what boundary(int) writes at every whole degree.
#include <algorithm>

#include "rotation/algorithms.h"
#include "rotation/span_search.h"
#include "rotation/span_table_rows.h"

int boundsl[360][1024];
int boundsr[360][1024];

namespace {

// The bounds of angle a as the fixed-point search finds them; with writes, boundary(int)'s rows
// go to rotatedPixels as they are found, but none after the first row past the square.
template <bool Writes>
void searchBounds(double theta, int a)
{
    const Walk<int32_t> w = fixedWalk(theta);
    int *left = boundsl[a], *right = boundsr[a];
    Pixel *out = rotatedPixels;
    spanSearch(
        w,
        [&](int j, int32_t rowP, int32_t rowQ, int L, int R) {
            left[j] = L, right[j] = R;
            if constexpr (Writes) out = writeRow<PlainCopy<ByIndex>>(out, w.src, rowP, rowQ, w.dp, w.dq, L, R);
        },
        [&](int j) {
            std::fill(left + j, left + kSide, kSide);
            std::fill(right + j, right + kSide, kSide);
            if constexpr (Writes) std::fill_n(out, kSide, Pixel(0));
        });
}

}  // namespace

void genBoundsI(double theta, int a) { searchBounds<true>(theta, a); }

void genBounds()
{
    for (int a = 0; a < 360; a++) genBoundsI(radiansOf(a), a);
}

void genBoundsForStartup()
{
    // Each angle's rotation would overwrite the one before, and nothing reads the output until
    // start-up ends: only the last angle's rows are written (every row at 359 degrees has
    // in-range columns, so that rotation covers the whole output). The searches all run in full.
    for (int a = 0; a < 359; a++) searchBounds<false>(radiansOf(a), a);
    genBoundsI(radiansOf(359), 359);
}

void rotate7(int a) { spanTableRotate<PlainCopy<ByOffset>>(a); }
