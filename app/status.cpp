#include "app/status.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <SDL.h>

#include <cstring>

#include "app/settings.h"

unsigned base;

void font_init()
{
    // freeglut exits from glutBitmapCharacter unless glutInit ran. It gets a name of its own, not
    // the real argv, from which it would strip X options; and it runs only now, once the window
    // exists, because with no display it exits before SDL could report its own failure.
    int argc = 1;
    char name[] = "rotbench";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);

    base = glGenLists(128);
    for (int c = 0; c < 128; c++) {
        glNewList(base + c, GL_COMPILE);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
        glEndList();
    }
    glListBase(base);
}

void drawString(char const *text, float r, float g, float b)
{
    glColor3f(r, g, b);
    glRasterPos2i(1, WindowSizeY - 13);
    glCallLists(GLsizei(std::strlen(text)), GL_BYTE, text);
    SDL_WM_SetCaption(text, nullptr);
}
