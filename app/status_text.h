// The status line's text, also the window caption.
#pragma once

#include <cstddef>

// The text is under 100 characters for every reachable value.
constexpr std::size_t kStatusSize = 128;

// "123.45 pps 61.72 fps (skip 1) algo-9(boundary(int, pre, unroll))" from fps, stepsPerDraw
// and rotType. The frame rate is derived from the step rate, one frame per stepsPerDraw steps,
// whether frames are painted or not.
void formatStatus(char (&str)[kStatusSize]);
