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
