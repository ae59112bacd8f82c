// The status line on screen: glyph lists of the GLUT bitmap font and the drawing of one line.
#pragma once

extern unsigned base;   // first of the 128 glyph lists: list base + c draws character c

// Builds the glyph lists; needs the window's GL context to be current.
void font_init();

// Draws text in colour (r, g, b) at the top left of the window and makes it the caption.
void drawString(char const *text, float r, float g, float b);
