/*
 * Applies at most one SDL event per main-loop iteration to the shared settings, which updateScreen
 * reads right after: keys pick the algorithm and the display modes, a left-button drag moves the
 * image.
 */
#include "app/controls.h"

#include <SDL.h>

#include "app/settings.h"
#include "rotation/registry.h"

namespace {

void keyDown(SDLKey key)
{
    // The digit keysyms are consecutive, so SDLK_7 - SDLK_0 selects algorithm 7.
    if (key >= SDLK_0 && key <= SDLK_9) {
        rotType = key - SDLK_0;
        return;
    }
    switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q:
        done = true;
        break;
    case SDLK_x:
        rotType = 10;
        break;
    case SDLK_d:
        // Never below 1: updateScreen takes steps % stepsPerDraw.
        if (stepsPerDraw > 1) stepsPerDraw--;
        break;
    case SDLK_u:
        stepsPerDraw++;
        break;
    case SDLK_f:
        fpsDrawFlag = true;
        break;
    case SDLK_p:
        painting = !painting;
        break;
    default:
        break;
    }
}

}  // namespace

void processEvent()
{
    // Kept between calls, because the press and the motions after it arrive as separate events.
    static bool mouseDown = false;
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return;
    switch (event.type) {
    case SDL_KEYDOWN:
        keyDown(event.key.keysym.sym);
        break;
    case SDL_MOUSEMOTION:
        if (mouseDown) {
            leftTopX += event.motion.xrel;
            leftTopY -= event.motion.yrel;   // SDL counts y downward, the projection upward
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) mouseDown = event.button.state == SDL_PRESSED;
        break;
    case SDL_QUIT:
        done = true;
        break;
    default:
        break;
    }
}
