// rotbench: turns the source one degree per step with the selected algorithm, shows the output
// as a texture, and reports steps and frames per second in the status line and the caption.
#include "app/rotbench.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/cmdline.h"
#include "app/controls.h"
#include "app/settings.h"
#include "app/stats.h"
#include "app/status.h"
#include "app/status_text.h"
#include "image/buffers.h"
#include "rotation/registry.h"
#include "rotation/startup.h"

SDL_Surface *screen;
unsigned texName;

void init(char const *path)
{
    prepareSource(path);

    glViewport(0, 0, WindowSizeX, WindowSizeY);
    // One unit is one window pixel, y upward from the bottom edge: row 0 of the image is shown
    // at the bottom. The model-view matrix stays the identity.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, WindowSizeX, 0, WindowSizeY, -1, 1);

    resetStats();
    painting = true;

    font_init();

    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texName);
    glBindTexture(GL_TEXTURE_2D, texName);

    // Tables before the first interval starts, so their cost stays out of the rates.
    buildTables();
}

void drawImage()
{
    static char str[kStatusSize];
    formatStatus(str);

    if (painting) {
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, texName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The whole texture anew each frame: the measured rates include this upload.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rotatedPixels);
        // 1:1 at whole pixels with nearest filtering: each texel lands on one window pixel.
        // The current colour is always white, so the default modulation leaves texels unchanged.
        glBegin(GL_POLYGON);
        glTexCoord2f(0, 0);
        glVertex2f(leftTopX, leftTopY);
        glTexCoord2f(0, 1);
        glVertex2f(leftTopX, leftTopY + 1024);
        glTexCoord2f(1, 1);
        glVertex2f(leftTopX + 1024, leftTopY + 1024);
        glTexCoord2f(1, 0);
        glVertex2f(leftTopX + 1024, leftTopY);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    } else if (fpsDrawFlag) {
        glClear(GL_COLOR_BUFFER_BIT);
        fpsDrawFlag = false;
    } else {
        return;   // painting off: the window and the caption keep their last state
    }
    drawString(str, 1, 1, 1);
    SDL_GL_SwapBuffers();
}

void updateScreen()
{
    static int steps = 0;
    static std::uint32_t time = SDL_GetTicks();   // the first interval starts after start-up

    if (steps % stepsPerDraw == 0) drawImage();   // shows the previous step's output
    rotate();
    steps++;
    updateStats(steps, time, SDL_GetTicks());
}

namespace {

// Start-up failures end the process from here: a return from the entry would give status 0.
void report(const char *message)
{
    std::fputs(message, stderr);
    std::fflush(stderr);
}

}  // namespace

extern "C" int SDL_main(int argc, char *argv[])
{
    const CommandLine cl = walkCommandLine(argc, argv);
    Uint32 flags = SDL_OPENGL;
    if (cl.fullScreen) flags |= SDL_FULLSCREEN;

    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        report("SDL Initialization failed.\n");
        std::exit(-1);
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 1);   // depth testing is never enabled
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    screen = SDL_SetVideoMode(WindowSizeX, WindowSizeY, 32, flags);
    if (!screen) {
        report("Window Creation failed.\n");
        SDL_Quit();
        std::exit(-2);
    }

    init(cl.imagePath.empty() ? nullptr : cl.imagePath.c_str());

    do {
        processEvent();
        updateScreen();
    } while (!done);

    SDL_Quit();
    return 0;
}
