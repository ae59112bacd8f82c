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

bool writeRaw(const char *path, const Pixel *pixels, std::string *error)
{
    FILE *fp = std::fopen(path, "wb");
    if (!fp) {
        *error = std::strerror(errno);
        return false;
    }
    // Little-endian words hold R, G, B, A in memory order, the file's byte order.
    const bool ok = std::fwrite(pixels, sizeof(Pixel), kPixels, fp) == size_t(kPixels) &&
                    std::fflush(fp) == 0;
    if (!ok) *error = std::strerror(errno);
    if (std::fclose(fp) != 0 && ok) {
        *error = std::strerror(errno);
        return false;
    }
    return ok;
}

}  // namespace

bool writeOutput(const std::string &path, const Pixel *pixels, std::string *error)
{
    // Beside the output, so the rename stays on one file system, under a short name of its own:
    // a suffix on the output's name would pass the limit on names for one that itself fits.
    const std::string temp =
        path.substr(0, path.rfind('/') + 1) + ".rotbench-cli-" + std::to_string(getpid()) + ".part";
    const bool ok = endsWith(path, ".png") ? writePNG(temp.c_str(), pixels, error)
                                           : writeRaw(temp.c_str(), pixels, error);
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) *error = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
}
