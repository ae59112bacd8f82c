#include "image/png_reader.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// libpng's error path must still leave through the recovery point: an error handler that
// returns makes libpng call its default one, which prints.
void silentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silentWarning(png_structp, png_const_charp) {}

// The file libpng reads, and how much image data it has read past the picture. After the last
// row, libpng inflates whatever IDAT data follows only to throw it away, so a small file whose
// stream never ends would keep it busy for seconds per megabyte: past the last row, a well-made
// file has the stream's last few bytes; more than kMaxTrailingImageData is refused as damaged.
struct Source {
    std::FILE *fp;
    png_uint_32 height = 0;   // 0 until the header is read
    bool interlaced = false;
    png_size_t trailing = 0;
};
constexpr png_size_t kMaxTrailingImageData = 4096;
constexpr png_uint_32 kIDAT = 0x49444154;   // "IDAT"

// libpng's own reader (fread, "Read Error" when the file ends early) with that count. libpng
// counts a row as read once it is in the block: past the last row (of the last of Adam7's seven
// passes), any IDAT data is trailing.
void readData(png_structp png, png_bytep out, png_size_t n)
{
    Source *source = static_cast<Source *>(png_get_io_ptr(png));
    const bool past = source->height > 0 && (source->interlaced ? png_get_current_pass_number(png) >= 7
                                                                : png_get_current_row_number(png) >= source->height);
    if (past && (png_get_io_state(png) & PNG_IO_CHUNK_DATA) && png_get_io_chunk_type(png) == kIDAT &&
        (source->trailing += n) > kMaxTrailingImageData)
        png_error(png, "image data goes on past the picture's declared size");
    if (std::fread(out, 1, n, source->fp) != n) png_error(png, "Read Error");
}

}  // namespace

PngResult readPNGStream(std::FILE *fp, bool quiet, unsigned char **data, int *height, int *width,
                        bool *hasAlpha, int *rowBytes)
{
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, fp) != 8) return std::ferror(fp) ? PngResult::readFailed : PngResult::notPNG;
    if (png_sig_cmp(sig, 0, 8)) return PngResult::notPNG;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet ? silentError : nullptr,
                                             quiet ? silentWarning : nullptr);
    if (!png) return PngResult::outOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::outOfMemory;
    }
    png_infop endInfo = png_create_info_struct(png);
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngResult::outOfMemory;
    }
    // Both are assigned after the setjmp and freed in its branch: without volatile the branch may
    // see the nulls they held at the setjmp (kept in registers) and leak the block. png, info and
    // endInfo do not change after it. No object with a destructor lives across the jump.
    unsigned char *volatile block = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        delete[] rows;
        delete[] block;
        return PngResult::damaged;
    }
    Source source = {fp};
    png_set_read_fn(png, &source, readData);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, colour, interlace, compression, filter;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, &compression, &filter);
    const png_size_t rb = png_get_rowbytes(png, info);
    // In 64 bits: a crafted header (100000 x 100000 RGBA passes libpng's own limits) wraps a 32-bit
    // product and would under-allocate. Under the limit, rb and h also fit the int outputs.
    const unsigned long long blockBytes = (unsigned long long)rb * h;
    PngResult result = PngResult::ok;
    if (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA) {
        result = PngResult::notRGB;
    } else if (depth != 8) {
        result = PngResult::sixteenBit;
    } else if (blockBytes > kMaxPNGBlockBytes) {
        result = PngResult::tooLarge;
    } else {
        block = new (std::nothrow) unsigned char[blockBytes];
        rows = new (std::nothrow) png_bytep[h];
        if (!block || !rows) result = PngResult::outOfMemory;
    }
    if (result == PngResult::ok) {
        for (png_uint_32 k = 0; k < h; k++) rows[k] = block + (png_size_t)k * rb;
        source.height = h;
        source.interlaced = interlace != PNG_INTERLACE_NONE;
        png_read_image(png, rows);   // de-interlaces an interlaced file into the same rows
        png_read_end(png, endInfo);
    }
    png_destroy_read_struct(&png, &info, &endInfo);
    if (result == PngResult::ok) {
        *data = block;
        *height = int(h);
        *width = int(w);
        *hasAlpha = colour == PNG_COLOR_TYPE_RGB_ALPHA;
        *rowBytes = int(rb);
    } else {
        delete[] block;
    }
    delete[] rows;
    return result;
}

namespace {

// Opens path for reading only when it is a regular file. The type is looked at first, so a
// device is never opened at all, and again on the open descriptor, which O_NONBLOCK keeps from
// waiting on a FIFO that was put there in between. Null with *result set otherwise.
std::FILE *openRegular(const char *path, PngResult *result)
{
    *result = PngResult::readFailed;
    struct stat st;
    const auto refuse = [&](const struct stat &s) {
        if (S_ISREG(s.st_mode)) return false;
        if (S_ISDIR(s.st_mode)) errno = EISDIR;
        else *result = PngResult::notRegular;
        return true;
    };
    if (stat(path, &st) != 0 || refuse(st)) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE *fp = nullptr;
    if (fstat(fd, &st) == 0 && !refuse(st) && fcntl(fd, F_SETFL, 0) == 0) fp = fdopen(fd, "rb");
    if (!fp) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}

}  // namespace

PngResult readPNGFile(char const *path, bool quiet, unsigned char **data, int *height, int *width,
                      bool *hasAlpha, int *rowBytes)
{
    PngResult result;
    std::FILE *fp = openRegular(path, &result);
    if (!fp) return result;
    result = readPNGStream(fp, quiet, data, height, width, hasAlpha, rowBytes);
    const int readErrno = errno;   // fclose must not hide why a read failed
    std::fclose(fp);
    errno = readErrno;
    return result;
}

int readPNG(char const *path, unsigned char **data, int *height, int *width, bool *hasAlpha,
            int *rowBytes)
{
    return readPNGFile(path, false, data, height, width, hasAlpha, rowBytes) == PngResult::ok ? 0 : -1;
}
