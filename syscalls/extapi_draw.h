// The native drawing primitives behind the graphics family of system calls,
// also used by the game layer's panels and painters and by the text and file
// families. Each takes the surface first where it has one; a missing surface
// draws nothing.
#pragma once

#include <cstdint>

struct _graphic;
struct _intarr;
struct _wstring;

// extapi_GetSystemGraphics (the frame canvas) is the game main object's.
void extapi_SetColor(_graphic* g, int colour);
void extapi_SetStrokeStyle(int style);
void extapi_SetClip(_graphic* g, int x, int y, int w, int h);
int extapi_GetLineHeight();
int extapi_GetFontHeight();
int extapi_StringWidth(_wstring* s);
// A new {width, height}: a null surface means the frame canvas, a null font
// name the surface's current one, a height of 0 or less its font height.
_intarr* extapi_StringSizeWithFont(_wstring* s, _graphic* g, _wstring* font, int height);
void extapi_DrawString(_graphic* g, _wstring* s, int x, int y, int anchor);
void extapi_draw3DString(_graphic* g, _wstring* s, int x, int y, int face, int outline, int anchor);
void extapi_DrawLine(_graphic* g, int x1, int y1, int x2, int y2);
// The outline: three lines through the corners.
void extapi_FillTriangle(_graphic* g, int x1, int y1, int x2, int y2, int x3, int y3);
void extapi_DrawRect(_graphic* g, int x, int y, int w, int h);
void extapi_FillRect(_graphic* g, int x, int y, int w, int h);
void extapi_DrawRoundRect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH);
void extapi_FillRoundRect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH);
// The circle in the square of side 2r whose top-left corner is (x, y).
void extapi_DrawCycle(_graphic* g, int x, int y, int r);
void extapi_FillCycle(_graphic* g, int x, int y, int r);
void extapi_DrawEllipse(_graphic* g, int x, int y, int w, int h);
void extapi_FillEllipse(_graphic* g, int x, int y, int w, int h);
// Nothing for an alpha byte of 0; an alpha of 0xFF is dropped (the canvas
// takes a colour without alpha as opaque), any other alpha blends.
void extapi_FillAlphaRect(_graphic* g, int colour, int x, int y, int w, int h);
void extapi_FillAlphaCycle(_graphic* g, int colour, int x, int y, int r);
void extapi_DrawBack(_graphic* g, int x, int y, int w, int h);
int extapi_GetZ(_graphic* g);
void extapi_SetZ(_graphic* g, int z);
int extapi_GetScreenWidth();
int extapi_GetScreenHeight();
_graphic* extapi_create_image();
int extapi_DrawNumberString();

// Where the drawn end point of a script's line lies: one step past (x2, y2)
// toward larger coordinates, along the line.
void extapi_line_end(int x1, int y1, int x2, int y2, int* endX, int* endY);
