/*
 * Lays the library's output over a screenshot pixel by pixel, and checks what surrounds it. The
 * angle search reruns the algorithm into the shared rotatedPixels for each candidate and compares
 * through one visitor that clips to the window. The source must therefore be prepared before the
 * search, and rotatedPixels is overwritten by it.
 */
#include "tests/window/reference.h"

#include <sstream>

#include "image/buffers.h"
#include "rotation/registry.h"

namespace {

bool lit(const unsigned char *p) { return p[0] || p[1] || p[2]; }

bool sameColour(const unsigned char *p, Pixel v)
{
    // Red is the low byte: 0xFF0A141E matches the bytes 30, 20, 10.
    return p[0] == (v & 0xFF) && p[1] == (v >> 8 & 0xFF) && p[2] == (v >> 16 & 0xFF);
}

// Visits the output pixels that land inside the window: f(row, column, screenshot pixel);
// stops when f returns false.
template <class F>
void forVisible(const Shot &shot, int originX, int bottomRow, F f)
{
    for (int r = 0; r < kSide; r++) {
        // With bottomRow 1043, row 1023 falls on y 20, just under the band.
        const int y = bottomRow - r;
        if (y < 0 || y >= shot.height) continue;
        for (int c = 0; c < kSide; c++) {
            const int x = originX + c;
            if (x < 0 || x >= shot.width) continue;
            if (!f(r, c, shot.at(x, y))) return;
        }
    }
}

}  // namespace

Match findAngle(const Shot &shot, int algo, int originX, int bottomRow)
{
    Match m;
    long fewest = -1;
    for (int a = 0; a < 360; a++) {
        runAlgorithm(algo, a);
        long differ = 0;
        forVisible(shot, originX, bottomRow, [&](int r, int c, const unsigned char *p) {
            if (!sameColour(p, rotatedPixels[r * kSide + c])) differ++;
            // Stopping at a tie keeps the earliest of equally close angles; a negative fewest lets
            // the first angle be counted in full.
            return fewest < 0 || differ < fewest;   // no better than the best so far: stop
        });
        if (differ == 0) {
            m.angle = a;
            return m;
        }
        if (fewest < 0 || differ < fewest) {
            fewest = differ;
            m.closestAngle = a;
        }
    }
    // The buffer still holds the output for 359 degrees, so the closest one is made again.
    runAlgorithm(algo, m.closestAngle);
    forVisible(shot, originX, bottomRow, [&](int r, int c, const unsigned char *p) {
        const Pixel want = rotatedPixels[r * kSide + c];
        if (sameColour(p, want)) return true;
        if (m.mismatches++ == 0) {
            std::ostringstream o;
            o << "row " << r << " column " << c << ": shown " << int(p[0]) << "," << int(p[1]) << ","
              << int(p[2]) << ", want 0x" << std::hex << want;
            m.firstDiff = o.str();
        }
        return true;
    });
    return m;
}

long strayPixels(const Shot &shot, int originX, int bottomRow)
{
    long n = 0;
    for (int y = kBandRows; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const bool inImage = x >= originX && x < originX + kSide && y <= bottomRow && y > bottomRow - kSide;
            if (!inImage && lit(shot.at(x, y))) n++;
        }
    return n;
}

bool bandHoldsText(const Shot &shot)
{
    bool white = false;
    for (int y = 0; y < kBandRows; y++)
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            if (!lit(p)) continue;
            // One lit pixel that is not pure white fails the band; an all-black band fails too, at
            // the end.
            if (p[0] != 255 || p[1] != 255 || p[2] != 255) return false;
            white = true;
        }
    return white;
}

bool blackBelowBand(const Shot &shot)
{
    // With bottomRow -1, no y passes y <= bottomRow, so every lit pixel counts.
    return strayPixels(shot, 0, -1) == 0;   // an image area that covers no pixel
}
