#include "app/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "app/settings.h"

CommandLine walkCommandLine(int argc, char *argv[])
{
    CommandLine cl;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            cl.imagePath = arg;
            continue;
        }
        switch (arg[1]) {
        case 'f':
            cl.fullScreen = true;
            break;
        case 'w':
            if (i + 1 < argc) {
                const char *size = argv[i + 1];
                if (const char *x = std::strchr(size, 'x')) {
                    // atoi stops at the "x", so the width is read from the text before it
                    // alone; "640x480x2" gives a height of 480 the same way.
                    WindowSizeX = std::atoi(size);
                    WindowSizeY = std::atoi(x + 1);
                    i++;
                }
            }
            break;
        default:
            break;
        }
    }
    return cl;
}
