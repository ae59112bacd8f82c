// libFuzzer entry for the PNG reader: the input as an open file, read by readPNGStream just as
// readPNG reads a file it opened (libpng's messages on), then the conversion of what it accepts.
// Any crash, sanitizer report or leak fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/buffers.h"
#include "image/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    // The stream is opened read-only, so the input is never written through the cast.
    std::FILE *fp = fmemopen(const_cast<std::uint8_t *>(bytes), size, "rb");
    if (!fp) return 0;
    unsigned char *data;
    int height, width, rowBytes;
    bool hasAlpha;
    if (readPNGStream(fp, false, &data, &height, &width, &hasAlpha, &rowBytes) == PngResult::ok) {
        allocateBuffers();
        convertPNG(data, height, width, hasAlpha, rowBytes);
        delete[] data;
    }
    std::fclose(fp);
    return 0;
}
