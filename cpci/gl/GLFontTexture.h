// Glyph pages: one 8-bit alpha texture page per font size on which glyphs are
// added one UTF-16 unit at a time, the first time a unit is drawn or
// measured. Each glyph is rasterised by the shared text context, queued, and
// uploaded the next time the page is bound. A full page drops every glyph of
// its size and fills again. Used by the canvas's text drawing.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "cpci/gl/GLTextures.h"

struct _VERTEX;
struct _COLOR;
struct _wstring;
class CTextRasteriser;

class CGLFontTexture : public CGLTexture {
public:
    // size in device pixels; sizes from 48 are rasterised at a half, from 96
    // at a third, and drawn that much larger.
    CGLFontTexture(unsigned format, int size, int width, int height, float scale);
    ~CGLFontTexture() override;

    // 1 once the unit has a glyph; 0 when the page was full and has been
    // emptied (the unit then has none yet) or the glyph cannot be kept.
    int addChar(uint16_t unit);
    // One quad at (x, y); returns the advance, or 0 with nothing written when
    // the unit has no glyph. Colours are 0xAABBGGRR.
    int drawChar(_VERTEX* quad, int unit, float x, float y, float z, uint32_t colour);
    // Quads for the units of s from x on, skipping units without a glyph;
    // returns the number of quads written (at most s->length).
    int drawString(_VERTEX* quads, _wstring* s, float x, float y, float z, uint32_t colour);
    // Nine quads per glyph: eight outline copies shifted by one unit around
    // it, then the glyph; draw3DString returns the quads written.
    int draw3DChar(_VERTEX* quads, int unit, float x, float y, float z, uint32_t colour, uint32_t outline);
    int draw3DString(_VERTEX* quads, _wstring* s, float x, float y, float z, uint32_t colour, uint32_t outline);
    int stringWidth(_wstring* s);
    int getFontHeight() const { return static_cast<int>(std::ceil(glyphHeight * scale)); }

    void bind() override;
    const char* getClass() override;
    void clearPendingBitmaps();

    int getGlyphHeight() const { return glyphHeight; }
    int getRasterSize() const { return rasterSize; }
    float getScale() const { return scale; }
    CGLTextureWrapper* getWrapper() const { return wrapper; }
    // The area of a unit, -1 when it has no glyph.
    int areaOf(uint16_t unit) const {
        if (!index)
            return -1;
        const uint16_t a = static_cast<uint16_t>(index->data[unit]);
        return a == kNoGlyph ? -1 : a;
    }
    // The advance of a glyph area (0 for an area that is not there).
    int advance_of(int area) const {
        if (area >= 0 && static_cast<size_t>(area) < advances.size() && advances[static_cast<size_t>(area)] >= 0)
            return advances[static_cast<size_t>(area)];
        return static_cast<int>(std::ceil(wrapper->getAreaWidth(area) * scale));
    }
    int pendingCount();

    // The text context glyphs are rasterised with: the shared context of the
    // canvas, or null when none is set.
    static CTextRasteriser* rasteriser();
    // Installs this class as the texture manager's glyph page maker.
    static CGLTexture* make(unsigned format, int size, int width, int height, float scale);

    static constexpr uint16_t kNoGlyph = 0xFFFF;

private:
    struct Pending {
        CGLBitmapData* bitmap;
        int x, y;
    };

    void resetPage();
    // The quad (or nine) of one unit; false with nothing written when the
    // unit has no glyph. Colours come converted, once for a whole string.
    bool glyphQuad(_VERTEX* quad, uint16_t unit, float x, float y, float z, const _COLOR& colour, int* advance);
    bool glyph3DQuads(_VERTEX* quads, uint16_t unit, float x, float y, float z, const _COLOR& colour,
                      const _COLOR& outline, int* advance);

    int glyphHeight = 0;
    int rasterSize = 0;
    float scale = 1.0f;
    int penX = 0;
    int rowY = 0;
    _shortarr* index = nullptr;
    // Each area's advance, its width times the scale rounded up, kept from
    // when the glyph was added: every measure and draw of text wants it.
    std::vector<int> advances;
    CGLTextureWrapper* wrapper = nullptr;
    std::vector<Pending> pending;
};
