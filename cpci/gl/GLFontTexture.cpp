// Glyph pages: adding glyphs through the shared text context, the quads of
// plain and outlined strings, and the upload of queued glyphs.
#include "cpci/gl/GLFontTexture.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/threads/monitor.h"
#include "cpci/text/offscreen.h"
#include "cpci/text/textraster.h"
#include "lib/string.h"
#include "cpci/gl/GLVertexBuffer.h"

namespace {

// Passes make to the texture manager while static objects are being constructed. From then on
// CGLTextureManager::registerFont can build glyph pages through that hook without calling the
// constructor of CGLFontTexture itself.
struct InstallMaker {
    InstallMaker() { CGLTextureManager::setFontTextureMaker(CGLFontTexture::make); }
} installMaker;

// A glyph keeps to what the text context's bitmap holds (48 x 48 for the
// shared context), whatever size the host reports.
int clamp_to(int v, int limit) { return v < 0 ? 0 : (v > limit ? limit : v); }

}  // namespace

CTextRasteriser* CGLFontTexture::rasteriser() { return graphic_shared_text_context(); }

CGLTexture* CGLFontTexture::make(unsigned format, int size, int width, int height, float scale) {
    return new CGLFontTexture(format, size, width, height, scale);
}

CGLFontTexture::CGLFontTexture(unsigned textureFormat, int size, int w, int h, float pageScale)
    : CGLTexture(textureFormat), scale(pageScale) {
    width = w;
    height = h;
    // The larger limit is tested first because a size of 96 would also pass the test for 48. Size
    // 100 is rasterised at 33 with the scale tripled, and size 50 at 25 with the scale doubled,
    // while size 47 keeps both its size and the page scale.
    if (size >= 96) {
        rasterSize = size / 3;
        scale *= 3;
    } else if (size >= 48) {
        rasterSize = size / 2;
        scale *= 2;
    } else {
        rasterSize = size;
    }
    CTextRasteriser* text = rasteriser();
    if (text) {
        text->SetFontHeight(rasterSize);
        // One height serves every glyph of the page, so rows on the page are equally tall. It
        // stays 0 when no text context is set.
        glyphHeight = clamp_to(text->GetFontHeight(), text->GetBufferHeight());
    }
    // One entry for each value of a 16-bit unit, so areaOf can index it without a range check. The
    // mark 0xFFFF is stored as -1 and read back through an unsigned cast. If the allocation fails,
    // addChar refuses every unit.
    index = shortarr_create(65536);
    if (index)
        for (int i = 0; i < 65536; ++i)
            index->data[i] = static_cast<int16_t>(kNoGlyph);
    wrapper = new CGLTextureWrapper(this, 100);
}

CGLFontTexture::~CGLFontTexture() {
    // Bitmaps that no bind has uploaded still belong to the queue and are deleted with the page.
    clearPendingBitmaps();
    if (index)
        object_free(reinterpret_cast<_object*>(index));
    delete wrapper;
}

const char* CGLFontTexture::getClass() { return "CGLFontTexture"; }

int CGLFontTexture::pendingCount() {
    KAVRO_SYNCHRONIZED(&pending);
    return static_cast<int>(pending.size());
}

void CGLFontTexture::clearPendingBitmaps() {
    // addChar and bind take the same monitor, so a bitmap cannot be deleted here while bind is
    // uploading it.
    KAVRO_SYNCHRONIZED(&pending);
    for (Pending& p : pending)
        delete p.bitmap;
    pending.clear();
}

// Forgets the pen, the index, the queue, the areas and the advances together. Area numbers start
// again after the wrapper is cleared, so an old index entry or advance would describe another
// glyph, and an old queued bitmap would be uploaded over a new one.
void CGLFontTexture::resetPage() {
    penX = 0;
    rowY = 0;
    if (index)
        for (int i = 0; i < 65536; ++i)
            index->data[i] = static_cast<int16_t>(kNoGlyph);
    clearPendingBitmaps();
    wrapper->clear();
    advances.clear();
}

int CGLFontTexture::addChar(uint16_t unit) {
    CTextRasteriser* text = rasteriser();
    if (!text || !index)
        return 0;
    uint32_t* pixels = text->GetBitmapDataAddress();
    const int bufferW = text->GetBufferWidth(), bufferH = text->GetBufferHeight();
    if (!pixels || bufferW <= 0 || bufferH <= 0)
        return 0;
    // The text context is shared between pages of different sizes, so the height is set again
    // before this page measures or draws.
    text->SetFontHeight(rasterSize);
    _wstring* one = string_create5(unit);
    if (!one)
        return 0;
    // The host may answer anything (-1 when it cannot measure, more than the
    // bitmap holds for a huge font): the glyph is kept to the bitmap.
    const int w = clamp_to(text->GetTextWidth(one), bufferW);
    const int gh = clamp_to(glyphHeight, bufferH);
    // Adds one pixel of border on both sides and rounds up to a multiple of 4: a width of 10 gives
    // 12, 11 gives 16, and 0 still takes 4.
    const int cell = (w + 2 + 3) & ~3;
    // A cell larger than the whole page could never be placed inside it.
    if (cell > width || gh + 2 > height) {
        object_free(reinterpret_cast<_object*>(one));
        return 0;
    }
    // A cell that would cross the right edge starts a new row, which lies one glyph height plus
    // the two border rows lower.
    if (penX + cell > width) {
        penX = 0;
        rowY += gh + 2;
    }
    // The area index must stay below the "no glyph" mark.
    if (rowY + gh + 1 >= height || wrapper->getAreaCount() >= kNoGlyph - 1) {
        object_free(reinterpret_cast<_object*>(one));
        // With a glyph height of 20 on a page 256 high, rows start at 0, 22, 44 and so on. The row
        // at 220 ends at 241 and fits, while the next at 242 would end at 263, so the page is
        // emptied. This unit is not placed now; a later call can add it.
        resetPage();
        return 0;
    }
    text->SetColor(0xFFFFFF);
    text->ResetBitmap();
    // The copy below skips zero pixels, so whatever the text does not cover must read as zero.
    for (int i = 0; i < bufferW * bufferH; ++i)
        pixels[i] = 0;
    text->DrawText(one, 0, 0, 20);
    object_free(reinterpret_cast<_object*>(one));

    const int cellH = gh + 2;
    _intarr* cellPixels = intarr_create(cell * cellH);
    if (!cellPixels)
        return 0;
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * bufferW + x];
            if (p == 0)
                continue;
            // Coverage is the mean of the strongest and weakest colour channel, stored as the
            // alpha of a white pixel. Channels of 200, 100 and 50 give (200 + 50) / 2 = 125, and
            // pure white gives 255.
            const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
            int hi = r > g ? r : g, lo = r < g ? r : g;
            hi = hi > b ? hi : b;
            lo = lo < b ? lo : b;
            const uint32_t alpha = static_cast<uint32_t>((hi + lo) / 2);
            cellPixels->data[(y + 1) * cell + x + 1] = static_cast<int32_t>((alpha << 24) | 0xFFFFFFu);
        }
    }
    auto* bitmap = new CGLBitmapData(cellPixels, cell, cellH);
    object_free(reinterpret_cast<_object*>(cellPixels));
    // The area covers the glyph without its border, while the bitmap is queued at the cell's
    // corner with the border. The border keeps linear filtering at the glyph's edge from picking
    // up its neighbours.
    const int area = wrapper->defineArea(penX + 1, rowY + 1, w, gh);
    if (area < 0) {
        delete bitmap;
        return 0;
    }
    {
        KAVRO_SYNCHRONIZED(&pending);
        pending.push_back(Pending{bitmap, penX, rowY});
    }
    // The index is written after the area exists and its bitmap is queued, so the failures above
    // leave the unit without a glyph.
    index->data[unit] = static_cast<int16_t>(area);
    // New slots hold -1, which advance_of takes as not yet known and answers from the area's
    // width.
    if (advances.size() <= static_cast<size_t>(area))
        advances.resize(static_cast<size_t>(area) + 1, -1);
    advances[static_cast<size_t>(area)] = static_cast<int>(std::ceil(wrapper->getAreaWidth(area) * scale));
    penX += cell;
    return 1;
}

// Every string's glyph goes through here, so the quad is written in place:
// the area's straight texture coordinates (transform 0 of
// CGLTextureWrapper::getAreaParam) and its rectangle scaled, in the vertex
// order of CGLVertexBuffer::getRectVertex.
bool CGLFontTexture::glyphQuad(_VERTEX* quad, uint16_t unit, float x, float y, float z, const _COLOR& colour,
                               int* advance) {
    *advance = 0;
    int area = areaOf(unit);
    if (area < 0) {
        // Adding may empty the whole page instead, in which case this unit gets no quad and an
        // advance of 0.
        if (!addChar(unit))
            return false;
        area = areaOf(unit);
        if (area < 0)
            return false;
    }
    if (area >= wrapper->areaCount)
        return false;
    const float* uv = wrapper->coordinates + area * 4;
    // With a scale of 2, an area 10 wide and a glyph height of 20, a glyph at (5, 30) spans x from
    // 5 to 25 and stored y from -30 down to -70.
    const float w = static_cast<float>(wrapper->rectangles[area * 4 + 2]) * scale;
    const float h = static_cast<float>(glyphHeight) * scale;
    const float top = -y, bottom = top - h, right = x + w;
    quad[0] = _VERTEX{x, bottom, z, uv[0], uv[1], colour};
    quad[1] = _VERTEX{right, bottom, z, uv[2], uv[1], colour};
    quad[2] = _VERTEX{x, top, z, uv[0], uv[3], colour};
    quad[3] = _VERTEX{right, top, z, uv[2], uv[3], colour};
    *advance = advance_of(area);
    return true;
}

int CGLFontTexture::drawChar(_VERTEX* quad, int unit, float x, float y, float z, uint32_t colour) {
    int advance;
    _COLOR c;
    c = colour;
    // The result can be ignored because glyphQuad sets the advance to 0 before anything can fail.
    glyphQuad(quad, static_cast<uint16_t>(unit), x, y, z, c, &advance);
    return advance;
}

int CGLFontTexture::drawString(_VERTEX* quads, _wstring* s, float x, float y, float z, uint32_t colour) {
    if (!s || !s->units)
        return 0;
    _COLOR c;
    c = colour;
    // Counts quads, not vertices. The caller's array needs room for four vertices per unit of the
    // string.
    int written = 0;
    float pen = x;
    for (int i = 0; i < s->length; ++i) {
        int advance;
        // A unit whose glyph could not be added takes no quad, so nothing
        // unwritten is ever drawn.
        if (glyphQuad(quads + written * 4, s->units[i], pen, y, z, c, &advance))
            ++written;
        pen += advance;
    }
    return written;
}

bool CGLFontTexture::glyph3DQuads(_VERTEX* quads, uint16_t unit, float x, float y, float z, const _COLOR& colour,
                                  const _COLOR& outline, int* advance) {
    _VERTEX base[4];
    if (!glyphQuad(base, unit, x, y, z, outline, advance))
        return false;
    // Upper left, up, upper right, left, right, lower left, down, lower right.
    static const float kShift[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    // Vertices 0 to 31 are the outline copies and 32 to 35 the glyph itself, which comes last so
    // that it is drawn over them.
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 4; ++i) {
            _VERTEX& v = quads[k * 4 + i];
            v = base[i];
            v.x += kShift[k][0];
            v.y -= kShift[k][1];  // stored y is negated
        }
    }
    for (int i = 0; i < 4; ++i) {
        quads[32 + i] = base[i];
        quads[32 + i].color = colour;
    }
    return true;
}

int CGLFontTexture::draw3DChar(_VERTEX* quads, int unit, float x, float y, float z, uint32_t colour,
                               uint32_t outline) {
    int advance;
    _COLOR fill, edge;
    fill = colour;
    edge = outline;
    glyph3DQuads(quads, static_cast<uint16_t>(unit), x, y, z, fill, edge, &advance);
    return advance;
}

int CGLFontTexture::draw3DString(_VERTEX* quads, _wstring* s, float x, float y, float z, uint32_t colour,
                                 uint32_t outline) {
    if (!s || !s->units)
        return 0;
    _COLOR fill, edge;
    fill = colour;
    edge = outline;
    int written = 0;
    float pen = x;
    for (int i = 0; i < s->length; ++i) {
        int advance;
        // A glyph advances the count by nine quads, or 36 vertices, so the array needs that much
        // room per unit.
        if (glyph3DQuads(quads + written * 4, s->units[i], pen, y, z, fill, edge, &advance))
            written += 9;
        pen += advance;
    }
    return written;
}

int CGLFontTexture::stringWidth(_wstring* s) {
    if (!s)
        return 0;
    // A width already recorded in the string is returned as it stands, without touching the page.
    // Otherwise measuring adds missing glyphs, just as drawing does, and the sum is not written
    // back.
    if (s->width != -1)
        return s->width;
    int total = 0;
    for (int i = 0; i < s->length && s->units; ++i) {
        const uint16_t u = s->units[i];
        int area = areaOf(u);
        if (area < 0) {
            if (!addChar(u))
                continue;
            area = areaOf(u);
            if (area < 0)
                continue;
        }
        total += advance_of(area);
    }
    return total;
}

// The texture is bound or created first because the uploads go to the bound texture. Enlarged
// glyphs get linear filtering, and those drawn at their own size or smaller get nearest. Needs the
// GL thread.
void CGLFontTexture::bind() {
    if (created)
        glBindTexture(GL_TEXTURE_2D, textureId);
    else
        createTexture(scale > 1.0f ? GL_LINEAR : GL_NEAREST);
    KAVRO_SYNCHRONIZED(&pending);
    for (Pending& p : pending) {
        p.bitmap->loadToHardware(p.x, p.y, format);
        delete p.bitmap;
    }
    pending.clear();
}
