// test-links: lib cpci/text cpci/gl render render/graphic
// Glyph pages without GL: raster sizes, glyph cells, widths, the full-page
// reset, outlined strings, the host seam called only for new glyphs, and
// host answers outside what the font image holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/partial_env.h"

namespace {

// Tests the glyph page: asking a host rasteriser for glyphs, packing them into cells, and writing
// textured quads for strings. A fake host stands behind the shared graphic context, so a test can
// choose glyph widths and count the calls that reach it. Adding a unit gives it an area on the
// page, and drawing and measuring reuse that area until a full page is emptied. Most expectations
// are therefore exact positions worked out from glyph width, margin and page size.
PARTIAL_ENV(partial_env::install_monitor, partial_env::reset_monitor);

constexpr unsigned kAlpha = 6406;  // GL_ALPHA

// host is borrowed from the shared context and not freed by the fixture, so it must not be used
// once that context is released.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        host = static_cast<CFakeTextRasteriser*>(graphic_text_context(CGLGraphics::gc));
        // The scale is static, so each test starts from 1 whatever ran earlier.
        CGLTextureManager::fontScale = 1.0f;
    }
    void TearDown() override {
        object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
        CGLGraphics::gc = nullptr;
        // The glyph pages made by the test go with the manager's teardown.
        CGLTextureManager::destroy();
    }

    static _wstring* text(const char* utf8) { return string_create4(utf8); }
    static void release(_wstring* s) { object_free(reinterpret_cast<_object*>(s)); }

    CFakeTextRasteriser* host = nullptr;
};

TEST_F(TextTest, LargeSizesAreRasterisedSmallerAndDrawnLarger) {
    // Size 100 is rasterised at 100 / 3 = 33 and drawn 3 times larger, 60 at half size and
    // doubled, and 40 as it is. The page scale then multiplies the drawing scale only: 100 at 0.5
    // keeps raster 33 and draws at 1.5.
    struct Case {
        int size;
        float pageScale;
        int raster;
        float scale;
    } cases[] = {
        {100, 1.0f, 33, 3.0f}, {96, 1.0f, 32, 3.0f}, {60, 1.0f, 30, 2.0f}, {48, 1.0f, 24, 2.0f},
        {40, 1.0f, 40, 1.0f},  {40, 0.5f, 40, 0.5f}, {100, 0.5f, 33, 1.5f},
    };
    for (const Case& c : cases) {
        CGLFontTexture page(kAlpha, c.size, 1024, 1024, c.pageScale);
        EXPECT_EQ(page.getRasterSize(), c.raster) << c.size;
        EXPECT_FLOAT_EQ(page.getScale(), c.scale) << c.size;
        EXPECT_EQ(page.getGlyphHeight(), c.raster) << c.size;
        // The drawn height can differ from the size asked for: 33 * 3 is 99 for size 100, and 33 *
        // 1.5 = 49.5 rounds up to 50.
        EXPECT_EQ(page.getFontHeight(), static_cast<int>(std::ceil(c.raster * c.scale))) << c.size;
    }
}

TEST_F(TextTest, TheManagerMakesOneGlyphPagePerSize) {
    // The step in page size lies between 16 and 17: size 16 still gets a 512 page and 17 gets
    // 1024.
    struct Case {
        int size, pageSize, raster;
    } cases[] = {{100, 1024, 33}, {16, 512, 16}, {17, 1024, 17}};
    for (const Case& c : cases) {
        auto* page = dynamic_cast<CGLFontTexture*>(CGLTextureManager::registerFont(c.size));
        ASSERT_NE(page, nullptr) << c.size;
        EXPECT_EQ(page->getWidth(), c.pageSize) << c.size;
        EXPECT_EQ(page->getRasterSize(), c.raster) << c.size;
        // Asking again must return the same page, since a second one would rasterise its glyphs
        // anew.
        EXPECT_EQ(CGLTextureManager::registerFont(c.size), page) << c.size;
    }
    // TearDown destroys the manager again, so a repeated destroy has to be harmless.
    CGLTextureManager::destroy();
}

TEST_F(TextTest, GlyphCellsAreFourTexelAlignedWithAMargin) {
    host->glyphWidth = [](int unit, int) { return unit - 'a' + 13; };  // a 13, b 14, c 15, d 16
    CGLFontTexture page(kAlpha, 20, 512, 512, 1.0f);
    // A cell is the glyph width plus 2, rounded up to a multiple of 4, and the area starts one
    // texel inside it. Width 14 takes 16 texels, so c starts at 33; width 15 needs 17 and takes
    // 20, so d starts at 53.
    struct Case {
        char unit;
        int areaX, width;
    } cases[] = {{'a', 1, 13}, {'b', 17, 14}, {'c', 33, 15}, {'d', 53, 16}};
    for (const Case& c : cases) {
        ASSERT_EQ(page.addChar(static_cast<uint16_t>(c.unit)), 1);
        const int area = page.areaOf(static_cast<uint16_t>(c.unit));
        ASSERT_GE(area, 0);
        EXPECT_EQ(page.getWrapper()->getAreaX(area), c.areaX) << c.unit;
        EXPECT_EQ(page.getWrapper()->getAreaY(area), 1) << c.unit;
        EXPECT_EQ(page.getWrapper()->getAreaWidth(area), c.width) << c.unit;
        EXPECT_EQ(page.getWrapper()->getAreaHeight(area), 20) << c.unit;
    }
    // All four glyphs still wait for upload, as nothing here binds the page.
    EXPECT_EQ(page.pendingCount(), 4);
}

TEST_F(TextTest, WidthsSumTheGlyphsUnlessTheStringKnowsItsOwn) {
    host->glyphWidth = [](int, int) { return 7; };
    CGLFontTexture page(kAlpha, 60, 1024, 1024, 1.0f);  // drawn twice as large
    _wstring* s = text("abc");
    // Size 60 is drawn at scale 2, so each 7-texel glyph counts as 14 and the three make 42.
    EXPECT_EQ(page.stringWidth(s), 3 * 14);
    // A width stored in the string wins over the glyph sum, so whoever sets it must keep it true
    // for the font in use.
    s->width = 5;
    EXPECT_EQ(page.stringWidth(s), 5);
    EXPECT_EQ(page.stringWidth(nullptr), 0);
    release(s);
}

TEST_F(TextTest, ACachedGlyphAsksTheHostNothing) {
    CGLFontTexture page(kAlpha, 22, 1024, 1024, 1.0f);
    _wstring* s = text("hello");
    _VERTEX quads[20];
    EXPECT_EQ(page.drawString(quads, s, 0, 0, 0, 0xFFFFFFFFu), 5);
    // Counters are taken after the first draw, which needs the host. Drawing and measuring again
    // must leave both unchanged.
    const int calls = host->hostCalls;
    const int draws = host->drawCalls;
    EXPECT_EQ(draws, 4);  // h, e, l, o
    EXPECT_EQ(page.drawString(quads, s, 0, 0, 0, 0xFFFFFFFFu), 5);
    EXPECT_EQ(page.stringWidth(s), page.stringWidth(s));
    EXPECT_EQ(host->hostCalls, calls);
    EXPECT_EQ(host->drawCalls, draws);
    release(s);
}

TEST_F(TextTest, AFullPageStartsAgainAtTheTopLeft) {
    host->glyphWidth = [](int, int) { return 14; };  // 16-texel cells, 32 a row
    CGLFontTexture page(kAlpha, 20, 512, 512, 1.0f);
    int added = 0;
    uint16_t unit = 0x4E00;
    // The call that finds no room returns 0 and empties the page as well, so its unit is not
    // stored and every earlier area is gone.
    while (page.addChar(unit) == 1) {
        ++added;
        ++unit;
        // Bounds the loop in case a page never reports itself full.
        ASSERT_LT(added, 5000);
    }
    // Rows 22 texels apart while a row's glyphs end inside the page.
    EXPECT_EQ(added, 23 * 32);
    EXPECT_EQ(page.areaOf(0x4E00), -1);
    EXPECT_EQ(page.pendingCount(), 0);
    EXPECT_EQ(page.getWrapper()->getAreaCount(), 0);
    // The refused unit has to be added again, and now gets the first cell.
    ASSERT_EQ(page.addChar(unit), 1);
    const int area = page.areaOf(unit);
    EXPECT_EQ(page.getWrapper()->getAreaX(area), 1);
    EXPECT_EQ(page.getWrapper()->getAreaY(area), 1);
}

TEST_F(TextTest, AUnitThatHitsAFullPageTakesNoQuadInTheCanvas) {
    host->glyphWidth = [](int, int) { return 14; };  // 16-texel cells, 32 a row
    CGLGraphics canvas(100);
    canvas.setFont(13);  // a size of its own: a fresh 512 x 512 page
    // The canvas's own page is filled directly, so that the drawString below meets a page with no
    // room left.
    CGLFontTexture* page = canvas.getFontTexture();
    ASSERT_NE(page, nullptr);
    // Rows 15 apart; the last that fits starts at 495.
    uint16_t unit = 0x5000;
    for (int i = 0; i < 34 * 32; ++i, ++unit)
        ASSERT_EQ(page->addChar(unit), 1) << i;
    _wstring* s = string_create0(3);
    s->units[0] = 'A';  // fits nowhere: the page is emptied, A gets no quad
    s->units[1] = 'B';  // then goes to the top-left
    s->units[2] = 'B';
    s->width = 40;      // a known width: measuring adds no glyph first
    canvas.drawString(s, 0, 0, 20);
    // Three units give only two quads: A is skipped without leaving an empty one, and the second B
    // reuses the first one's area.
    EXPECT_EQ(canvas.getVertexCount(), 2 * 4);
    EXPECT_EQ(canvas.getCurrentPaint()->currentAtomic->count, 2);
    EXPECT_EQ(canvas.getVertexBuffer()->head()[2].x, 0.0f);   // the first B where A would have been
    // Vertex 2 of a quad is its top-left corner, so the second quad's is 4 + 2 = 6. The pen moves
    // by the glyph width of 14, not by the 16-texel cell.
    EXPECT_EQ(canvas.getVertexBuffer()->head()[6].x, 14.0f);
    EXPECT_EQ(page->getWrapper()->getAreaX(page->areaOf('B')), 1);
    object_free(reinterpret_cast<_object*>(s));
}

TEST_F(TextTest, OutlinedStringsWriteNineQuadsPerUnitAroundTheGlyph) {
    host->glyphWidth = [](int, int) { return 10; };
    CGLFontTexture page(kAlpha, 20, 512, 512, 1.0f);
    _wstring* s = text("abc");
    // Each unit needs 9 quads of 4 vertices, so the caller must provide 3 * 9 * 4 = 108.
    _VERTEX quads[27 * 4];
    const uint32_t fill = 0xFF0000FFu, edge = 0xFF00FF00u;
    ASSERT_EQ(page.draw3DString(quads, s, 50, 60, 0, fill, edge), 27);
    // Offsets of the eight edge copies in the order they are written, row by row around the glyph
    // and leaving out the centre.
    static const int kShift[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int u = 0; u < 3; ++u) {
        // The glyph itself is the ninth quad of its unit, written after its edge copies so that it
        // is drawn over them.
        const _VERTEX* glyph = quads + (u * 9 + 8) * 4;
        EXPECT_EQ(glyph[2].x, 50.0f + u * 10) << u;  // top-left, advancing by the glyph width
        EXPECT_EQ(glyph[2].y, -60.0f) << u;
        EXPECT_EQ(glyph[0].color.r, 1.0f);
        for (int k = 0; k < 8; ++k) {
            const _VERTEX* ring = quads + (u * 9 + k) * 4;
            EXPECT_EQ(ring[2].x - glyph[2].x, kShift[k][0]) << u << " " << k;
            // y is stored negated, so the difference is turned round to match a table that counts
            // downwards.
            EXPECT_EQ(-(ring[2].y - glyph[2].y), kShift[k][1]) << u << " " << k;
            EXPECT_EQ(ring[0].color.g, 1.0f);
            EXPECT_EQ(ring[0].color.r, 0.0f);
        }
    }
    release(s);
}

// Each glyph's quad is its area's straight quad, as the wrapper and the
// vertex buffer give it for any textured quad, at the pen, glyph height high,
// scaled with the page; every field of every vertex alike.
TEST_F(TextTest, GlyphQuadsAreTheirAreasStraightQuadsAtThePen) {
    // Unequal widths make the pen test meaningful: with one width for all, advancing by the wrong
    // glyph would go unseen.
    host->glyphWidth = [](int unit, int) { return unit == 'i' ? 3 : 9; };
    struct Case {
        int size;
        float pageScale;
    } cases[] = {{20, 1.0f}, {60, 1.0f}, {100, 0.5f}};
    for (const Case& c : cases) {
        CGLFontTexture page(kAlpha, c.size, 512, 512, c.pageScale);
        _wstring* s = text("mini");
        _VERTEX quads[4 * 4];
        const uint32_t colour = 0x80336699u;
        ASSERT_EQ(page.drawString(quads, s, 7.5f, 31.0f, 0.25f, colour), 4) << c.size;
        _COLOR converted;
        // Assigning the packed value runs the conversion to four floats, the same form the quads
        // hold.
        converted = colour;
        float pen = 7.5f;
        for (int g = 0; g < 4; ++g) {
            const int area = page.areaOf(s->units[g]);
            ASSERT_GE(area, 0);
            _VERTEX want[4];
            // The wrapper supplies the texture coordinates, and the next call then sets the
            // positions. Exact equality is asked for, so drawString has to reach the same floats,
            // not merely close ones.
            page.getWrapper()->getAreaParam(area, 0, want);
            CGLVertexBuffer::getRectVertex(want, pen, 31.0f, 0.25f, page.getWrapper()->getAreaWidth(area) * page.getScale(),
                                           page.getGlyphHeight() * page.getScale(), 0);
            for (int i = 0; i < 4; ++i) {
                const _VERTEX& got = quads[g * 4 + i];
                EXPECT_EQ(got.x, want[i].x) << c.size << " glyph " << g << " vertex " << i;
                EXPECT_EQ(got.y, want[i].y) << c.size << " glyph " << g << " vertex " << i;
                EXPECT_EQ(got.z, want[i].z);
                EXPECT_EQ(got.u, want[i].u) << c.size << " glyph " << g << " vertex " << i;
                EXPECT_EQ(got.v, want[i].v) << c.size << " glyph " << g << " vertex " << i;
                EXPECT_EQ(std::memcmp(&got.color, &converted, sizeof converted), 0);
            }
            // The pen is summed glyph by glyph, as a product of widths could round differently.
            pen += page.advance_of(area);
        }
        release(s);
    }
}

TEST_F(TextTest, HostAnswersOutsideTheFontImageAreKeptToIt) {
    // Widths are held to 0..48, the width of the font image made in SetUp. An answer of 200
    // becomes 48, whose cell is 50 rounded up to 52; -1 becomes 0, whose margin alone still takes
    // 4.
    struct Case {
        int hostWidth;
        int glyphWidth;
        int cellAdvance;  // where the next glyph's area starts, minus one
    } cases[] = {{-1, 0, 4}, {200, 48, 52}, {0, 0, 4}, {48, 48, 52}};
    for (const Case& c : cases) {
        const int w = c.hostWidth;
        host->glyphWidth = [w](int unit, int) { return unit == 'x' ? w : 10; };
        CGLFontTexture page(kAlpha, 20, 512, 512, 1.0f);
        ASSERT_EQ(page.addChar('x'), 1) << w;
        ASSERT_EQ(page.addChar('y'), 1) << w;
        EXPECT_EQ(page.getWrapper()->getAreaWidth(page.areaOf('x')), c.glyphWidth) << w;
        EXPECT_EQ(page.getWrapper()->getAreaX(page.areaOf('y')), c.cellAdvance + 1) << w;
        _VERTEX quad[4];
        // drawChar returns the advance, here the limited width because the scale is 1. The raw
        // answer would push later glyphs away.
        EXPECT_EQ(page.drawChar(quad, 'x', 0, 0, 0, 0xFFFFFFFFu), c.glyphWidth) << w;
    }
}

TEST_F(TextTest, APageTooSmallForACellTakesNoGlyph) {
    host->glyphWidth = [](int, int) { return 30; };  // a 32-texel cell
    // A 32-texel cell cannot fit a page 16 wide even when it is empty, so addChar must give up
    // with 0 instead of emptying the page and trying again.
    CGLFontTexture page(kAlpha, 20, 16, 64, 1.0f);
    EXPECT_EQ(page.addChar('a'), 0);
    EXPECT_EQ(page.pendingCount(), 0);
    EXPECT_EQ(page.getWrapper()->getAreaCount(), 0);
}

TEST_F(TextTest, WithoutATextContextNothingIsRasterised) {
    object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
    // With no context there is no host to ask, so adding, drawing and measuring all give 0.
    // TearDown then finds the pointer already null.
    CGLGraphics::gc = nullptr;
    CGLFontTexture page(kAlpha, 20, 512, 512, 1.0f);
    _VERTEX quad[4];
    EXPECT_EQ(page.addChar('a'), 0);
    EXPECT_EQ(page.drawChar(quad, 'a', 0, 0, 0, 0), 0);
    _wstring* s = text("ab");
    EXPECT_EQ(page.stringWidth(s), 0);
    release(s);
}

}  // namespace
