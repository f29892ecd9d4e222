// The drawing facade (graphic_*): the screen canvas and offscreen graphics
// behind one handle, the rectangle helpers of clipping, the mirror table of
// the sprite transforms and the GL context interface whose surface the host
// owns. Used by the UI toolkit, script system calls, the game layer and the
// utility classes.
#pragma once

#include <cstdint>

#include "cpci/text/offscreen.h"
#include "lib/object.h"

struct _image;
struct _wstring;
struct tag_sorthashtable;
class CTextRasteriser;

// ---------------------------------------------------------------- offscreen graphics
// The record, graphic_create_for, graphic_destroy, graphic_text_context and
// graphic_is_screen are in cpci/text/offscreen.h.
// The offscreen graphic over an image, with its size and depth; null for a
// missing image.
_graphic* graphic_create(_image* image, int flag);

// ---------------------------------------------------------------- forwarding to the canvas
void graphic_set_color(_graphic* g, int argb);
void graphic_set_font_height(_graphic* g, int height);
int graphic_get_font_height(_graphic* g);
int graphic_get_setting_font_height(_graphic* g);
int graphic_get_string_width(_graphic* g, _wstring* s);
int graphic_get_char_width(_graphic* g, int unit);
void graphic_set_clip(_graphic* g, int x, int y, int w, int h);
int graphic_get_clip_x(_graphic* g);
int graphic_get_clip_y(_graphic* g);
int graphic_get_clip_width(_graphic* g);
int graphic_get_clip_height(_graphic* g);
void graphic_clip_rect(_graphic* g, int x, int y, int w, int h);
int graphic_get_z(_graphic* g);
void graphic_set_z(_graphic* g, float z);
void graphic_draw_line(_graphic* g, int x1, int y1, int x2, int y2);
void graphic_draw_rect(_graphic* g, int x, int y, int w, int h);
void graphic_fill_rect(_graphic* g, int x, int y, int w, int h);
void graphic_draw_round_rect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH);
void graphic_fill_round_rect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH);
// The box's top-left is (x, y).
void graphic_draw_ellipse(_graphic* g, int x, int y, int w, int h);
void graphic_fill_ellipse(_graphic* g, int x, int y, int w, int h);
void graphic_draw_cycle(_graphic* g, int x, int y, int radius);
void graphic_fill_cycle(_graphic* g, int x, int y, int radius);
// Only a colour with a non-zero alpha sets the colour and fills.
void graphic_fill_rect_color(_graphic* g, int x, int y, int w, int h, int argb);

// ---------------------------------------------------------------- text
void graphic_draw_text(_graphic* g, _wstring* s, int x, int y, int anchor);
_intarr* graphic_get_string_size_with_font(_graphic* g, _wstring* text, _wstring* fontName, int size);
void graphic_set_font_name(_graphic* g, _wstring* name);
_wstring* graphic_get_font_name();
void graphic_set_font_option(_graphic* g, tag_sorthashtable* option);

// ---------------------------------------------------------------- images and pixels
// Copies the bitmap of the image's own offscreen graphic (made on demand) at
// (x, y) into an offscreen destination of the image's depth; the screen
// canvas is never a destination.
void graphic_draw_image(_graphic* destination, _image* image, int x, int y);
void graphic_draw_rgbdata();
void graphic_draw_rgbimage();
void graphic_set_pixel();
int graphic_get_pixel();

// ---------------------------------------------------------------- rectangles and transforms
int graphic_get_mirror_trans(int transform);

// ---------------------------------------------------------------- the GL context
// The host creates, makes current and presents the surface, so the window
// context does nothing.
class glesContext : public BaseObject {
public:
    glesContext();
    ~glesContext() override;
    virtual int createContext(void* nativeWindow) = 0;
    virtual void destroyContext() = 0;
    virtual int checkCurContext() = 0;
    virtual int resize(void* nativeWindow) = 0;
    virtual void setCurContext() = 0;
    virtual void presentContext() = 0;

    int fields[4] = {0, 0, 0, 0};
    static glesContext* _pESContext;
};

class glesWindowContext : public glesContext {
public:
    int createContext(void*) override { return 1; }
    void destroyContext() override {}
    int checkCurContext() override { return 1; }
    int resize(void*) override { return 1; }
    void setCurContext() override {}
    void presentContext() override {}
};
