#include "rotation/startup.h"

#include <cstring>

#include "image/buffers.h"
#include "image/png_reader.h"
#include "rotation/block_tables.h"
#include "rotation/span_table.h"

void prepareSource(const char *path)
{
    allocateBuffers();
    unsigned char *data;
    int height, width, rowBytes;
    bool hasAlpha;
    if (path && readPNG(path, &data, &height, &width, &hasAlpha, &rowBytes) == 0) {
        convertPNG(data, height, width, hasAlpha, rowBytes);
        delete[] data;
    } else {
        fillTestPattern();
    }
    buildTransposed();
    std::memcpy(rotatedPixels, basePixels, sizeof(Pixel) * kPixels);
}

void buildTables()
{
    genBounds();
    genRotTable();
    buildPaddedSource();
}

void startup(const char *path)
{
    prepareSource(path);
    buildTables();
}
