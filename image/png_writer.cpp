#include "image/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void onError(png_structp png, png_const_charp message)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePNG(std::FILE *fp, const Pixel *pixels, std::string *error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        // libpng says only "Write Error" when the stream fails; errno says why (EFBIG, ENOSPC...).
        if (std::ferror(fp) && errno) *error = std::strerror(errno);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Pixels are R, G, B, A in memory, exactly the file's sample order.
    for (int r = kSide - 1; r >= 0; r--)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + r * kSide));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePNG(const char *path, const Pixel *pixels, std::string *error)
{
    FILE *fp = std::fopen(path, "wb");
    if (!fp) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = writePNG(fp, pixels, error);
    // A full disk shows only when the buffered bytes reach it.
    if (ok && (std::fflush(fp) != 0 || std::ferror(fp))) {
        *error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(fp) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    return ok;
}
