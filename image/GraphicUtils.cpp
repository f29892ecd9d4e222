// The graphic utilities: fills, panels, corners and tiles, digit-frame
// numbers, rising numbers and strings, outlined text and marked-up text.
//
// Sections: screen canvas and tests; fills and panels; corners and tiling;
// numbers; text; marked-up text.
#include "image/GraphicUtils.h"


#include <algorithm>
#include <cstring>

#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "codec/alpharun.h"
#include "image/imageset.h"
#include "codec/rgbimage.h"
#include "image/StringUtils.h"
#include "image/tools.h"
#include "config/gameconfig.h"
#include "lib/log.h"
#include "lib/pixel.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

// Draws panels, tiled frames, digit frames and text through the graphic and image-set calls, and
// mixes pixels straight into offscreen bitmaps. Marked-up text runs from DrawMixedText to
// DrawMoneyString, which sends numeric runs to DrawImageNumber and the rest to text drawing; each
// step returns the x where the next one starts. Text is measured on the canvas this pointer
// supplies, not on the graphic drawn to, so a source must be installed before widths mean
// anything. Digit sets and their first frames come from GAME_CONFIG, with fallbacks while it is
// null.
ScreenGraphicSource GRAPHIC_SCREEN_SOURCE = nullptr;

namespace {

// Panel colours of DrawBack: the fill, then the frames from the outside in.
constexpr int kPanelFill = 0xF9D597;
// Both DrawBack versions loop over exactly four entries, so a change of length has to be made
// there too.
constexpr int kPanelFrames[4] = {0xC07425, 0xE2A45C, 0xE3B366, 0xE8C590};

// An inline image wider or higher than this is drawn at kMixedImageSize.
constexpr int kMixedImageLimit = 50;
// DrawMixedText also advances x by this size, so the text after a reduced image starts right
// behind it.
constexpr int kMixedImageSize = 45;

// Gives back the glyph arrays, digit strings and segment vectors that the functions here obtain;
// each is released once, after its last use.
void release(void* o) { object_free(static_cast<_object*>(o)); }

// Callers test the result for null and then fall back to plain text or leave the colour filter
// alone.
CGLGraphics* canvas_of(_graphic* g) { return g ? CGLGraphics::fromObject(&g->head) : nullptr; }

// DrawFlyingNumber multiplies this by the style: with the fallback of 12, style 2 starts 24 frames
// after the base frame.
int config_frames_per_style() { return GAME_CONFIG ? GAME_CONFIG->framesPerNumberStyle : 12; }
_imageset* config_number_set() { return GAME_CONFIG ? GAME_CONFIG->numberImageSet : nullptr; }

// The clip of a graphic, kept while a tiling narrows it.
struct SavedClip {
    // Reads the clip at construction, so it has to be created before graphic_clip_rect narrows it.
    explicit SavedClip(_graphic* graphic)
        : g(graphic), x(graphic_get_clip_x(graphic)), y(graphic_get_clip_y(graphic)),
          w(graphic_get_clip_width(graphic)), h(graphic_get_clip_height(graphic)) {}
    // Restoring in the destructor covers the early returns of DrawSpellArea as well as the normal
    // end.
    ~SavedClip() { graphic_set_clip(g, x, y, w, h); }
    // Borrowed; the graphic must outlive this object, because the destructor still writes to it.
    _graphic* g;
    int x, y, w, h;
};

// Counts the tiles of size b needed to cover a: 10 over 4 gives 13 / 4 = 3, and 8 over 4 gives 11
// / 4 = 2. b must be positive; an empty or negative length needs no tiles.
int ceil_div(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Tiles columns x rows of tw x th from (x, y), drawing only those that meet
// the current clip, so a huge area costs no more than the visible part.
void tile(_graphic* g, int x, int y, int tw, int th, int columns, int rows, _imageset* set, int frame,
          int transform) {
    // Read after the caller has narrowed the clip, so the ranges below are bound by the tiled area
    // as well as by what was visible before.
    const int cx = graphic_get_clip_x(g), cy = graphic_get_clip_y(g);
    const int cw = graphic_get_clip_width(g), ch = graphic_get_clip_height(g);
    if (cw <= 0 || ch <= 0)
        return;
    // Column range that meets the clip, the last one excluded. With x = 0, tw = 32 and a clip from
    // 100 that is 50 wide, first is 100 / 32 = 3 and last is ceil(150 / 32) = 5, so columns 3 and
    // 4 are drawn, covering 96 to 159. A clip starting left of x gives a negative quotient or 0,
    // which max holds at 0.
    const int firstColumn = std::max(0, (cx - x) / tw), lastColumn = std::min(columns, ceil_div(cx + cw - x, tw));
    const int firstRow = std::max(0, (cy - y) / th), lastRow = std::min(rows, ceil_div(cy + ch - y, th));
    for (int r = firstRow; r < lastRow; ++r)
        for (int c = firstColumn; c < lastColumn; ++c)
            imageset_draw_frame3(set, g, frame, static_cast<float>(x + c * tw), static_cast<float>(y + r * th),
                                 transform, 20, -1.0f, -1.0f);
}

// tile and ceil_div divide by these sizes, so callers must pass this test first; a zero size would
// be a division by zero.
bool tile_size_ok(int tw, int th, _imageset* set, int frame) {
    if (tw > 0 && th > 0)
        return true;
    KAVRO_LOGE("GraphicUtils: frame %d of %s has no size to tile", frame,
               set && set->texture ? "its set" : "an unbound set");
    return false;
}

}  // namespace

// ---------------------------------------------------------------- screen canvas and tests

_graphic* GraphicUtils::getScreenGraphicNR() { return GRAPHIC_SCREEN_SOURCE ? GRAPHIC_SCREEN_SOURCE() : nullptr; }

bool GraphicUtils::rectIntersect(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
    // Strict comparisons leave out shared edges: spans 0-10 and 10-20 fail on 10 < 10. A rectangle
    // of zero size lying strictly inside the other still counts as overlapping.
    return x2 < x1 + w1 && x1 < x2 + w2 && y2 < y1 + h1 && y1 < y2 + h2;
}

_rgbimage* GraphicUtils::createAlphaImage(_rgbimage* image, int mask) {
    // Rejects anything without pixels before the size is used for the allocation, so the caller
    // must be ready for null.
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0)
        return nullptr;
    const int w = image->width, h = image->height;
    auto* pixels = static_cast<int32_t*>(Memory_Malloc(w * h * static_cast<int>(sizeof(int32_t))));
    if (!pixels)
        return nullptr;
    for (int i = 0; i < w * h; ++i) {
        const int32_t p = image->pixels[i];
        // With mask 0x80FFFFFF an opaque 0xFFFF0000 becomes 0x80FF0000. The one exempt value
        // passes through whole, even when the mask clears colour bits.
        pixels[i] = p == 0x00FFFFFF ? p : (p & mask);
    }
    // Has to follow the loop: the rows are worked out from the masked pixels, not from those of
    // the source picture.
    _s_bytearr** rows = analyse_alpha32(pixels, w, h);
    return rgbimage_create(pixels, rows, w, h);
}

// ---------------------------------------------------------------- fills and panels

void GraphicUtils::FillAlphaCycle(_graphic* g, int colour, int x, int y, int r) {
    if ((static_cast<uint32_t>(colour) >> 24) == 0)
        return;
    // Covers a square with its top-left corner at (x, y) and a side of 2 * r, so (x, y) is not the
    // centre.
    graphic_fill_rect_color(g, x, y, 2 * r, 2 * r, colour);
}

void GraphicUtils::FillAlphaRect(_graphic* g, int colour, int x, int y, int w, int h) {
    // The top byte is the alpha, so a plain 0xRRGGBB value draws nothing here; callers must
    // include the alpha. The unsigned cast keeps the shift from copying the sign bit down.
    if ((static_cast<uint32_t>(colour) >> 24) == 0)
        return;
    graphic_fill_rect_color(g, x, y, w, h, colour);
}

// The fill goes first because the outlines lie on top of it. Each outline moves in by one pixel
// and loses two in each direction: for a 100 x 60 panel the fourth is 94 x 54 at (x + 3, y + 3).
// The graphic is left with the last frame colour set.
void GraphicUtils::DrawBack(_graphic* g, int x, int y, int w, int h) {
    graphic_set_color(g, kPanelFill);
    graphic_fill_rect(g, x, y, w, h);
    for (int i = 0; i < 4; ++i) {
        graphic_set_color(g, kPanelFrames[i]);
        graphic_draw_rect(g, x + i, y + i, w - 2 * i, h - 2 * i);
    }
}

namespace {

// Exchanges the red and green bytes of a 0xAARRGGBB colour.
int swap_red_green(int c) {
    // The first mask keeps alpha and blue in place while the other two terms trade the middle
    // bytes: 0xF9D597 becomes 0xD5F997.
    const uint32_t u = static_cast<uint32_t>(c);
    return static_cast<int>((u & 0xFF0000FFu) | ((u >> 8) & 0xFF00u) | ((u & 0xFF00u) << 8));
}

// Schemes 1 to 3 cut the result to its low 24 bits, while 4 and the default keep the top byte as
// it came. amount matters only to 2 and 3.
int scheme_colour(int c, int type, int amount) {
    switch (type) {
    case 1: return gray(c) & 0xFFFFFF;
    case 2: return lighter(c, amount) & 0xFFFFFF;
    case 3: return darker(c, amount) & 0xFFFFFF;
    case 4: return swap_red_green(c);
    default: return c;
    }
}

}  // namespace

// Same geometry as the plain panel; every colour passes through scheme_colour just before use, so
// the constant table is never altered.
void GraphicUtils::DrawBack(_graphic* g, int x, int y, int w, int h, int type, int amount) {
    graphic_set_color(g, scheme_colour(kPanelFill, type, amount));
    graphic_fill_rect(g, x, y, w, h);
    for (int i = 0; i < 4; ++i) {
        graphic_set_color(g, scheme_colour(kPanelFrames[i], type, amount));
        graphic_draw_rect(g, x + i, y + i, w - 2 * i, h - 2 * i);
    }
}

void GraphicUtils::DrawFrameBox(_graphic* g, int x, int y, int w, int h, _intarr* colours) {
    if (!colours || colours->length < 1)
        return;
    graphic_set_color(g, colours->data[0]);
    graphic_fill_rect(g, x, y, w, h);
    // colours[k] sits at inset k - 1, so a 10 x 10 box has room for insets 0 to 4 and colours
    // after colours[5] go unused.
    for (int k = 1; k < colours->length; ++k) {
        const int i = k - 1;
        if (w - 2 * i <= 0 || h - 2 * i <= 0)
            break;  // the outlines have met in the middle
        graphic_set_color(g, colours->data[k]);
        graphic_draw_rect(g, x + i, y + i, w - 2 * i, h - 2 * i);
    }
}

void GraphicUtils::DrawRGB(_graphic* g, _intarr* argb, int offset, int scanLength, int x, int y, int w, int h) {
    // The tag is checked before gc is read, since a handle of another kind need not have that
    // field. A scanLength below w would make neighbouring source rows overlap.
    if (!g || !argb || g->head.tag != TAG_GRAPHIC || !g->gc || w <= 0 || h <= 0 || offset < 0 || scanLength < w)
        return;
    CTextRasteriser* gc = g->gc;
    uint32_t* bits = gc->GetBitmapDataAddress();
    if (!bits || (g->depth != 3 && g->depth != 1))
        return;
    const int stride = gc->GetBufferWidth();
    // The smaller of the graphic's and the buffer's size bounds the writes, while rows are still
    // stepped by the buffer's full width.
    const int bw = std::min(g->width, stride), bh = std::min(g->height, gc->GetBufferHeight());
    int r[4];
    // r receives the overlap as x, y, width and height in bitmap coordinates.
    rect_get_inter2(x, y, w, h, 0, 0, bw, bh, r);
    if (r[2] <= 0 || r[3] <= 0)
        return;
    for (int row = r[1]; row < r[1] + r[3]; ++row) {
        for (int col = r[0]; col < r[0] + r[2]; ++col) {
            // Counts from the unclipped origin, so clipping skips source pixels instead of
            // shifting the picture: with x = -4 the first drawn column is 0 and reads source
            // column 4. The 64-bit product keeps large rows times scanLength from overflowing.
            const int64_t at = offset + static_cast<int64_t>(row - y) * scanLength + (col - x);
            if (at >= argb->length)
                return;  // the array ends here: rows below would lie beyond it too
            const uint32_t c = static_cast<uint32_t>(argb->data[at]);
            const int a = static_cast<int>(c >> 24);
            if (a == 0)
                continue;
            if (g->depth == 3) {
                // The bitmap is in memory order (red low); blend per channel.
                uint32_t& d = bits[row * stride + col];
                // Ordered from the lowest byte of the bitmap up: red, green, blue, alpha. The
                // source alpha entry is 255, so the blend builds up coverage: a = 128 over an
                // empty pixel leaves 128.
                const uint32_t src[4] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 0xFF};
                uint32_t out = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t dk = (d >> (8 * k)) & 0xFF;
                    // Adding 127 before the division rounds to the nearest value. At most this is
                    // (255 * 255 + 127) / 255 = 255, so no channel spills into its neighbour.
                    const uint32_t v = (src[k] * a + dk * (255 - a) + 127) / 255;
                    out |= v << (8 * k);
                }
                d = out;
            } else {
                uint16_t& d = reinterpret_cast<uint16_t*>(bits)[row * stride + col];
                // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFFFF8040 packs to
                // 0xFC08.
                const int packed = static_cast<int>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
                // Opaque pixels are stored directly; only partly transparent ones need mixing with
                // the pixel already there.
                d = static_cast<uint16_t>(a == 255 ? packed : alpha16(packed, d, a));
            }
        }
    }
}

// ---------------------------------------------------------------- corners and tiling

void GraphicUtils::DrawBoxTopCorner(_graphic* g, int x, int y, int w, int, _imageset* set, int frame) {
    const int fw = imageset_get_width(set, frame);
    imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 20, -1.0f, -1.0f);
    // One frame serves both corners, with transform 2 for the right one. Its x is set back by the
    // frame width so that it ends at x + w.
    imageset_draw_frame3(set, g, frame, static_cast<float>(x + w - fw), static_cast<float>(y), 2, 20, -1.0f, -1.0f);
}

void GraphicUtils::DrawBoxCorner(_graphic* g, int x, int y, int w, int h, _imageset* set, int frame) {
    // The right and bottom corners are placed back from the far edges: x = 10, w = 100 and a frame
    // 12 wide give a right corner at 98. The frame is used at its own size, so a box smaller than
    // two frames gets overlapping corners.
    const int fw = imageset_get_width(set, frame), fh = imageset_get_height(set, frame);
    const float l = static_cast<float>(x), r = static_cast<float>(x + w - fw);
    const float t = static_cast<float>(y), b = static_cast<float>(y + h - fh);
    imageset_draw_frame3(set, g, frame, l, t, 0, 20, -1.0f, -1.0f);
    imageset_draw_frame3(set, g, frame, r, t, 2, 20, -1.0f, -1.0f);
    imageset_draw_frame3(set, g, frame, l, b, 1, 20, -1.0f, -1.0f);
    imageset_draw_frame3(set, g, frame, r, b, 3, 20, -1.0f, -1.0f);
}

void GraphicUtils::DrawSpellArea(_graphic* g, int x, int y, int w, int h, _imageset* set, int frame, int transform) {
    if (frame == -1 || !set)
        return;
    // The area is one pixel narrower than w, which also decides the tile count: w = 65 with tiles
    // 32 wide gives 64 and two columns, not three.
    const int areaWidth = w - 1;
    SavedClip saved(g);
    graphic_clip_rect(g, x, y, areaWidth, h);
    // The transform can be dropped here, as turning or mirroring a single colour changes nothing.
    if (imageset_is_simple_color(set, frame)) {
        // One colour: one stretched quad serves instead of many tiles.
        imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 20,
                             static_cast<float>(areaWidth), static_cast<float>(h));
        return;
    }
    const int tw = imageset_get_width(set, frame), th = imageset_get_height(set, frame);
    if (!tile_size_ok(tw, th, set, frame))
        return;
    tile(g, x, y, tw, th, ceil_div(areaWidth, tw), ceil_div(h, th), set, frame, transform);
}

void GraphicUtils::DrawSpellRow(_graphic* g, int x, int y, int w, _imageset* set, int frame, int transform) {
    if (frame == -1 || !set)
        return;
    // Transforms 4 to 7 exchange the sides, so a 16 x 8 frame takes up 8 x 16 and the step and
    // clip must use the exchanged sizes.
    const bool swapped = transform >= 4 && transform <= 7;
    const int fw = imageset_get_width(set, frame), fh = imageset_get_height(set, frame);
    const int tw = swapped ? fh : fw, th = swapped ? fw : fh;
    if (!tile_size_ok(tw, th, set, frame))
        return;
    SavedClip saved(g);
    graphic_clip_rect(g, x, y, w, th);
    // The count is rounded up and the clip trims the surplus: w = 50 with tiles 16 wide draws
    // four, the last showing 2 pixels.
    tile(g, x, y, tw, th, ceil_div(w, tw), 1, set, frame, transform);
}

void GraphicUtils::DrawSpellCol(_graphic* g, int x, int y, int h, _imageset* set, int frame, int transform) {
    if (frame == -1 || !set)
        return;
    // Same exchange of sides as in DrawSpellRow; here the exchanged width sets the clip and the
    // exchanged height sets the step down the column.
    const bool swapped = transform >= 4 && transform <= 7;
    const int fw = imageset_get_width(set, frame), fh = imageset_get_height(set, frame);
    const int tw = swapped ? fh : fw, th = swapped ? fw : fh;
    if (!tile_size_ok(tw, th, set, frame))
        return;
    SavedClip saved(g);
    graphic_clip_rect(g, x, y, tw, h);
    tile(g, x, y, tw, th, 1, ceil_div(h, th), set, frame, transform);
}

// ---------------------------------------------------------------- numbers

int GraphicUtils::getGlyph(int unit) {
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    // The result is an offset from a base frame, so the digit frames of a set must follow this
    // order. '+' and ':' share offset 10, and 10 and 11 agree with the signs of
    // getNumberFrameArray.
    switch (unit) {
    case '+': case ':': return 10;
    case '-': return 11;
    case '/': return 12;
    case '*': return 13;
    case '%': return 14;
    case '(': return 15;
    case ')': return 16;
    case 'K': case 'k': return 17;
    case 'M': case 'm': return 18;
    case 'L': case 'l': return 19;
    case 'V': case 'v': return 20;
    case '|': return 21;
    // DrawImageNumber skips drawing on -1 but still advances, so a space keeps its column.
    default: return -1;
    }
}

_intarr* GraphicUtils::getNumberFrameArray(int number, uint8_t sign) {
    // Held in 64 bits because the lowest int has no positive counterpart in 32 bits.
    int64_t v = number;
    const bool negative = v < 0;
    if (negative)
        v = -v;
    int digits[12];
    int n = 0;
    // Collects digits from the lowest up, and runs at least once so that 0 yields one digit. An
    // int has at most ten digits, within the buffer.
    do {
        digits[n++] = static_cast<int>(v % 10);
        v /= 10;
    } while (v);
    const int lead = negative || sign ? 1 : 0;
    _intarr* glyphs = intarr_create(n + lead);
    if (!glyphs)
        return nullptr;
    if (lead)
        glyphs->data[0] = negative ? 11 : 10;
    // Turns the collected order round: -305 was gathered as 5, 0, 3 and ends as 11, 3, 0, 5. The
    // caller owns the array and must release it.
    for (int i = 0; i < n; ++i)
        glyphs->data[lead + i] = digits[n - 1 - i];
    return glyphs;
}

void GraphicUtils::drawImageNumber(_graphic* g, int number, int x, int y, int baseFrame, uint8_t sign) {
    _imageset* set = config_number_set();
    _intarr* glyphs = getNumberFrameArray(number, sign);
    if (!glyphs)
        return;
    for (int i = 0; i < glyphs->length; ++i) {
        const int frame = baseFrame + glyphs->data[i];
        imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 20, -1.0f, -1.0f);
        // Advances by each glyph's own width, unlike DrawImageNumber, which steps by the base
        // frame's width for every character.
        x += imageset_get_width(set, frame);
    }
    release(glyphs);
}

int GraphicUtils::DrawImageNumber(_graphic* g, _imageset* set, int baseFrame, _wstring* text, int x, int y,
                                  int spacing, int anchor) {
    if (!set || !text || text->length == 0)
        return 0;
    const int fw = imageset_get_width(set, baseFrame), fh = imageset_get_height(set, baseFrame);
    const int n = text->length;
    // Anchor bits: 1 centres and 8 right-aligns across, 2 centres and 32 bottom-aligns down; with
    // neither bit of a pair set, that coordinate stays. The 6 passed by DrawMoneyString has bit 2
    // but not 1 or 8, so only y moves.
    if (anchor & 1)
        x -= (fw * n) >> 1;
    else if (anchor & 8)
        x -= fw * n;
    if (anchor & 2)
        y -= fh >> 1;
    else if (anchor & 32)
        y -= fh;
    // Without a graphic the drawing is skipped but the same width is returned, which
    // DrawMoneyString needs for measuring.
    if (g) {
        for (int i = 0; i < n; ++i) {
            const int glyph = getGlyph(text->units[i]);
            if (glyph >= 0)
                imageset_draw_frame3(set, g, baseFrame + glyph, static_cast<float>(x), static_cast<float>(y), 0, 20,
                                     -1.0f, -1.0f);
            x += spacing + fw;
        }
    }
    return (spacing + fw) * n;
}

int GraphicUtils::DrawImageNumber(_graphic* g, _imageset* set, _wstring* text) {
    return DrawImageNumber(g, set, 0, text, 0, 0, 0, 20);
}

int GraphicUtils::DrawImageNumber(_graphic* g, _imageset* set, int baseFrame, _wstring* text, int x, int y,
                                  int widthPercent, int heightPercent, int spacing, int anchor, int alphaPercent) {
    if (!set || !text)
        return 0;
    int fw = imageset_get_width(set, baseFrame), fh = imageset_get_height(set, baseFrame);
    // Whole-number scaling that rounds down: 150 percent of 24 is 36, 50 percent of 25 is 12. The
    // scaled width is also the advance, so the digits keep their spacing in proportion.
    if (widthPercent != 100)
        fw = widthPercent * fw / 100;
    if (heightPercent != 100)
        fh = heightPercent * fh / 100;
    const int n = text->length;
    if (anchor & 1)
        x -= (fw * n) >> 1;
    else if (anchor & 8)
        x -= fw * n;
    CGLGraphics* screen = canvas_of(getScreenGraphicNR());
    // The filter is set on the screen canvas, whichever graphic is passed in. 50 percent gives 50
    // * 255 / 100 = 127, hence 0x7FFFFFFF: full colour at about half alpha.
    if (alphaPercent != 100 && screen)
        screen->setColorFilter(static_cast<int>((static_cast<uint32_t>(alphaPercent * 255 / 100) << 24) | 0xFFFFFFu));
    for (int i = 0; i < n; ++i) {
        const int glyph = getGlyph(text->units[i]);
        if (glyph >= 0)
            imageset_draw_frame3(set, g, baseFrame + glyph, static_cast<float>(x), static_cast<float>(y), 0, anchor,
                                 static_cast<float>(fw), static_cast<float>(fh));
        x += spacing + fw;
    }
    // -1 has every channel at 255; without this reset, later drawing on the canvas would stay
    // faded.
    if (alphaPercent != 100 && screen)
        screen->setColorFilter(-1);
    return (spacing + fw) * n;
}

void GraphicUtils::DrawFlyingNumber(_graphic* g, int x, int y, int number, int baseFrame, int style, int elapsed,
                                    int speed, int) {
    _imageset* set = config_number_set();
    _intarr* glyphs = tools_get_number_frame_array(number);
    if (!glyphs)
        return;
    const int base = baseFrame + style * config_frames_per_style();
    // Centres the number on x, taking the width of the style's first frame for every glyph; the
    // loop then steps by each frame's real width.
    x -= (glyphs->length * imageset_get_width(set, base)) / 2;
    // y falls as time passes, so the number rises: elapsed 500 at speed 20 lifts it 100 pixels.
    // The product is taken in 64 bits so that long times cannot overflow it.
    y -= static_cast<int>(static_cast<int64_t>(elapsed) * speed / 100);
    for (int i = 0; i < glyphs->length; ++i) {
        const int frame = base + glyphs->data[i];
        imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 20, -1.0f, -1.0f);
        x += imageset_get_width(set, frame);
    }
    release(glyphs);
}

void GraphicUtils::DrawFlyingNumber(_graphic* g, int x, int y, int number, int style, int elapsed, int speed,
                                    int unused) {
    DrawFlyingNumber(g, x, y, number, GAME_CONFIG ? GAME_CONFIG->flyingDigitsFirstFrame : 0, style, elapsed, speed,
                     unused);
}

// ---------------------------------------------------------------- text

int GraphicUtils::get3DStringWidth(_wstring* text) {
    if (!text)
        return 0;
    // Without a canvas the text measures 0 and this still returns 2; only a null text returns 0.
    return graphic_get_string_width(getScreenGraphicNR(), text) + 2;
}

int GraphicUtils::get3DStringHeight() { return graphic_get_font_height(getScreenGraphicNR()) + 1; }

void GraphicUtils::DrawString(_graphic* g, _wstring* text, int x, int y, int anchor) {
    graphic_draw_text(g, text, x, y, anchor);
}

void GraphicUtils::Draw3DString(_graphic* g, _wstring* text, int x, int y, int colour, int outline, int anchor, int) {
    // Only a GL canvas can draw the outline. On other graphics the text comes out plain in the
    // same colour and place, and outline is ignored.
    if (CGLGraphics* c = canvas_of(g)) {
        c->setColor(colour);
        c->draw3DString(text, x, y, anchor, outline);
        return;
    }
    graphic_set_color(g, colour);
    graphic_draw_text(g, text, x, y, anchor);
}

void GraphicUtils::DrawFlyingString(_graphic* g, int x, int y, _wstring* text, int colour, int elapsed, int speed,
                                    int, uint8_t outlined) {
    // Rises by the same rule as DrawFlyingNumber, so a number and a string with equal elapsed and
    // speed move together.
    y -= static_cast<int>(static_cast<int64_t>(elapsed) * speed / 100);
    if (outlined) {
        // 33 is 1 + 32, centred across and resting on y by the bits DrawImageNumber reads; the
        // outline colour is fixed at 0.
        Draw3DString(g, text, x, y, colour, 0, 33);
        return;
    }
    graphic_set_color(g, colour);
    graphic_draw_text(g, text, x, y, 33);
}

// ---------------------------------------------------------------- marked-up text

int GraphicUtils::DrawMoneyString(_graphic* g, _wstring* text, int x, int y, int anchor, int colour, int outline,
                                  uint8_t outlined, uint8_t) {
    if (!text)
        return x;
    // A non-null result means the run is numeric; the string is released here after drawing. Such
    // runs use the digit frames and ignore the colour, outline and anchor arguments.
    if (_wstring* digits = tools_is_num_string(text)) {
        const int w = DrawImageNumber(g, config_number_set(), GAME_CONFIG ? GAME_CONFIG->moneyDigitsFirstFrame : 0,
                                      digits, x, y + 5, 0, 6);
        release(digits);
        // Three digits 9 wide from x = 100 return 100 + 27 + 2 = 129, the 2 being a gap before the
        // next run.
        return x + w + 2;
    }
    if (g) {
        if (outlined) {
            Draw3DString(g, text, x, y, colour, outline, anchor);
        } else {
            graphic_set_color(g, colour);
            graphic_draw_text(g, text, x, y, anchor);
        }
    }
    // Measured on the screen canvas even when g is null or another graphic, so measuring and
    // drawing advance by the same amount.
    return x + graphic_get_string_width(getScreenGraphicNR(), text);
}

namespace {

// Segments differ in length, so reading past the end gives null and optional trailing elements can
// be left out. i must not be negative.
_object* element(_objectarr* segment, int i) { return i < segment->length ? segment->data[i] : nullptr; }

// An object with another tag yields the given default instead of being read as an integer.
int int_of(_object* o, int otherwise) {
    return object_has_tag(o, TAG_INTEGER) ? reinterpret_cast<_integer*>(o)->value : otherwise;
}

_imageset* set_of(_object* o) { return object_has_tag(o, TAG_IMAGESET) ? reinterpret_cast<_imageset*>(o) : nullptr; }

}  // namespace

int GraphicUtils::DrawMixedText(_graphic* g, _vector* segments, int x, int y, int colour, int outline,
                                uint8_t outlined, int anchor) {
    const int count = vector_size(segments);
    // Half the line height, so that images drawn with anchor 6 are centred on the text line.
    // Measuring without a graphic uses 0, which does not affect the returned x.
    const int half = g ? graphic_get_font_height(g) / 2 : 0;
    for (int i = 0; i < count; ++i) {
        _object* o = vector_get_noref(segments, i);
        if (!object_has_tag(o, TAG_OBJECTARR))
            continue;
        auto* segment = reinterpret_cast<_objectarr*>(o);
        // Element 1 does two jobs: the integer -1 marks an image, any other integer is the colour
        // of a text run. A run therefore cannot ask for colour -1.
        _object* kindOrColour = element(segment, 1);
        if (kindOrColour && int_of(kindOrColour, 0) == -1) {
            // An image; with image objects not kept its markup text stands
            // here instead, which has nothing to draw.
            _imageset* set = set_of(element(segment, 2));
            const int frame = int_of(element(segment, 4), 0);
            const int w = imageset_get_width(set, frame), h = imageset_get_height(set, frame);
            // Either side over the limit shrinks both to a square: 60 x 20 is drawn 45 x 45, while
            // 50 x 50 keeps its size.
            const bool large = w > kMixedImageLimit || h > kMixedImageLimit;
            if (g && set) {
                const float size = large ? static_cast<float>(kMixedImageSize) : -1.0f;
                imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y + half), 0, 6, size,
                                     size);
            }
            // Elements 5 to 7 hold a second image's set, its x shift and its frame. It is laid
            // over the first one and does not add to the advance.
            if (g && segment->length >= 8) {
                _imageset* second = set_of(element(segment, 5));
                const int shift = int_of(element(segment, 6), 0);
                imageset_draw_frame3(second, g, int_of(element(segment, 7), 0), static_cast<float>(x + shift),
                                     static_cast<float>(y + half), 0, 6, -1.0f, -1.0f);
            }
            x += large ? kMixedImageSize : w;
            continue;
        }
        _object* text = element(segment, 2);
        if (!object_has_tag(text, TAG_WSTRING))
            continue;
        const int runColour = kindOrColour ? int_of(kindOrColour, colour) : colour;
        const int kind = int_of(element(segment, 5), 0);
        // Kind 1 forces plain text and 2 forces the outline; any other value, or none, follows the
        // caller's setting.
        const uint8_t runOutlined = kind == 1 ? 0 : kind == 2 ? 1 : outlined;
        x = DrawMoneyString(g, reinterpret_cast<_wstring*>(text), x, y, anchor, runColour, outline, runOutlined, 1);
    }
    return x;
}

int GraphicUtils::DrawMixedText(_graphic* g, _wstring* text, int x, int y, int colour, int outline, uint8_t outlined,
                                int anchor) {
    if (!text)
        return 0;
    _vector* segments = StringUtils::FormatString(text, 100000, 1);
    const int end = DrawMixedText(g, segments, x, y, colour, outline, outlined, anchor);
    // Drawing only borrows the segments, so they are released once the end position is known.
    release(segments);
    return end;
}
