// Writing an output file to its final name without ever leaving a partial file there.
#pragma once

#include <string>

#include "image/buffers.h"

// A path ending in ".png" gets an 8-bit RGBA PNG, upright; any other path the raw buffer
// (4,194,304 bytes, row 0 first, each pixel R, G, B, A). The file is written under a temporary
// name beside it and renamed at the end. False with a reason on failure.
bool writeOutput(const std::string &path, const Pixel *pixels, std::string *error);

// The text as the whole file, written and renamed the same way.
bool writeText(const std::string &path, const std::string &text, std::string *error);
