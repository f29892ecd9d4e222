// The text-context seam and its deterministic stand-in.
#include "cpci/text/textraster.h"

#include "lib/object.h"
#include "lib/string.h"

_wstring* CTextRasteriser::GetFontName() { return string_create0(0); }

namespace {
TextRasteriserMaker hostMaker = nullptr;
}

TextRasteriserMaker text_rasteriser_set_maker(TextRasteriserMaker maker) {
    // The old maker goes back to the caller, who can install it again to undo the change.
    TextRasteriserMaker previous = hostMaker;
    hostMaker = maker;
    return previous;
}

CTextRasteriser* text_rasteriser_create(int width, int height, int depth, int flag) {
    if (hostMaker)
        return hostMaker(width, height, depth, flag);
    return new CFakeTextRasteriser(width, height, CFakeTextRasteriser::kDefaultFontHeight);
}

// ---------------------------------------------------------------- the stand-in

CFakeTextRasteriser::CFakeTextRasteriser(int width, int height, int setting)
    : bufferWidth(width > 0 ? width : 0),
      bufferHeight(height > 0 ? height : 0),
      fontHeight(setting),
      settingFontHeight(setting) {
    // The product is taken in 64 bits so that large sizes do not overflow. An empty bitmap still
    // gets one word, and all pixels start at zero.
    const int64_t n = int64_t(bufferWidth) * bufferHeight;
    bitmap = new uint32_t[n > 0 ? n : 1]();
}

CFakeTextRasteriser::~CFakeTextRasteriser() { delete[] bitmap; }

int CFakeTextRasteriser::widthOf(int unit, int height) const {
    if (glyphWidth)
        return glyphWidth(unit, height);
    // At height 20, unit 65 is 10 + 2 = 12 wide. The result is held to at least 1, but an answer
    // from glyphWidth above is returned unchecked and may be zero or negative.
    const int w = height / 2 + unit % 3;
    return w > 0 ? w : 1;
}

int CFakeTextRasteriser::widthOf(int unit) const { return widthOf(unit, fontHeight); }

void CFakeTextRasteriser::SetFontHeight(int height) {
    // Asking for the height already set does not add to hostCalls.
    if (height == settingFontHeight)
        return;
    settingFontHeight = height;
    hostCalls += 2;  // set the height, then ask what it gives
    fontHeight = height;
}

int CFakeTextRasteriser::GetTextWidth(_wstring* text) {
    // An empty text is as wide as the font is high, not 0, and is not counted as a host call;
    // GetTextHeight gives 0 for the same text.
    if (!text || text->length <= 0)
        return fontHeight;
    ++hostCalls;
    int total = 0;
    for (int i = 0; i < text->length; ++i)
        total += widthOf(text->units[i]);
    return total;
}

int CFakeTextRasteriser::GetTextHeight(_wstring* text) {
    if (!text || text->length <= 0)
        return 0;
    ++hostCalls;
    return fontHeight;
}

// Measured at the height asked for (the current one for 0 or less); the
// current height is left as it was.
_intarr* CFakeTextRasteriser::GetTextSizeWithFont(_wstring* text, _wstring*, int height) {
    ++hostCalls;
    _intarr* size = intarr_create(2);
    if (!size)
        return nullptr;
    if (height <= 0)
        height = fontHeight;
    int total = 0;
    // A null text measures 0 wide but still yields an array, which the caller must release.
    for (int i = 0; text && i < text->length; ++i)
        total += widthOf(text->units[i], height);
    size->data[0] = total;
    size->data[1] = height;
    return size;
}

void CFakeTextRasteriser::DrawText(_wstring* text, int, int, int) {
    ++hostCalls;
    ++drawCalls;
    if (!text)
        return;
    // Pixel words in memory order: red in the low byte, alpha on top. The
    // corners are mid grey so that the glyph pages' alpha conversion shows.
    const uint32_t white = 0xFF000000u | (colour & 0xFFFFFFu);
    const uint32_t grey = 0xFF808080u;
    int pen = 0;
    // Rows are cut to the bitmap before the frame is placed: a font of 20 in a bitmap 16 high has
    // its bottom edge at row 15.
    const int h = fontHeight < bufferHeight ? fontHeight : bufferHeight;
    for (int i = 0; i < text->length && pen < bufferWidth; ++i) {
        const int unit = text->units[i];
        const int w = widthOf(unit);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w && pen + x < bufferWidth; ++x) {
                // The right edge uses the full width, so a glyph cut off by the bitmap's side
                // shows no right frame.
                const bool edgeX = x == 0 || x == w - 1, edgeY = y == 0 || y == h - 1;
                const bool bar = (unit & 1) && y == h / 2;
                uint32_t p = 0;
                if (edgeX && edgeY)
                    p = grey;
                else if (edgeX || edgeY || bar)
                    p = white;
                // Only pattern pixels are written. The inside of a frame keeps what was there
                // before, as nothing here clears the bitmap.
                if (p)
                    bitmap[y * bufferWidth + pen + x] = p;
            }
        }
        // A negative width must not move the pen back, or the index above could fall before the
        // bitmap.
        pen += w > 0 ? w : 0;
    }
}
