/*
 * Start-up runs either with no picture or from a PNG that is read and decoded once, so the file is
 * never opened a second time. startupWithImage returns a failure as one line of text, built from
 * the reader's result and the errno of that read. startupOrSay wraps it for commands and escapes
 * that line before it reaches the terminal.
 */
#include "cli/source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/text.h"
#include "image/png_reader.h"
#include "rotation/startup.h"

namespace {

// ImageMagick, which Debian's imagemagick package brings, makes an 8-bit RGBA file of any PNG.
const char kConvertHint[] = " (to convert it: convert IN.png -depth 8 PNG32:OUT.png)";

std::string reason(PngResult result, int readErrno)
{
    // No default case: a value outside the list falls through to the last return. readErrno
    // matters for readFailed alone.
    switch (result) {
    case PngResult::readFailed: return std::string("cannot open: ") + std::strerror(readErrno);
    case PngResult::notRegular: return "not a regular file";
    case PngResult::notPNG: return "not a PNG file";
    case PngResult::notRGB: return std::string("grey or palette colours; only RGB or RGBA is read") + kConvertHint;
    case PngResult::sixteenBit: return std::string("16-bit samples; only 8-bit RGB or RGBA is read") + kConvertHint;
    case PngResult::damaged: return "damaged or truncated";
    case PngResult::tooLarge: return "picture too large";
    case PngResult::outOfMemory: return "not enough memory to read it";
    case PngResult::ok: break;
    }
    return "unreadable";
}

}  // namespace

bool startupWithImage(const char *path, std::string *error, int *pictureWidth, int *pictureHeight)
{
    // Zeroed first, so a null path or a failed read leaves 0 by 0, not the caller's old values.
    if (pictureWidth) *pictureWidth = 0;
    if (pictureHeight) *pictureHeight = 0;
    if (!path) {
        startup(nullptr);
        return true;
    }
    // Uninitialised until the read succeeds; the failure path returns without looking at them.
    unsigned char *data;
    int height, width, rowBytes;
    bool hasAlpha;
    // Read once, with the reason kept, then start-up from the decoded rows.
    const PngResult result = readPNGFile(path, true, &data, &height, &width, &hasAlpha, &rowBytes);
    // Copied at once, since building the message could change errno.
    const int readErrno = errno;
    if (result != PngResult::ok) {
        *error = std::string(path) + ": " + reason(result, readErrno);
        return false;
    }
    if (pictureWidth) *pictureWidth = width;
    if (pictureHeight) *pictureHeight = height;
    startupDecoded(data, height, width, hasAlpha, rowBytes);
    // The rows are owned here after an ok result, and must outlive the startupDecoded call.
    delete[] data;
    return true;
}

bool startupOrSay(const char *command, const std::optional<std::string> &image, int *width, int *height)
{
    std::string error;
    if (startupWithImage(image ? image->c_str() : nullptr, &error, width, height)) return true;
    std::fprintf(stderr, "rotbench-cli %s: %s\n", command, visible(error).c_str());
    return false;
}
