#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/png_writer.h"

namespace {

bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool writeBytes(const char *path, const void *bytes, size_t size, std::string *error)
{
    FILE *fp = std::fopen(path, "wb");
    if (!fp) {
        *error = std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(bytes, 1, size, fp) == size && std::fflush(fp) == 0;
    if (!ok) *error = std::strerror(errno);
    if (std::fclose(fp) != 0 && ok) {
        *error = std::strerror(errno);
        return false;
    }
    return ok;
}

// Runs write on a temporary name beside path, then renames it to path.
template <class Write>
bool replaceFile(const std::string &path, std::string *error, const Write &write)
{
    // Beside the output, so the rename stays on one file system, under a short name of its own:
    // a suffix on the output's name would pass the limit on names for one that itself fits.
    const std::string temp =
        path.substr(0, path.rfind('/') + 1) + ".rotbench-cli-" + std::to_string(getpid()) + ".part";
    const bool ok = write(temp.c_str());
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) *error = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
}

}  // namespace

bool writeOutput(const std::string &path, const Pixel *pixels, std::string *error)
{
    return replaceFile(path, error, [&](const char *temp) {
        // Little-endian words hold R, G, B, A in memory order, the raw file's byte order.
        return endsWith(path, ".png") ? writePNG(temp, pixels, error)
                                      : writeBytes(temp, pixels, sizeof(Pixel) * kPixels, error);
    });
}

bool writeText(const std::string &path, const std::string &text, std::string *error)
{
    return replaceFile(path, error, [&](const char *temp) { return writeBytes(temp, text.data(), text.size(), error); });
}
