// The text context through which text is measured and rasterised: the seam
// between the drawing facade and glyph pages on one side and the host's text
// rasteriser on the other. Every offscreen graphic owns one; the shared one
// over the canvas's 48 x 48 font image rasterises every glyph. Until the host
// installs its maker, contexts are the deterministic stand-in below.
#pragma once

#include <cstdint>
#include <functional>

struct _intarr;
struct _wstring;
struct tag_sorthashtable;

class CTextRasteriser {
public:
    virtual ~CTextRasteriser() {}

    // The bitmap of GetBufferWidth x GetBufferHeight 32-bit pixels.
    virtual uint32_t* GetBitmapDataAddress() = 0;
    virtual int GetBufferWidth() = 0;
    virtual int GetBufferHeight() = 0;
    virtual void ResetBitmap() {}
    virtual void LockBitmap() {}
    virtual void UnlockBitmap() {}
    virtual void SetColor(int) {}
    // Renders the text into the bitmap (position and anchor unused by the
    // host's rasteriser).
    virtual void DrawText(_wstring* text, int x, int y, int anchor) = 0;
    virtual int GetFontHeight() = 0;
    virtual int GetTextWidth(_wstring* text) = 0;
    virtual int GetTextHeight(_wstring* text) = 0;
    // A new _intarr {width, height}, or null.
    virtual _intarr* GetTextSizeWithFont(_wstring* text, _wstring* fontName, int size) = 0;
    virtual void SetFontHeight(int height) = 0;
    virtual int GetSettingFontHeight() = 0;
    virtual void SetFontName(_wstring*) {}
    // A new empty string.
    virtual _wstring* GetFontName();
    virtual void SetFontOption(tag_sorthashtable*) {}
};

// Makes the text context of an offscreen graphic over a width x height image
// of a depth code; the flag is passed through.
typedef CTextRasteriser* (*TextRasteriserMaker)(int width, int height, int depth, int flag);
// Installs the host's maker (null restores the stand-in); returns the old one.
TextRasteriserMaker text_rasteriser_set_maker(TextRasteriserMaker maker);
CTextRasteriser* text_rasteriser_create(int width, int height, int depth, int flag);

// The stand-in: fonts are as high as asked, a unit is as wide as glyphWidth
// says, and DrawText paints a fixed pattern per unit (a frame, a bar for odd
// units, grey corners) so glyph pages can be compared pixel by pixel. It
// counts what would have been host calls.
class CFakeTextRasteriser : public CTextRasteriser {
public:
    CFakeTextRasteriser(int width, int height, int settingFontHeight);
    ~CFakeTextRasteriser() override;

    uint32_t* GetBitmapDataAddress() override { return bitmap; }
    int GetBufferWidth() override { return bufferWidth; }
    int GetBufferHeight() override { return bufferHeight; }
    void SetColor(int argb) override { colour = static_cast<uint32_t>(argb); }
    void DrawText(_wstring* text, int x, int y, int anchor) override;
    int GetFontHeight() override { return fontHeight; }
    int GetTextWidth(_wstring* text) override;
    int GetTextHeight(_wstring* text) override;
    _intarr* GetTextSizeWithFont(_wstring* text, _wstring* fontName, int size) override;
    void SetFontHeight(int height) override;
    int GetSettingFontHeight() override { return settingFontHeight; }

    // Width of one unit at a font height (default: about half the height,
    // varying with the unit). Tests replace it to model odd host answers.
    std::function<int(int unit, int fontHeight)> glyphWidth;
    int hostCalls = 0;
    int drawCalls = 0;

    // The stand-in's default font height when nothing else says.
    static constexpr int kDefaultFontHeight = 20;

private:
    int widthOf(int unit) const;
    int widthOf(int unit, int height) const;

    uint32_t* bitmap;
    int bufferWidth;
    int bufferHeight;
    int fontHeight;
    int settingFontHeight;
    uint32_t colour = 0xFFFFFFFFu;
};
