/*
 * Makes a table of PNG byte strings in memory, paired with the result the reader must give, and
 * computes the pixels expected from a good picture. The writer and the expectations take their
 * samples from one function of position, so they cannot drift apart. Good and refused pictures go
 * through libpng; damaged ones are cut from a small good file or put together chunk by chunk. The
 * table is built once, on first use. A libpng failure gives an empty byte string, while the other
 * failures checked here throw.
 */
#include "tests/support/png_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// Which sampleAt channel the file's channel c carries.
int sampleChannel(int colourType, int c)
{
    // Passing c through would put the green pattern into the alpha sample.
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) return c == 0 ? 0 : 3;
    return c;
}

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;   // grey, palette
    }
}

// The pointer given to png_set_write_fn comes back here as the Bytes to extend, so that vector
// must outlive the writing.
void appendBytes(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng's default flush would take the output pointer for a FILE.
void noFlush(png_structp) {}

// Most significant byte first, as PNG stores its integers: 1500 is 0x5DC and becomes 00 00 05 DC.
void put32(Bytes &to, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<unsigned char>(v >> shift));
}

std::uint32_t get32(const Bytes &from, size_t at)
{
    // Widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The caller must make sure that four bytes are there.
    return std::uint32_t(from[at]) << 24 | std::uint32_t(from[at + 1]) << 16 | std::uint32_t(from[at + 2]) << 8 |
           from[at + 3];
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes deflate(const Bytes &raw)
{
    // compressBound gives the room needed at worst; compress2 puts the real length into n, and the
    // resize drops the unused tail.
    uLongf n = compressBound(raw.size());
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), raw.size(), 9) != Z_OK) throw std::runtime_error("compress2 failed");
    out.resize(n);
    return out;
}

// Filled during static initialization, so another file's static initializer must not ask for the
// table: it may run first.
const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

Bytes header(std::uint32_t width, std::uint32_t height, int depth, int colourType)
{
    Bytes data;
    put32(data, width);
    put32(data, height);
    data.insert(data.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colourType), 0, 0, 0});
    return pngChunk("IHDR", data);
}

// Offset of the chunk's length field; the tests' files have each type at most once.
size_t findChunk(const Bytes &file, const char *type)
{
    // Starts behind the 8-byte signature and steps over length, type and CRC (12 bytes) plus the
    // data: IHDR at 8 holds 13 bytes, so the next chunk is at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 8 <= file.size(); at += 12 + get32(file, at))
        if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
    throw std::runtime_error(std::string("no ") + type + " chunk");
}

// The small good picture that the damaged files start from.
const Picture kBase = {40, 30, PNG_COLOR_TYPE_RGB, 8};

Bytes truncatedInData(const Bytes &file)
{
    const size_t idat = findChunk(file, "IDAT");
    // The length field still promises all the data, so the reader runs out of bytes in the middle
    // of the chunk.
    return Bytes(file.begin(), file.begin() + idat + 8 + get32(file, idat) / 2);
}

Bytes dataCrcFlipped(Bytes file)
{
    const size_t idat = findChunk(file, "IDAT");
    // The CRC follows 8 bytes of length and type and the data; changing it leaves the compressed
    // data intact. file is a copy, so the caller's base stays good.
    file[idat + 8 + get32(file, idat)] ^= 0x01;
    return file;
}

// The base's header and end with the given image data, its CRC correct.
Bytes withData(const Bytes &base, const Bytes &idat)
{
    // IHDR takes 4 + 4 + 13 + 4 = 25 bytes and is copied whole, so its CRC still holds.
    const size_t ihdr = findChunk(base, "IHDR");
    return concat({kSignature, Bytes(base.begin() + ihdr, base.begin() + ihdr + 25), pngChunk("IDAT", idat),
                   pngChunk("IEND", {})});
}

// Rows whose filter byte is 5, one past the last filter type.
Bytes badFilterData(const Picture &p)
{
    // One filter byte and three samples a pixel, so p must be 8-bit RGB: kBase gives 1 + 40 * 3 =
    // 121 bytes a row. The deflate stream itself is valid, so decoding gets as far as the filter
    // byte.
    const size_t rowLen = 1 + size_t(p.width) * 3;
    Bytes raw(rowLen * p.height, 0x40);
    for (int y = 0; y < p.height; y++) raw[y * rowLen] = 5;
    return deflate(raw);
}

// An RGBA header and a few rows' worth of data: what a crafted size looks like to the reader.
Bytes headerOnly(std::uint32_t width, std::uint32_t height)
{
    return concat({kSignature, header(width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA), pngChunk("IDAT", deflate(Bytes(64))),
                   pngChunk("IEND", {})});
}

std::vector<FileCase> buildCases()
{
    const Bytes base = writePicture(kBase);
    const std::string text = "P3\n# a picture, but not a PNG file\n1 1 255\n0 0 0\n";
    // good and refused have the picture written by libpng and keep p beside the bytes; bytes takes
    // a finished string and leaves the picture zeroed.
    const auto good = [](const char *name, Picture p) { return FileCase{name, PngResult::ok, p, writePicture(p)}; };
    const auto refused = [](const char *name, PngResult want, Picture p) { return FileCase{name, want, p, writePicture(p)}; };
    const auto bytes = [](const char *name, PngResult want, Bytes b) { return FileCase{name, want, {}, std::move(b)}; };
    const int RGB = PNG_COLOR_TYPE_RGB, RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
    // That is 1,073,741,824 bytes, and one more column adds 4 * 16384 = 65,536. If the reader's
    // limit changes, the assertion below stops the build and side must follow.
    const std::uint32_t side = 16384;   // side x side RGBA is exactly kMaxPNGBlockBytes
    static_assert(4ull * 16384 * 16384 == kMaxPNGBlockBytes, "the limit cases straddle the limit");
    return {
        good("rgb-1x1", {1, 1, RGB, 8}),
        good("rgba-1x1", {1, 1, RGBA, 8}),
        good("rgb-3x2", {3, 2, RGB, 8}),
        good("rgba-3x2", {3, 2, RGBA, 8}),
        good("rgba-300x200", {300, 200, RGBA, 8}),
        good("rgb-2000x1500", {2000, 1500, RGB, 8}),
        good("rgba-1500x2000", {1500, 2000, RGBA, 8}),
        good("rgb-1100x7", {1100, 7, RGB, 8}),
        good("rgba-7x1100", {7, 1100, RGBA, 8}),
        good("rgba-300x200-interlaced", {300, 200, RGBA, 8, true}),
        good("rgb-5x3-interlaced", {5, 3, RGB, 8, true}),   // some of the seven passes are empty
        good("rgb-trns", {6, 4, RGB, 8, false, true}),
        refused("rgb-16bit", PngResult::sixteenBit, {4, 3, RGB, 16}),
        refused("rgba-16bit", PngResult::sixteenBit, {4, 3, RGBA, 16}),
        refused("grey", PngResult::notRGB, {4, 3, PNG_COLOR_TYPE_GRAY, 8}),
        refused("grey-16bit", PngResult::notRGB, {4, 3, PNG_COLOR_TYPE_GRAY, 16}),
        refused("grey-alpha", PngResult::notRGB, {4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8}),
        refused("palette", PngResult::notRGB, {4, 3, PNG_COLOR_TYPE_PALETTE, 8}),
        bytes("empty", PngResult::notPNG, {}),
        bytes("text", PngResult::notPNG, Bytes(text.begin(), text.end())),
        bytes("short-signature", PngResult::notPNG, Bytes(kSignature.begin(), kSignature.begin() + 5)),
        bytes("signature-only", PngResult::damaged, kSignature),
        bytes("truncated", PngResult::damaged, truncatedInData(base)),
        bytes("crc-error", PngResult::damaged, dataCrcFlipped(base)),
        bytes("bad-deflate", PngResult::damaged, withData(base, {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})),
        bytes("bad-filter", PngResult::damaged, withData(base, badFilterData(kBase))),
        bytes("missing-iend", PngResult::damaged, Bytes(base.begin(), base.end() - 12)),
        // 100000 x 100000 RGBA passes libpng's own limits; its 4e10 bytes wrap to 1,345,294,336 in 32 bits.
        bytes("huge-header", PngResult::tooLarge, headerOnly(100000, 100000)),
        // At the limit the block is allocated and the missing rows are reported; one column more is refused.
        bytes("at-size-limit", PngResult::damaged, headerOnly(side, side)),
        bytes("over-size-limit", PngResult::tooLarge, headerOnly(side + 1, side)),
    };
}

}  // namespace

unsigned char sampleAt(int x, int y, int channel)
{
    // XOR with a constant keeps distinct values distinct. At (300, 7), R is 0x2C ^ 0x5A = 0x76, G
    // is 0x07 ^ 0xA5 = 0xA2, B is 0x01 ^ 0x3C = 0x3D and A is (900 + 35 + 17) & 255 = 184.
    switch (channel) {
    case 0: return (x & 255) ^ 0x5a;
    case 1: return (y & 255) ^ 0xa5;
    case 2: return ((x >> 8 & 15) | (y >> 8 & 15) << 4) ^ 0x3c;
    default: return (3 * x + 5 * y + 0x11) & 255;
    }
}

Bytes writePicture(const Picture &p)
{
    const int channels = channelsOf(p.colourType), sampleBytes = p.bitDepth == 16 ? 2 : 1;
    const size_t rowLen = size_t(p.width) * channels * sampleBytes;
    Bytes pixels(rowLen * p.height);
    // The row pointers lead into pixels, which must not be resized before the image is written.
    std::vector<png_bytep> rows(p.height);
    for (int y = 0; y < p.height; y++) {
        rows[y] = pixels.data() + y * rowLen;
        for (int x = 0; x < p.width; x++)
            for (int c = 0; c < channels; c++) {
                unsigned char s = sampleAt(x, y, sampleChannel(p.colourType, c));
                // The palette below has four entries, so an index must stay within 0 to 3.
                if (p.colourType == PNG_COLOR_TYPE_PALETTE) s &= 3;
                for (int b = 0; b < sampleBytes; b++) rows[y][(size_t(x) * channels + c) * sampleBytes + b] = s;
            }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null when either struct could not be made; the destroy call accepts a null one.
    if (!info) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng's default error handling jumps back here, so this must come before the calls that
    // write. Whatever out has gathered by then is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, 1);   // the large pictures' time goes on deflate
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colourType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes their chunks ahead
    // of the image data.
    if (p.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 90}};
        png_set_PLTE(png, info, palette, 4);
    }
    if (p.transparency) {
        png_color_16 key = {};
        // The key is the colour of pixel (0, 0). expectedBlock still counts three samples for such
        // a picture, so a block with the key turned into alpha would not match.
        key.red = sampleAt(0, 0, 0), key.green = sampleAt(0, 0, 1), key.blue = sampleAt(0, 0, 2);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Takes full rows and runs the Adam7 passes itself, so interlaced pictures need no path of
    // their own.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes pngChunk(const char *type, const Bytes &data)
{
    Bytes c;
    put32(c, std::uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // Skips the length field and is computed before its own four bytes are appended. Without data
    // the chunk is 12 bytes, which is what the missing-iend case cuts off.
    put32(c, std::uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4))));
    return c;
}

Bytes expectedBlock(const Picture &p)
{
    const int k = p.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    Bytes block;
    block.reserve(size_t(p.width) * p.height * k);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            for (int c = 0; c < k; c++) block.push_back(sampleAt(x, y, c));
    return block;
}

std::vector<Pixel> expectedSource(const Picture &p)
{
    const bool alpha = p.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    // Pixels the picture does not reach keep this 0: for 1100 x 7, rows 7 to 1023. For 2000 x
    // 1500, row 0 takes file row 1499 and row 1023 takes file row 476.
    std::vector<Pixel> source(kPixels, 0);
    for (int i = 0; i < kSide && i < p.height; i++)
        for (int j = 0; j < kSide && j < p.width; j++) {
            const int y = p.height - 1 - i;   // source row 0 is the file's last row
            source[i * kSide + j] = sampleAt(j, y, 0) | Pixel(sampleAt(j, y, 1)) << 8 |
                                    Pixel(sampleAt(j, y, 2)) << 16 | Pixel(alpha ? sampleAt(j, y, 3) : 255) << 24;
        }
    return source;
}

const std::vector<FileCase> &fileCases()
{
    // Initialized once even if threads race here, and alive until exit, so references into it stay
    // valid.
    static const std::vector<FileCase> cases = buildCases();
    return cases;
}

const FileCase &fileCase(const std::string &name)
{
    // The first match wins, so names in the table have to be unique.
    for (const FileCase &c : fileCases())
        if (c.name == name) return c;
    throw std::runtime_error("no file case " + name);
}

std::string writeFile(const std::string &path, const Bytes &bytes)
{
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    // fwrite's buffer must not be null even for no bytes, and an empty vector's may be.
    const bool ok = fp && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size());
    // fclose comes before the test of ok, so a short write still closes the file. Its result
    // counts because buffered bytes may fail to be written only then.
    if (!fp || std::fclose(fp) != 0 || !ok) throw std::runtime_error("cannot write " + path);
    return path;
}

std::ostream &operator<<(std::ostream &out, PngResult result)
{
    // Indexed by the enumerator's value without a check, so the names must keep PngResult's order
    // and grow with it.
    static const char *const names[] = {"ok", "readFailed", "notPNG", "notRGB", "sixteenBit",
                                        "damaged", "tooLarge", "outOfMemory"};
    return out << names[int(result)];
}
