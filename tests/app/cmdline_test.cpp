#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/settings.h"

namespace {

struct CommandLineCase {
    std::vector<std::string> args;   // after the program name
    bool fullScreen;
    std::string path;
    int width, height;
};

const CommandLineCase kCases[] = {
    {{}, false, "", 1028, 1046},
    {{"-w", "800x600", "picture.png"}, false, "picture.png", 800, 600},
    {{"picture.png", "-w", "800x600"}, false, "picture.png", 800, 600},
    {{"-w", "800"}, false, "800", 1028, 1046},             // no "x": 800 is the path
    {{"-w"}, false, "", 1028, 1046},                       // nothing follows: ignored
    {{"a.png", "-w"}, false, "a.png", 1028, 1046},
    {{"-w", "640x480x2"}, false, "", 640, 480},            // the height stops at the second x
    {{"-w", "x"}, false, "", 0, 0},
    {{"-w", "800X600"}, false, "800X600", 1028, 1046},     // only a lowercase x splits
    {{"-w", " -12x+7"}, false, "", -12, 7},                // atoi's white space and signs, no range check
    {{"-w", "abcx600"}, false, "", 0, 600},
    {{"-fw", "800x600"}, true, "800x600", 1028, 1046},     // only the second character counts
    {{"-width", "800x600"}, false, "", 800, 600},
    {{"-W", "800x600"}, false, "800x600", 1028, 1046},
    {{"-w", "800x600", "-f"}, true, "", 800, 600},
    {{"-w", "-w", "800x600"}, false, "", 800, 600},        // "-w" holds no x, so it is an option again
    {{"-w", "-fx3"}, false, "", 0, 3},                     // holds an x: consumed as a size
    {{"-", "-q", "a.png"}, false, "a.png", 1028, 1046},
    {{"a.png", "b.png"}, false, "b.png", 1028, 1046},
    {{"a.png", ""}, false, "", 1028, 1046},                // an empty argument clears the path
    {{"a.png", "-w", ""}, false, "", 1028, 1046},          // empty size: looked at as a path
};

CommandLine walk(const std::vector<std::string> &args)
{
    WindowSizeX = 1028;
    WindowSizeY = 1046;
    std::vector<std::string> storage = {"rotbench"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return walkCommandLine(int(storage.size()), argv.data());
}

TEST(CommandLine, Walk)
{
    for (const CommandLineCase &c : kCases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE("arguments:" + shown);
        const CommandLine cl = walk(c.args);
        EXPECT_EQ(cl.fullScreen, c.fullScreen);
        EXPECT_EQ(cl.imagePath, c.path);
        EXPECT_EQ(WindowSizeX, c.width);
        EXPECT_EQ(WindowSizeY, c.height);
    }
}

// A path cut to a fixed buffer could name another, existing file.
TEST(CommandLine, LongPathKeptWhole)
{
    const std::string path = "/tmp/" + std::string(600, 'p') + "/picture.png";
    EXPECT_EQ(walk({"-w", "800x600", path}).imagePath, path);
}

}  // namespace
