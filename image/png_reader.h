// Reads an 8-bit RGB or RGBA PNG file into one block of bytes, rows top first, as stored.
#pragma once

// 0 on success: *data (released by the caller with delete[]) holds height rows of rowBytes
// bytes. -1 on every failure, with no output written and nothing left open or allocated.
int readPNG(char const *path, unsigned char **data, int *height, int *width, bool *hasAlpha,
            int *rowBytes);
