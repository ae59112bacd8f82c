/*
 * Defines the shared settings; the initial window leaves 20 rows above the image.
 */
#include "app/settings.h"

int WindowSizeX = 1028;
int WindowSizeY = 1046;
int leftTopX = 2;
int leftTopY = 2;
int stepsPerDraw = 1;
int freqFPSUpdate = 2;

bool done = false;
bool painting = false;      // init turns it on
bool fpsDrawFlag = false;
