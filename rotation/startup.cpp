#include "rotation/startup.h"

#include <cstring>

#include "image/buffers.h"
#include "image/png_reader.h"
#include "rotation/block_tables.h"
#include "rotation/span_table.h"

namespace {

// basePixels from the decoded picture (the test pattern for null data), then its transposed
// copy and the output buffer as the unrotated source. The buffers must exist.
void fillSource(const unsigned char *data, int height, int width, bool hasAlpha, int rowBytes)
{
    if (data)
        convertPNG(data, height, width, hasAlpha, rowBytes);
    else
        fillTestPattern();
    buildTransposed();
    std::memcpy(rotatedPixels, basePixels, sizeof(Pixel) * kPixels);
}

}  // namespace

void prepareSource(const char *path)
{
    allocateBuffers();
    unsigned char *data = nullptr;
    int height = 0, width = 0, rowBytes = 0;
    bool hasAlpha = false;
    // A file that cannot be used gives the test pattern, without a word.
    const bool fromFile = path && readPNG(path, &data, &height, &width, &hasAlpha, &rowBytes) == 0;
    fillSource(fromFile ? data : nullptr, height, width, hasAlpha, rowBytes);
    if (fromFile) delete[] data;
}

void buildTables()
{
    genBoundsForStartup();
    genRotTable();
    buildPaddedSource();
}

void startup(const char *path)
{
    prepareSource(path);
    buildTables();
}

void startupDecoded(const unsigned char *data, int height, int width, bool hasAlpha, int rowBytes)
{
    allocateBuffers();
    fillSource(data, height, width, hasAlpha, rowBytes);
    buildTables();
}
