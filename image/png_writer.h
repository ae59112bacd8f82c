// Writes a 1024 x 1024 picture as an 8-bit RGBA PNG file, upright: row 0 of the buffer is the
// picture's bottom row, so it becomes the file's last row.
#pragma once

#include <cstdio>
#include <string>

#include "image/buffers.h"

// Onto a stream open for writing, which it leaves open and unflushed. False on failure, with the
// reason in *error.
bool writePNG(std::FILE *fp, const Pixel *pixels, std::string *error);

// Into the file at path, created or truncated. False on failure, with the reason in *error.
bool writePNG(const char *path, const Pixel *pixels, std::string *error);
