// Writes a 1024 x 1024 picture as an 8-bit RGBA PNG file, upright: row 0 of the buffer is the
// picture's bottom row, so it becomes the file's last row.
#pragma once

#include <string>

#include "image/buffers.h"

// False on failure, with the reason in *error.
bool writePNG(const char *path, const Pixel *pixels, std::string *error);
