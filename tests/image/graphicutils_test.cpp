// Graphic utilities on a recording canvas: rectangle tests, digit glyphs and
// number frame lists, number texts and their anchors, tiling with the clip
// restored, single-colour frames stretched, refused tiling of unbound sets,
// translucent fills, rising strings, the shaded picture copy, and marked-up
// text drawn and measured.
#include <gtest/gtest.h>

#include "codec/rgbimage.h"
#include "image/StringUtils.h"
#include "lib/vector.h"
#include "tests/image/imageset_fixture.h"

namespace {

using namespace imageset_test;

// Copies the values out and then releases the array, so a freshly returned list can be compared in
// a single expression. The caller must not touch the array afterwards, and it must not be null
// because its length is read straight away.
std::vector<int> ints(_intarr* a) {
    std::vector<int> v(a->data, a->data + a->length);
    release(a);
    return v;
}

// Every position in a small tile gets a different colour: (1, 0) is 0xFF000800 and (0, 1) is
// 0xFF000008. That matters for tiling, because a frame of one colour is stretched into a single
// quad and the tile counts would no longer hold. Past x = 31 the green value carries into red, but
// alpha stays 255.
uint32_t opaque(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 8) << 8 | static_cast<uint32_t>(y * 8); }

class GraphicUtilsTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so textures bound by one test are dropped while the
    // screen still exists and cannot carry over into the next test.
    void TearDown() override { CGLTextureManager::destroy(); }

    // The quads (left, top) the canvas recorded, four vertices each.
    std::vector<std::pair<float, float>> quadOrigins() {
        std::vector<std::pair<float, float>> out;
        const _VERTEX* v = env.canvas->getVertexBuffer()->head();
        const int n = env.canvas->getVertexCount();
        const int per = 4;
        // Steps over whole quads only; a trailing group of fewer than four vertices is ignored.
        for (int q = 0; q + per <= n; q += per) {
            float l = 1e9f, t = 1e9f;
            // Takes the smallest corner values, so the result does not depend on which corner a
            // quad starts from. The recorded y runs upwards and is negated to get screen
            // coordinates, where the smallest value is the top.
            for (int k = 0; k < per; ++k) {
                l = std::min(l, v[q + k].x);
                t = std::min(t, -v[q + k].y);
            }
            out.push_back({l, t});
        }
        return out;
    }

    // The widths expected from plain text in these tests count ten units per character, so "ab" is
    // 20 wide.
    ScreenEnv env{10};
};

// Each rectangle is x, y, width, height, and its right and bottom edges are exclusive. One
// covering 0 to 10 therefore misses a neighbour starting at 10 but hits one starting at 9, and a
// rectangle of no size hits nothing even when it lies inside the other.
TEST_F(GraphicUtilsTest, RectanglesOverlapOnlyWithCommonInside) {
    struct Case {
        int a[4], b[4];
        bool hit;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false}, {{0, 0, 10, 10}, {9, 9, 5, 5}, true},
        {{0, 0, 10, 10}, {0, 10, 5, 5}, false}, {{5, 5, 1, 1}, {0, 0, 10, 10}, true},
        {{0, 0, 0, 0}, {0, 0, 10, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicUtils::rectIntersect(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]), c.hit);
}

TEST_F(GraphicUtilsTest, NumberFrameListsAndGlyphs) {
    // The second argument asks for a leading plus, frame 10, on numbers that are not negative;
    // zero counts as one of them. A minus, frame 11, appears whatever the flag says.
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(123, 1)), (std::vector<int>{10, 1, 2, 3}));
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(-45, 1)), (std::vector<int>{11, 4, 5}));
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(-45, 0)), (std::vector<int>{11, 4, 5}));
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(7, 0)), (std::vector<int>{7}));
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(0, 1)), (std::vector<int>{10, 0}));
    // The smallest int has no positive counterpart in 32 bits, so its digits cannot come from
    // simply negating it. All ten digits of 2147483648 must follow the minus.
    EXPECT_EQ(ints(GraphicUtils::getNumberFrameArray(INT32_MIN, 0)),
              (std::vector<int>{11, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}));
    const char* text = "0123456789+:-/*%()KkMmLlVv|x ";
    // Plus and colon share frame 10, and the letters K, M, L and V map to the same frame in either
    // case. The highest frame is 21, which is why the digit strips here have 22 frames. Characters
    // without a glyph give -1.
    const int glyphs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, -1, -1};
    for (int i = 0; text[i]; ++i)
        EXPECT_EQ(GraphicUtils::getGlyph(text[i]), glyphs[i]) << text[i];
}

TEST_F(GraphicUtilsTest, NumberTextsAdvanceByAFixedStepFromTheirAnchor) {
    // Digits 10 x 8: 22 glyph frames in one strip.
    _imageset* digits = grid_from(png_of(220, 8, opaque), 1, 22);
    bind(digits, "ui", "digits.png");
    _wstring* text = string_create4("12:5");
    // The result counts the gap after every glyph, the last included: 4 x (10 + 2) = 48. Centring
    // ignores the gaps and uses 4 x 10, so the first glyph starts at 100 - 20 = 80 and the rest
    // follow 12 apart.
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, 0, text, 100, 50, 2, 1), 48);
    const auto origins = quadOrigins();
    ASSERT_EQ(origins.size(), 4u);
    EXPECT_EQ(origins[0], std::make_pair(80.0f, 50.0f));
    EXPECT_EQ(origins[1], std::make_pair(92.0f, 50.0f));
    EXPECT_EQ(origins[3], std::make_pair(116.0f, 50.0f));
    env.canvas->clear();
    // Right and bottom; a null graphic only measures; no set or text gives 0.
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, 0, text, 100, 50, 0, 40), 40);
    // Anchor 40 combines right (8) and bottom (32): 100 - 40 = 60 and 50 - 8 = 42.
    EXPECT_EQ(quadOrigins()[0], std::make_pair(60.0f, 42.0f));
    env.canvas->clear();
    // With a gap of 1 the width is 4 x 11 = 44, the same sum as when drawing.
    EXPECT_EQ(GraphicUtils::DrawImageNumber(nullptr, digits, 0, text, 0, 0, 1, 20), 44);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), nullptr, 0, text, 0, 0, 1, 20), 0);
    _wstring* empty = string_create4("");
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, 0, empty, 0, 0, 1, 20), 0);
    // An unknown character keeps its place and draws nothing.
    _wstring* odd = string_create4("1?2");
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, 0, odd, 0, 0, 0, 20), 30);
    EXPECT_EQ(quadOrigins().size(), 2u);
    env.canvas->clear();
    // Scaled to 50% and faded: the advance halves and the filter is set
    // while drawing and reset. A picture set is always drawn at its frames'
    // own size, so the last digit starts at 15 and is still 10 x 8.
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, 0, text, 0, 0, 50, 50, 0, 20, 50), 20);
    EXPECT_EQ(recorded_box(env.canvas), (Box{0, 0, 25, 8}));
    EXPECT_EQ(env.canvas->getColorFilter(), -1);
    release(odd);
    release(empty);
    release(text);
    release(digits);
}

TEST_F(GraphicUtilsTest, RisingNumbersAndStrings) {
    _imageset* digits = grid_from(png_of(220, 8, opaque), 1, 22);
    bind(digits, "ui", "digits.png");
    GAME_CONFIG = nullptr;
    struct ConfigGuard {
        GameConfig* config = new GameConfig();
        ConfigGuard() { GAME_CONFIG = config; }
        // Being a destructor, this also runs when a failed ASSERT leaves the test early, so no
        // later test sees a dangling GAME_CONFIG. The set is detached before the config is deleted
        // because the test holds and releases it itself.
        ~ConfigGuard() {
            config->numberImageSet = nullptr;
            GAME_CONFIG = nullptr;
            delete config;
        }
    } guard;
    GAME_CONFIG->numberImageSet = digits;
    GAME_CONFIG->framesPerNumberStyle = 0;
    // "+42" centred on 100, 30 higher after 3 ticks at speed 1000.
    GraphicUtils::DrawFlyingNumber(env.graphic(), 100, 100, 42, 0, 0, 3, 1000, 0);
    const auto origins = quadOrigins();
    ASSERT_EQ(origins.size(), 3u);
    // Three glyphs of 10 make 30, so the text starts at 100 - 15 = 85 and its last glyph at 105.
    // The rise is 3 x 1000 / 100 = 30, which takes y from 100 to 70.
    EXPECT_EQ(origins[0], std::make_pair(85.0f, 70.0f));
    EXPECT_EQ(origins[2], std::make_pair(105.0f, 70.0f));
    env.canvas->clear();
    // Speed 50 for 3 ticks: 150 / 100 truncated, one unit higher.
    _wstring* s = string_create4("ab");
    GraphicUtils::DrawFlyingString(env.graphic(), 50, 50, s, static_cast<int>(0xFFFFFFFFu), 3, 50, 0, 0);
    const Box b = recorded_box(env.canvas);
    // The string sits with its bottom on the given y, so 50 less a rise of 1 gives 49.
    EXPECT_EQ(b.bottom, 49.0f);
    EXPECT_EQ(b.left, 40.0f);  // horizontal centre of 20 units
    release(s);
    GAME_CONFIG->numberImageSet = nullptr;
    release(digits);
}

TEST_F(GraphicUtilsTest, TilingDrawsAGridInsideTheClipAndRestoresIt) {
    _imageset* tiles = grid_from(png_of(20, 10, opaque), 1, 2);  // 10 x 10 tiles
    bind(tiles, "ui", "tiles.png");
    env.canvas->setClip(1, 2, 300, 200);
    // A row or column adds a last tile for any remainder: 25 needs three tiles of 10. The area
    // differs across its width: 21 gives two columns, not three, while a height of 11 still gives
    // two rows. Frame -1 draws nothing and must still leave the clip as it was.
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::vector<std::pair<float, float>> quads;
    } cases[] = {
        {"row of 25", [&] { GraphicUtils::DrawSpellRow(env.graphic(), 5, 5, 25, tiles, 1, 0); },
         {{5, 5}, {15, 5}, {25, 5}}},
        {"column of 15", [&] { GraphicUtils::DrawSpellCol(env.graphic(), 5, 5, 15, tiles, 0, 0); }, {{5, 5}, {5, 15}}},
        {"area 21 x 11", [&] { GraphicUtils::DrawSpellArea(env.graphic(), 0, 0, 21, 11, tiles, 0, 0); },
         {{0, 0}, {10, 0}, {0, 10}, {10, 10}}},
        {"frame -1", [&] { GraphicUtils::DrawSpellRow(env.graphic(), 5, 5, 25, tiles, -1, 0); }, {}},
    };
    for (const Case& c : cases) {
        env.canvas->clear();
        // Set afresh for each case, so a clip left changed by one draw cannot affect the next. Its
        // odd origin of 1, 2 tells a restored clip from one merely reset to zero.
        env.canvas->setClip(1, 2, 300, 200);
        c.draw();
        EXPECT_EQ(quadOrigins(), c.quads) << c.what;
        EXPECT_EQ(env.canvas->getClipX(), 1) << c.what;
        EXPECT_EQ(env.canvas->getClipY(), 2) << c.what;
        EXPECT_EQ(env.canvas->getClipWidth(), 300) << c.what;
        EXPECT_EQ(env.canvas->getClipHeight(), 200) << c.what;
    }
    // The third tile of the row crosses the clip: its batch carries the
    // narrowed clip, cut at 30.
    env.canvas->clear();
    env.canvas->setClip(0, 0, 300, 200);
    GraphicUtils::DrawSpellRow(env.graphic(), 5, 5, 25, tiles, 1, 0);
    bool clipped = false;
    for (int i = 0; i < env.canvas->getPaintCount(); ++i) {
        // The row runs from 5 for 25 units and is one tile high, so the narrowed clip is 25 x 10
        // at x = 5. The clip is read from the recorded batches because the canvas has its own clip
        // back by now.
        const CGLRectangle& r = env.canvas->getPaint(i)->clip;
        if (r.x == 5 && r.width == 25 && r.height == 10)
            clipped = true;
    }
    EXPECT_TRUE(clipped);

    // A huge area costs only the tiles inside the clip.
    env.canvas->clear();
    env.canvas->setClip(0, 0, 30, 30);
    // Unclipped, this would be 200 million tiles along each side. The 30 x 30 clip leaves 3 x 3.
    GraphicUtils::DrawSpellArea(env.graphic(), 0, 0, 2000000000, 2000000000, tiles, 0, 0);
    EXPECT_EQ(quadOrigins().size(), 9u);

    // An unbound set is refused.
    _imageset* unbound = grid_from(png_of(20, 10, opaque), 1, 2);
    // This set was never passed to bind, so it has no texture to draw from; all three tiling calls
    // must return without recording a vertex.
    env.canvas->clear();
    GraphicUtils::DrawSpellArea(env.graphic(), 0, 0, 50, 50, unbound, 0, 0);
    GraphicUtils::DrawSpellRow(env.graphic(), 0, 0, 50, unbound, 0, 0);
    GraphicUtils::DrawSpellCol(env.graphic(), 0, 0, 50, unbound, 0, 5);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    release(unbound);
    release(tiles);
}

TEST_F(GraphicUtilsTest, SingleColourFramesAreStretchedOnce) {
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFF336699u, 0xFF000000u}};
    // Frame 0 uses one palette entry throughout, while frame 1 alternates two by column and so
    // cannot be stretched.
    desc.frames = {palette_frame(4, 4, [](int, int) { return 0; }), palette_frame(4, 4, [](int x, int) { return x & 1; })};
    _imageset* set = set_from(fixtures::ruk_write_plain(desc));
    bind(set, "ui", "panel.ruk");
    GraphicUtils::DrawSpellArea(env.graphic(), 10, 10, 41, 20, set, 0, 0);
    EXPECT_EQ(quadOrigins().size(), 1u);
    // One 4 x 4 frame becomes a single 40 x 20 quad. The width of 41 ends at 50, matching the ten
    // whole columns the tiled frame covers.
    EXPECT_EQ(recorded_box(env.canvas), (Box{10, 10, 50, 30}));
    env.canvas->clear();
    GraphicUtils::DrawSpellArea(env.graphic(), 10, 10, 41, 20, set, 1, 0);
    // Ten columns by five rows of 4 x 4 tiles.
    EXPECT_EQ(quadOrigins().size(), 50u);
    release(set);
}

TEST_F(GraphicUtilsTest, FillsCornersAndPanels) {
    // The top byte is alpha. At zero both fills return without recording anything, even though the
    // colour itself is not black.
    GraphicUtils::FillAlphaRect(env.graphic(), 0x00FF0000, 0, 0, 10, 10);
    GraphicUtils::FillAlphaCycle(env.graphic(), 0x00FF0000, 0, 0, 10);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    GraphicUtils::FillAlphaRect(env.graphic(), static_cast<int>(0x80FF0000u), 0, 0, 10, 10);
    EXPECT_GT(env.canvas->getVertexCount(), 0);
    EXPECT_EQ(env.canvas->getDrawColor(), 0x80FF0000u);
    env.canvas->clear();
    GraphicUtils::FillAlphaCycle(env.graphic(), static_cast<int>(0x80FF0000u), 5, 5, 10);
    // The position is the corner of the enclosing square and the last argument is the radius, so
    // radius 10 at 5, 5 reaches 25.
    EXPECT_EQ(recorded_box(env.canvas), (Box{5, 5, 25, 25}));

    _imageset* corner = grid_from(png_of(6, 4, opaque), 1, 1);
    bind(corner, "ui", "corner.png");
    env.canvas->clear();
    GraphicUtils::DrawBoxCorner(env.graphic(), 0, 0, 50, 30, corner, 0);
    // The far corners are moved in by the frame's own size: 50 - 6 = 44 and 30 - 4 = 26.
    EXPECT_EQ(quadOrigins(), (std::vector<std::pair<float, float>>{{0, 0}, {44, 0}, {0, 26}, {44, 26}}));
    env.canvas->clear();
    GraphicUtils::DrawBoxTopCorner(env.graphic(), 0, 0, 50, 30, corner, 0);
    EXPECT_EQ(quadOrigins(), (std::vector<std::pair<float, float>>{{0, 0}, {44, 0}}));
    release(corner);
}

TEST_F(GraphicUtilsTest, ShadedCopyOfAPicture) {
    auto* px = static_cast<int32_t*>(Memory_Malloc(4 * sizeof(int32_t)));
    px[0] = 0x00FFFFFF;
    px[1] = static_cast<int32_t>(0xFF123456u);
    px[2] = 0;
    px[3] = static_cast<int32_t>(0x80FFFFFFu);
    _rgbimage* source = rgbimage_create(px, nullptr, 2, 2);
    _rgbimage* shaded = GraphicUtils::createAlphaImage(source, static_cast<int>(0xFF00FF00u));
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->width, 2);
    // A fully transparent pixel is copied as it is; shading it would have left only green.
    EXPECT_EQ(static_cast<uint32_t>(shaded->pixels[0]), 0x00FFFFFFu);
    // Each colour channel is scaled by the matching channel of the shade: green 0x34 x 255 / 255
    // stays 0x34, while red and blue become 0. Alpha comes from the source, as the 0x80 of the
    // last pixel shows.
    EXPECT_EQ(static_cast<uint32_t>(shaded->pixels[1]), 0xFF003400u);
    EXPECT_EQ(static_cast<uint32_t>(shaded->pixels[3]), 0x8000FF00u);
    EXPECT_NE(shaded->alphaRows, nullptr);
    // The source must keep its own pixels, since shading works on a copy.
    EXPECT_EQ(static_cast<uint32_t>(source->pixels[1]), 0xFF123456u);
    release(shaded);
    release(source);
    EXPECT_EQ(GraphicUtils::createAlphaImage(nullptr, 0), nullptr);
    // A picture with a size but no pixels also yields null rather than a blank copy.
    _rgbimage* empty = rgbimage_create(nullptr, nullptr, 3, 3);
    EXPECT_EQ(GraphicUtils::createAlphaImage(empty, 0), nullptr);
    release(empty);
}

TEST_F(GraphicUtilsTest, MixedTextDrawsRunsAndImagesOnOneLine) {
    _imageset* icons = grid_from(png_of(72, 12, opaque), 1, 6);
    _imageset* big = grid_from(png_of(240, 60, opaque), 1, 4);
    bind(icons, "ui", "icons.png");
    bind(big, "ui", "big.png");
    // The markup refers to image sets by name, so both must be registered before the text is laid
    // out.
    env.setGlobal("icons", &icons->head);
    env.setGlobal("big", &big->head);
    _wstring* text = string_create4("ab{#icons,2}<cFF0000>{d}cd</c>{#big,0}e");
    // Measuring alone: 20 + 12 + 20 + 45 + 10.
    EXPECT_EQ(GraphicUtils::DrawMixedText(nullptr, text, 5, 0, -1, 0, 0, 20), 5 + 107);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    EXPECT_EQ(GraphicUtils::DrawMixedText(env.graphic(), text, 5, 0, -1, 0, 0, 20), 5 + 107);
    EXPECT_GT(env.canvas->getVertexCount(), 0);
    // The wide image is asked for at 45 x 45 and advances 45, but a picture
    // set is drawn at its own 60 x 60: from 57 it covers the "e" drawn at
    // 102 and ends at 117, past the end of the text.
    const Box all = recorded_box(env.canvas);
    EXPECT_EQ(all.right, 57 + 60.0f);
    // The cast selects the overload taking text, since a bare nullptr would fit the one taking
    // segments as well. Null text returns 0, not the starting x.
    EXPECT_EQ(GraphicUtils::DrawMixedText(env.graphic(), static_cast<_wstring*>(nullptr), 5, 0, -1, 0, 0, 20), 0);
    // Segments laid out without their objects draw nothing for the images.
    _vector* segments = StringUtils::FormatString(text, 0, 0);
    // Only the letters advance: 20 + 20 + 10 = 50. Images without their objects take up no room
    // either.
    EXPECT_EQ(GraphicUtils::DrawMixedText(nullptr, segments, 0, 0, -1, 0, 0, 20), 50);
    release(segments);
    release(text);
    release(icons);
    release(big);
}

}  // namespace
