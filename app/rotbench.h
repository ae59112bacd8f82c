// The window program: entry, start-up, main loop and drawn frame.
#pragma once

#include <SDL.h>

// Only the process entry is tested for null.
extern SDL_Surface *screen;
extern unsigned texName;   // the one texture, re-specified from rotatedPixels on every drawn frame

// The entry. Returns 0 after a quit; a failure of SDL or of the window ends the process with
// status -1 or -2. Where SDL renames main this is its target, so it has C linkage there and here.
extern "C" int SDL_main(int argc, char *argv[]);

// Start-up once the window's GL context is current; path null for the test pattern.
void init(char const *path);

// One loop iteration after the event: a frame when due, one rotation step, the statistics.
void updateScreen();

// One drawn frame: the image at leftTopX, leftTopY with the status line, as the display modes say.
void drawImage();
