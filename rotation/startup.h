// The headless part of start-up, shared by the window program, the companion and the tests.
#pragma once

// Buffers, the source (the PNG at path when it can be read, else the test pattern, silently),
// its transposed copy, and the output buffer set to the unrotated source.
void prepareSource(const char *path);

// The span table for all 360 angles (leaving boundary(int) at 359 degrees in rotatedPixels),
// the block tables, and last the padded source.
void buildTables();

// prepareSource then buildTables: start-up without a window.
void startup(const char *path);

// Start-up without a window from a picture already decoded as readPNG gives it (rows top
// first), or from the test pattern when data is null: for a caller that reads the file itself
// to tell the user why it cannot be used. data stays the caller's.
void startupDecoded(const unsigned char *data, int height, int width, bool hasAlpha, int rowBytes);
