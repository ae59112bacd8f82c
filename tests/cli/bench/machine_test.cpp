// The image buffers' pages as the bench reports them, from the kernel's list of mappings.
#include <gtest/gtest.h>

#include "cli/bench/system/machine.h"
#include "image/buffers.h"

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// An executable's mapping with no buffer in it, one that holds two buffers, one that holds the
// last page of a third, and one that starts right where that buffer ends.
const char *const kSmaps =
    "00400000-00452000 r-xp 00000000 08:02 173521                     /usr/bin/rotbench-cli\n"
    "Size:                328 kB\n"
    "AnonHugePages:      2048 kB\n"
    "7f0000000000-7f0000600000 rw-p 00000000 00:00 0 \n"
    "Size:               6144 kB\n"
    "AnonHugePages:      4096 kB\n"
    "VmFlags: rd wr mr mw me ac sd hg\n"
    "7f0000600000-7f0000a00000 rw-p 00000000 00:00 0 \n"
    "Size:               4096 kB\n"
    "AnonHugePages:      2048 kB\n"
    "7f0000a00000-7f0000c00000 rw-p 00000000 00:00 0                  [heap]\n"
    "AnonHugePages:      2048 kB\n";

TEST(BufferPages, EachMappingThatHoldsABufferCountsOnce)
{
    const std::vector<AddressRange> buffers = {{0x7f0000001000, 0x7f0000100000},
                                               {0x7f0000200000, 0x7f0000300000},
                                               {0x7f00009ff000, 0x7f0000a00000}};
    const LargePages pages = largePagesOf(kSmaps, buffers);
    EXPECT_EQ(pages.mapped, 10 * kMiB);
    EXPECT_EQ(pages.large, 6 * kMiB);

    const LargePages none = largePagesOf(kSmaps, {});
    EXPECT_EQ(none.mapped, 0u);
    EXPECT_EQ(none.large, 0u);
}

TEST(BufferPages, ThisProcessHoldsItsBuffers)
{
    allocateBuffers();
    const LargePages pages = readBufferPages();
    EXPECT_GE(pages.mapped, 3 * 4 * kMiB);   // the three 1024 x 1024 buffers at least
    EXPECT_LE(pages.large, pages.mapped);
}

}  // namespace
