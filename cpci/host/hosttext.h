// Text measured and rasterised by the Java host's TextBitmap class: the
// text context behind the drawing facade's seam when the engine runs in a
// Java VM. Drawn pixels come back through nativeInitBitmapDC into the shared
// text context's bitmap before the draw call returns.
#pragma once

#include <cstdint>

#include "cpci/text/textraster.h"

class CAndroidGc : public CTextRasteriser {
public:
    // A zero-filled bitmap of width x height pixels; then ConstructL.
    CAndroidGc(int width, int height, int depth, int flag);
    ~CAndroidGc() override;

    // Asks the host for the text bitmap with the "fontname" global (null
    // when missing or empty) and the setting font height, then keeps the
    // host's font height.
    void ConstructL();

    uint32_t* GetBitmapDataAddress() override { return m_bitmap; }
    int GetBufferWidth() override { return m_bufferWidth; }
    int GetBufferHeight() override { return m_bufferHeight; }
    void SetPixel(int x, int y, uint32_t colour);
    int GetPixel(int, int) { return 0; }
    void DrawText(_wstring* text, int x, int y, int anchor) override;
    int GetFontHeight() override { return m_fontHeight; }
    // Every character is taken as wide as the font is high.
    int GetWCharWidth(int) { return m_fontHeight; }
    // A null or empty text gives the font height without asking the host;
    // -1 when the host lacks the method.
    int GetTextWidth(_wstring* text) override;
    // A null or empty text gives 0; -1 when the host lacks the method.
    int GetTextHeight(_wstring* text) override;
    // The host's "width,height" answer as a new {width, height}; null when
    // the method is missing or the answer is not two decimal ints.
    _intarr* GetTextSizeWithFont(_wstring* text, _wstring* fontName, int size) override;
    // Nothing when the height is the current setting; else the host sets it
    // and the host's new font height is kept.
    void SetFontHeight(int height) override;
    int GetSettingFontHeight() override { return m_settingFontHeight; }

    int CreateBitmapFromJava(_wstring* fontName);
    void DrawTextBitmapFromJava(_wstring* text);

private:
    void askFontHeight();

    [[maybe_unused]] int m_depth;  // kept for the host context's shape; nothing reads it yet
    int m_fontHeight = 0;
    int m_bufferWidth;
    int m_bufferHeight;
    uint32_t* m_bitmap;
    int m_settingFontHeight;
};

// The text-context maker that the engine installs: host contexts while a
// Java VM is kept, the deterministic stand-in otherwise.
CTextRasteriser* host_text_context_create(int width, int height, int depth, int flag);

// Copies host pixels into the shared text context's bitmap: clears and
// fills at most min(bitmap size, byteCount, width x height x 4) bytes;
// non-positive sizes and a missing context change nothing. Returns the
// bytes copied.
int host_text_deliver(int width, int height, const int8_t* bytes, int byteCount);
