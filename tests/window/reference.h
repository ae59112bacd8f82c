// The library's own outputs, laid over a screenshot the way the window shows them.
#pragma once

#include <string>

#include "tests/window/harness.h"

// The status line's band above the image in a window of the default size: y from the top 0 to 19.
constexpr int kBandRows = 20;

struct Match {
    int angle = -1;            // the angle whose output the window shows; -1: none at all
    int closestAngle = -1;     // otherwise the nearest candidate, for the report
    long mismatches = 0;       // its differing visible pixels
    std::string firstDiff;     // and the first of them
};

// Tries every whole degree: the angle at which algo's output over the current source, with
// column 0 at window x originX and row 0 at y bottomRow from the top (rows going up), equals
// the screenshot at every visible pixel, alpha aside. The source is whatever start-up prepared.
Match findAngle(const Shot &shot, int algo, int originX, int bottomRow);

// Pixels outside both the image and the status band that are not black.
long strayPixels(const Shot &shot, int originX, int bottomRow);

// The band holds white text and black only; some of it white.
bool bandHoldsText(const Shot &shot);

// True when no pixel below the band is lit: the window was cleared.
bool blackBelowBand(const Shot &shot);
