// Writes the reader tests' table of files into a directory, one file per case, as the fuzzer's
// seeds. Usage: png_seeds DIR (made if missing)
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "tests/support/png_fixtures.h"

namespace {

// A header that lets the reader allocate a block of more than 64 MiB. Under AddressSanitizer each
// run of such an input, and of most of its mutations, spends about 0.3 s allocating and poisoning
// up to 1 GiB, against a fraction of a millisecond for the others; the path past a successful
// allocation is the one the small damaged files take, so these cases are left out.
bool allocatesALot(const Bytes &file)
{
    if (file.size() < 24 || std::memcmp(&file[12], "IHDR", 4) != 0) return false;
    const auto get32 = [&](size_t at) {
        return (unsigned long long)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    const unsigned long long atMost = 4 * get32(16) * get32(20);   // 4 bytes a pixel, RGBA's
    return atMost > (64ull << 20) && atMost <= kMaxPNGBlockBytes;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: png_seeds DIR\n", stderr);
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        for (const FileCase &c : fileCases())
            if (!allocatesALot(c.bytes)) writeFile(std::string(argv[1]) + "/" + c.name + ".png", c.bytes);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "png_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
