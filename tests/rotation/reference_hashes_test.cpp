// Outputs on the generated test pattern against the recorded reference hashes (test data in
// tests/data), for the model and for the library. The hashes are test data in the tree (tests/data/testpattern-hashes.txt;
// ROTBENCH_REFERENCE_HASHES names another file): a missing or unreadable file fails, as an empty
// one does.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"
#include "tests/support/model.h"
#include "tests/support/run_program.h"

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

// The file's entries, or why it cannot be used: missing, unreadable, empty or malformed.
testing::AssertionResult readReferenceHashes(const std::string &path, std::vector<ReferenceHash> *entries)
{
    std::ifstream in(path);
    if (!in)
        return testing::AssertionFailure() << "cannot read the reference hashes at " << path;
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
            fields >> entry.degrees;
            entry.algo = first.find_first_not_of("0123456789") == std::string::npos && first.size() <= 2
                             ? std::stoi(first) : -1;
        }
        fields >> hash;
        if (!fields || hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
            return testing::AssertionFailure() << path << ": unreadable line: " << line;
        if (entry.algo < 0 || entry.algo >= model::kAlgorithms || entry.degrees < 0 || entry.degrees >= 360)
            return testing::AssertionFailure() << path << ": no such algorithm or angle: " << line;
        entry.hash = std::stoull(hash, nullptr, 16);
        entries->push_back(entry);
    }
    if (!in.eof())
        return testing::AssertionFailure() << "cannot read the reference hashes at " << path;
    if (entries->empty())
        return testing::AssertionFailure() << path << " lists no hashes";
    if (!(*entries)[0].startup)
        return testing::AssertionFailure() << path << ": the start-up hash comes first";
    return testing::AssertionSuccess();
}

// The hashes are test data in the tree: without them the tests fail, never skip.
class ReferenceHashes : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(readReferenceHashes(ROTBENCH_REFERENCE_HASHES, &entries)); }

    std::vector<ReferenceHash> entries;
};

TEST(ReferenceHashFile, AFileThatCannotServeIsAFailure)
{
    TempDir dir;
    const auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    };
    const std::string startup = "startup 0123456789abcdef\n";
    for (const std::string &path :
         {dir / "missing.txt", dir.path(), write("empty.txt", "# only a comment\n"),
          write("no-startup.txt", "1 30 0123456789abcdef\n" + startup), write("short.txt", startup + "1 30 0123\n"),
          write("no-algo.txt", startup + "11 30 0123456789abcdef\n"),
          write("no-angle.txt", startup + "1 360 0123456789abcdef\n")}) {
        std::vector<ReferenceHash> entries;
        EXPECT_FALSE(readReferenceHashes(path, &entries)) << path;
    }
    std::vector<ReferenceHash> entries;
    EXPECT_TRUE(readReferenceHashes(write("good.txt", startup + "1 30 0123456789abcdef\n"), &entries));
    EXPECT_EQ(entries.size(), 2u);
}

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
