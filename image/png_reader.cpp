#include "image/png_reader.h"

#include <png.h>

#include <cstdio>

int readPNG(char const *path, unsigned char **data, int *height, int *width, bool *hasAlpha,
            int *rowBytes)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp) return -1;
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, fp) != 8 || png_sig_cmp(sig, 0, 8)) {
        std::fclose(fp);
        return -1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        std::fclose(fp);
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(fp);
        return -1;
    }
    png_infop endInfo = png_create_info_struct(png);
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return -1;
    }
    png_init_io(png, fp);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, colour, interlace, compression, filter;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, &compression, &filter);
    const int rb = int(png_get_rowbytes(png, info));
    if ((colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA) || depth != 8) {
        png_destroy_read_struct(&png, &info, &endInfo);
        std::fclose(fp);
        return -1;
    }
    unsigned char *block = new unsigned char[size_t(rb) * h];
    png_bytep *rows = new png_bytep[h];
    for (png_uint_32 k = 0; k < h; k++) rows[k] = block + size_t(k) * rb;
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    png_destroy_read_struct(&png, &info, &endInfo);
    std::fclose(fp);
    *data = block;
    *height = int(h);
    *width = int(w);
    *hasAlpha = colour == PNG_COLOR_TYPE_RGB_ALPHA;
    *rowBytes = rb;
    delete[] rows;
    return 0;
}
