// The window program's command line: "-f", "-w WxH" and the image path, in any order.
#pragma once

#include <string>

struct CommandLine {
    bool fullScreen = false;
    std::string imagePath;  // empty: the test pattern
};

// Walks argv[1] to argv[argc - 1]. An option is decided by its second character alone: "f" asks
// for full screen; "w" takes WindowSizeX and WindowSizeY from the next argument when it holds a
// lowercase "x", else that argument is looked at like any other. Any other argument is the image
// path; the last one wins, an empty one clears it. The path is kept whole at any length: a
// shortened path could name another file.
CommandLine walkCommandLine(int argc, char *argv[]);
