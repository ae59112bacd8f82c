// Block tables. The reference position and the in-block displacement are truncated separately,
// so block output is close to, not equal to, per-pixel output.
#include "rotation/block_tables.h"

#include <cmath>

#include "rotation/registry.h"

int rotTable1[360][1024];
int rotTable2[360][1024];

void genRotTableI(int a)
{
    const double theta = radiansOf(a);
    const double s = std::sin(theta), c = std::cos(theta);
    for (int i = 0; i < 32; i++) {
        const double P = (15 + 32 * i) - 511.5;
        for (int j = 0; j < 32; j++) {
            const double Q = (15 + 32 * j) - 511.5;
            // Padded coordinates: the centre 511.5 moved by the 256-pixel border.
            const int row = int((P * c + Q * s) + 767.5), col = int((Q * c - P * s) + 767.5);
            rotTable1[a][i * 32 + j] = row * 1536 + col;
        }
    }
    for (int k = 0; k < 32; k++) {
        const double dk = k - 15;
        for (int l = 0; l < 32; l++) {
            const double dl = l - 15;
            // Truncation toward zero rounds a negative displacement up and a positive one down.
            const int dr = int(dk * c + dl * s), dc = int(dl * c - dk * s);
            rotTable2[a][k * 32 + l] = dr * 1536 + dc;
        }
    }
}

void genRotTable()
{
    for (int a = 0; a < 360; a++) genRotTableI(a);
}
