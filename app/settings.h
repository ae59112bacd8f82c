// The window program's settings and display flags: compiled-in initial values, changed only by
// the command line and the controls.
#pragma once

extern int WindowSizeX;     // window width, and the width of the projection
extern int WindowSizeY;     // window height, and the height of the projection
extern int leftTopX;        // window x of the image corner that carries texture (0, 0)
extern int leftTopY;        // its y, counted upward from the bottom edge
extern int stepsPerDraw;    // rotation steps per drawn frame; never below 1
extern int freqFPSUpdate;   // statistics updates per second

extern bool done;           // ends the main loop after the current iteration
extern bool painting;       // drawn frames show the image and the status line
extern bool fpsDrawFlag;    // the next drawn frame with painting off shows the status line alone
