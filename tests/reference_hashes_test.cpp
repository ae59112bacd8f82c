// Outputs on the generated test pattern against the recorded reference hashes, for the model
// and for the library. The hashes are test data in the tree (tests/data/testpattern-hashes.txt;
// ROTBENCH_REFERENCE_HASHES names another file): a missing or unreadable file fails, as an empty
// one does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "tests/model/model.h"
#include "rotation/registry.h"
#include "rotation/startup.h"

namespace {

// One line of the file: "ALGO ANGLE HASH", or "startup HASH" for the output buffer right
// after start-up, which holds boundary(int) at 359 degrees.
struct ReferenceHash {
    std::string line;
    bool startup;
    int algo, degrees;   // for the start-up line boundary(int), 6, at 359
    std::uint64_t hash;
};

std::string hashText(std::uint64_t hash)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

class ReferenceHashes : public testing::Test {
protected:
    void SetUp() override
    {
        const char *other = std::getenv("ROTBENCH_REFERENCE_HASHES");
        const std::string path = other ? other : ROTBENCH_REFERENCE_HASHES;
        std::ifstream in(path);
        ASSERT_TRUE(in) << "cannot read the reference hashes at " << path;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string first, hash;
            ReferenceHash entry{line, false, 6, 359, 0};
            fields >> first;
            entry.startup = first == "startup";
            if (!entry.startup) {
                entry.algo = std::stoi(first);
                fields >> entry.degrees;
            }
            fields >> hash;
            ASSERT_TRUE(fields && hash.size() == 16) << "unreadable line: " << line;
            ASSERT_TRUE(entry.algo >= 0 && entry.algo < model::kAlgorithms && entry.degrees >= 0 &&
                        entry.degrees < 360)
                << "no such algorithm or angle: " << line;
            entry.hash = std::stoull(hash, nullptr, 16);
            entries.push_back(entry);
        }
        ASSERT_TRUE(in.eof()) << "cannot read the reference hashes at " << path;
        ASSERT_FALSE(entries.empty()) << path << " lists no hashes";
        ASSERT_EQ(entries[0].line.rfind("startup", 0), 0u) << "the start-up hash comes first";
    }

    std::vector<ReferenceHash> entries;
};

TEST_F(ReferenceHashes, Model)
{
    const model::Image pattern = model::testPattern();
    for (const ReferenceHash &e : entries) {
        const model::Image out = model::render(e.algo, e.degrees, pattern);
        EXPECT_EQ(hashText(model::imageHash(out.data())), hashText(e.hash)) << e.line;
    }
}

// The start-up line is checked before any algorithm has run.
TEST_F(ReferenceHashes, Library)
{
    startup(nullptr);
    for (const ReferenceHash &e : entries) {
        if (!e.startup)
            runAlgorithm(e.algo, e.degrees);
        EXPECT_EQ(hashText(model::imageHash(rotatedPixels)), hashText(e.hash)) << e.line;
    }
}

}  // namespace
