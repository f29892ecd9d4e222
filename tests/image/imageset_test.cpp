// Image sets without GL: creation from PNG, JPEG, palette and merge images,
// grid cutting, binding (areas, borders, repeats, the grey twin's name, a
// second binding), sizes before and after binding, anchoring, what drawing
// records on the canvas, the inputs that are refused, and allocation
// failure sweeps of reading and binding.
// test-labels: sweep
#include <gtest/gtest.h>

#include "cpci/gl/GLTextures.h"
#include "codec/rukimage.h"
#include "tests/image/imageset_fixture.h"
#include "tests/support/sweep.h"
#include "tools/jpegfixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"
#include "cpci/threads/monitor.h"

namespace {

using namespace imageset_test;

// Red rises by 4 per column and blue by 4 per row, so neighbouring pixels differ. From x = 64 on,
// the product spills past the red byte into the top one, but that is already FF: x = 1099 gives
// 4396 = 0x112C, red is 0x2C and the pixel stays opaque.
uint32_t opaque_gradient(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4); }

class Imageset : public ::testing::Test {
protected:
    // Runs after each test body has released its sets, so that pools filled by one test are not
    // there for the next.
    void TearDown() override { CGLTextureManager::destroy(); }
};

// The grid arguments are rows, then columns. Two rows of four over 64 x 32 pixels give eight cells
// of 16 x 16, numbered from left to right and then downwards.
TEST_F(Imageset, GridCutsFramesRowByRow) {
    _imageset* set = grid_from(png_of(64, 32, opaque_gradient), 2, 4);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->kind, IMAGESET_PICTURE);
    EXPECT_EQ(imageset_get_frame_count(set), 8);
    // Each frame takes four numbers in one flat array: x, y, width and height. Eight frames make
    // 32.
    ASSERT_EQ(set->frameRects->length, 32);
    // Frame 5 is row 1, column 1 (5 = 1 * 4 + 1), so its corner is at 16, 16.
    const int16_t* r = &set->frameRects->data[5 * 4];
    EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{16, 16, 16, 16}));
    EXPECT_EQ(imageset_get_width(set, 5), 16);
    EXPECT_EQ(imageset_get_height(set, 7), 16);
    // Sizes outside the frames, and of no set.
    for (int frame : {-1, 8, 100})
        EXPECT_EQ(imageset_get_width(set, frame), 0) << frame;
    EXPECT_EQ(imageset_get_height(nullptr, 0), 0);
    release(set);
}

TEST_F(Imageset, CreatorsSniffTheFormatAndRefuseWhatTheyCannotCut) {
    // A single picture without a grid becomes one frame of the full picture size.
    _imageset* png = set_from(png_of(5, 3, opaque_gradient));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(imageset_get_frame_count(png), 1);
    EXPECT_EQ(imageset_get_width(png, 0), 5);
    EXPECT_EQ(imageset_get_height(png, 0), 3);
    release(png);

    fixtures::Bytes jpeg = fixtures::jpeg_encode(16, 8, 3, fixtures::sample_jpeg_samples(16, 8, 3));
    _imageset* jpg = set_from(jpeg);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(imageset_get_width(jpg, 0), 16);
    release(jpg);

    // Refusals: null bytes, zero or negative grids, bytes that are no picture
    // for the grid creator, a PNG that does not decode.
    EXPECT_EQ(imageset_create3(nullptr), nullptr);
    EXPECT_EQ(imageset_create8(nullptr, 1, 1), nullptr);
    fixtures::Bytes pic = png_of(8, 8, opaque_gradient);
    // Each side is tried at zero and below zero while the other side is valid, so a check on only
    // one of the two would fail here.
    struct Grid {
        int rows, columns;
    } grids[] = {{0, 1}, {1, 0}, {-2, 3}, {3, -1}};
    for (const Grid& g : grids)
        EXPECT_EQ(grid_from(pic, g.rows, g.columns), nullptr) << g.rows << "x" << g.columns;
    EXPECT_EQ(grid_from(fixtures::Bytes{'R', 'U', 'K', 0, 0}, 1, 1), nullptr);
    fixtures::Bytes broken = pic;
    // The first half keeps the PNG signature, so the bytes are still recognised as a PNG and the
    // refusal has to come from decoding.
    broken.resize(broken.size() / 2);
    EXPECT_EQ(set_from(broken), nullptr);
    // A resource name with no resource manager, and with a lookup that finds
    // nothing.
    _wstring* name = string_create4("icon.png");
    // This has to run before the two changes below, while no lookup is installed.
    EXPECT_EQ(imageset_create2(name), nullptr);
    SERVICES_ENV_CHANGE(image,
                        [](ImageServices& s) { s.findResource = [](_wstring*) -> _bytearr* { return nullptr; }; });
    EXPECT_EQ(imageset_create2(name), nullptr);
    // The third state of the same lookup: it now finds a 3 x 2 PNG, and the width of 3 below shows
    // that the set was made from these bytes.
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.findResource = [](_wstring*) -> _bytearr* { return fixtures::to_bytearr(png_of(3, 2, opaque_gradient)); };
    });
    _imageset* found = imageset_create2(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(imageset_get_width(found, 0), 3);
    release(found);
    release(name);
}

// With a border of 1 and 3 repeats, the four 10 x 10 frames count as 12. The repeats take further
// frame numbers but point at the same places in the texture.
TEST_F(Imageset, BorderAndRepeatInsetAndRepeatTheAreas) {
    _imageset* set = grid_from(png_of(40, 10, opaque_gradient), 1, 4);
    ASSERT_NE(set, nullptr);
    bind(set, "misc", "fx.png", 1, 3);
    ASSERT_NE(set->texture, nullptr);
    // A successful binding gives up the source images; from here on the sizes and areas come from
    // the texture.
    EXPECT_EQ(set->sources, nullptr);
    EXPECT_EQ(imageset_get_frame_count(set), 12);
    EXPECT_EQ(set->texture->getAreaCount(), 12);
    for (int k = 0; k < 4; ++k) {
        // Repeat m of frame k has the number k + 4 * m. Frame 9, for example, is repeat 2 of frame
        // 1 and must have the same corner as area 1.
        for (int m = 1; m < 3; ++m) {
            EXPECT_EQ(set->texture->getAreaX(k + 4 * m), set->texture->getAreaX(k));
            EXPECT_EQ(set->texture->getAreaY(k + 4 * m), set->texture->getAreaY(k));
        }
        // The bordered bitmap is 12 x 12; the area is the 10 x 10 inside.
        EXPECT_EQ(set->texture->getAreaWidth(k), 10);
        EXPECT_EQ(set->texture->getAreaHeight(k), 10);
    }
    EXPECT_EQ(imageset_get_width(set, 9), 10);

    // Without a border the areas are the bitmaps themselves.
    _imageset* plain = grid_from(png_of(40, 10, opaque_gradient), 1, 4);
    bind(plain, "misc", "plain.png");
    ASSERT_NE(plain->texture, nullptr);
    EXPECT_EQ(imageset_get_frame_count(plain), 4);
    EXPECT_EQ(plain->texture->getAreaWidth(0), 10);
    // Two sets from one resource never share a texture name.
    _imageset* again = grid_from(png_of(40, 10, opaque_gradient), 1, 4);
    // The first set is still alive and has the same pool and resource name, so the second one has
    // to be given a different texture name.
    bind(again, "misc", "plain.png");
    EXPECT_FALSE(string_equals(plain->textureName, again->textureName));
    release(again);
    release(plain);
    release(set);
}

TEST_F(Imageset, PaletteSetsCountEveryPaletteAndSizeOnlyOnceBound) {
    fixtures::RukPlainDesc desc;
    // Frames are numbered palette by palette: number = palette * 5 + frame. Two palettes over five
    // frames make 10, and number 7 is 1 * 5 + 2.
    desc.palettes = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    // Frame f is 2 + f wide, so a width identifies its frame. Frame 2 uses index 0 throughout,
    // while the others alternate between 0 and 1 by column.
    for (int f = 0; f < 5; ++f)
        desc.frames.push_back(palette_frame(2 + f, 3, [f](int x, int) { return f == 2 ? 0 : x & 1; }));
    _imageset* set = set_from(fixtures::ruk_write_plain(desc));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->kind, IMAGESET_PALETTE);
    EXPECT_EQ(imageset_get_frame_count(set), 10);
    EXPECT_EQ(imageset_get_width(set, 7), 0);  // not bound yet
    bind(set, "ui", "hero.ruk");
    ASSERT_NE(set->texture, nullptr);
    // Frame 7 is frame 2 in palette 1: 4 x 3.
    EXPECT_EQ(imageset_get_width(set, 7), 4);
    EXPECT_EQ(imageset_get_height(set, 7), 3);
    EXPECT_EQ(imageset_get_width(set, 9), 6);
    // Frame 2 is one colour; the flags name frames of the first palette.
    EXPECT_EQ(imageset_is_simple_color(set, 2), 1);
    EXPECT_EQ(imageset_is_simple_color(set, 1), 0);
    // Number 7 shows the same single-index pixels as frame 2, yet it answers 0 because it lies
    // past the first five numbers.
    EXPECT_EQ(imageset_is_simple_color(set, 7), 0);
    EXPECT_EQ(imageset_is_simple_color(set, -1), 0);
    release(set);
}

TEST_F(Imageset, ColourOperationsActOnlyBeforeBinding) {
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFF808080u}};
    desc.frames = {palette_frame(1, 1, [](int, int) { return 0; })};
    _imageset* set = set_from(fixtures::ruk_write_plain(desc));
    ASSERT_NE(set, nullptr);
    // A palette set holds its parsed image as the first source until it is bound. The pointer is
    // read only before the binding below.
    auto* image = reinterpret_cast<_rukimage*>(set->sources->data[0]);
    struct Op {
        void (*apply)(_imageset*);
        int code;
    } ops[] = {{[](_imageset* s) { imageset_lighter(s, 2); }, RUK_OP_LIGHTER},
               {[](_imageset* s) { imageset_darker(s, 2); }, RUK_OP_DARKER},
               {[](_imageset* s) { imageset_mask(s, 0x7F); }, RUK_OP_MASK},
               {[](_imageset* s) { imageset_gray(s); }, RUK_OP_GRAY}};
    // The four operations run on the same set, so each one must replace the code left by the one
    // before it, not add to it.
    for (const Op& op : ops) {
        op.apply(set);
        EXPECT_EQ(image->colourOp, op.code);
    }
    bind(set, "ui", "grey.ruk");
    // No check follows these two calls; the point is that they return without touching a source
    // image that is gone or a set that is null.
    imageset_lighter(set, 1);  // nothing to act on any more
    imageset_gray(nullptr);
    release(set);
}

TEST_F(Imageset, GreyNamesAreRegisteredAndUnregisteredWithTheSet) {
    _imageset* set = grid_from(png_of(8, 8, opaque_gradient), 1, 2);
    // The "_gray." in the resource name is what sets the flag and asks for a grey twin next to the
    // normal texture.
    bind(set, "ui", "icon_gray.png");
    ASSERT_NE(set->texture, nullptr);
    EXPECT_EQ(set->grayFlag, 1);
    ASSERT_NE(set->grayTexture, nullptr);
    // The test keeps a name of its own, because it looks the name up again after the set has been
    // released.
    _wstring* name = string_create1(set->textureName);
    // The twin is registered under the word "gray" put directly in front of the texture name.
    _wstring* grey = string_format("gray%w", name);
    EXPECT_TRUE(registered("ui", name));
    EXPECT_TRUE(registered("ui", grey));
    // A second binding changes nothing.
    bind(set, "misc", "other_gray.png");
    EXPECT_TRUE(string_equals(set->textureName, name));
    EXPECT_TRUE(string_equals_with_char(set->poolName, "ui"));
    // Releasing the set must take both names out of the pool, the twin's as well as its own.
    release(set);
    EXPECT_FALSE(registered("ui", name));
    EXPECT_FALSE(registered("ui", grey));
    release(name);
    release(grey);

    // "_gray" without the dot is no grey name.
    _imageset* plain = grid_from(png_of(8, 8, opaque_gradient), 1, 1);
    bind(plain, "ui", "icon_gray");
    EXPECT_EQ(plain->grayFlag, 0);
    EXPECT_EQ(plain->grayTexture, nullptr);
    release(plain);
}

TEST_F(Imageset, MergeImagesCutFramesFromTheirPicturesAndRefuseRectanglesBeyondThem) {
    fixtures::RukMergeDesc desc;
    desc.pngs = {png_of(24, 10, opaque_gradient), png_of(32, 10, opaque_gradient)};
    // A record is the picture number, x, y, width and height. The second one cuts 10 x 10 pixels
    // at x = 16 out of picture 1.
    desc.records = {{0, 2, 3, 8, 5}, {1, 16, 0, 10, 10}};
    _imageset* set = set_from(fixtures::ruk_write_merge(desc));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->kind, IMAGESET_PICTURE);
    EXPECT_EQ(imageset_get_frame_count(set), 2);
    EXPECT_EQ(imageset_get_width(set, 1), 10);
    // The x entry of a merge frame also carries its picture number: the low 14 bits are x and the
    // top two the picture. Here that is 1 * 16384 + 16 = 16400.
    EXPECT_EQ(set->frameRects->data[4] & 0x3FFF, 16);
    // The cast to unsigned comes before the shift because the entry is a signed 16-bit number;
    // with the top bit set, a plain shift would bring down sign bits and give a wrong picture
    // number.
    EXPECT_EQ((static_cast<uint16_t>(set->frameRects->data[4]) >> 14), 1);
    bind(set, "map", "merge.ruk");
    EXPECT_NE(set->texture, nullptr);
    release(set);

    // The first rectangle ends at 20 + 8 = 28 in a picture 24 wide, the second at 6 + 5 = 11 in
    // one 10 high, and the third has no width.
    struct Case {
        fixtures::RukMergeRecord record;
    } beyond[] = {{{0, 20, 0, 8, 5}}, {{1, 0, 6, 4, 5}}, {{0, 0, 0, 0, 5}}};
    for (const Case& c : beyond) {
        desc.records = {c.record};
        EXPECT_EQ(set_from(fixtures::ruk_write_merge(desc)), nullptr) << c.record.x << "," << c.record.y;
    }
}

TEST_F(Imageset, AnchorsMoveTheOriginBySidesSwappedByTheTransform) {
    // The set is left unbound on purpose: a picture set knows its frame sizes from its rectangles,
    // and that is enough for anchoring.
    _imageset* set = grid_from(png_of(80, 10, opaque_gradient), 1, 4);  // 20 x 10 frames
    // The anchor is a sum of bits. 1 and 2 move x and y back by half a side, 8 and 32 by a full
    // side, and 4 and 16 leave them alone. Transforms 4, 5 and 6 swap the sides first: anchor 10
    // with transform 4 and height 7 turns 20 x 7 into 7 x 20, so x = 100 - 7 = 93 and y = 100 - 10
    // = 90.
    struct Case {
        int anchor, transform;
        // A size of -1 stands for the frame's own side. Halves are cut to whole pixels: width 31
        // with anchor 33 moves x by 15, to 85.
        float w, h;
        float x, y;
    } cases[] = {
        {3, 0, -1, -1, 90, 95},   {3, 5, -1, -1, 95, 90},  {20, 0, -1, -1, 100, 100}, {40, 0, -1, -1, 80, 90},
        {40, 0, 200, 100, -100, 0}, {24, 6, -1, -1, 90, 100}, {33, 0, 31, -1, 85, 90},  {10, 4, -1, 7, 93, 90},
    };
    for (const Case& c : cases) {
        // The position is changed in place, so both coordinates start again at 100 for each case.
        float x = 100, y = 100;
        imageset_adjust_draw_position(set, 3, c.anchor, c.transform, &x, &y, c.w, c.h);
        EXPECT_EQ(x, c.x) << c.anchor << "/" << c.transform;
        EXPECT_EQ(y, c.y) << c.anchor << "/" << c.transform;
    }
    release(set);
}

TEST_F(Imageset, DrawingRecordsQuadsWhereTheRulesPutThem) {
    ScreenEnv env;
    CGLGraphics* canvas = env.canvas;
    _imageset* picture = grid_from(png_of(80, 10, opaque_gradient), 1, 4);
    bind(picture, "misc", "strip.png");
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFFFF0000u, 0xFF00FF00u}};
    // The palette frame has the same 20 x 10 size as the picture frames, so differences between
    // the boxes come from the kind of set and not from the frame.
    desc.frames = {palette_frame(20, 10, [](int x, int) { return x & 1; })};
    _imageset* palette = set_from(fixtures::ruk_write_plain(desc));
    bind(palette, "misc", "pal.ruk");
    ASSERT_NE(picture->texture, nullptr);
    ASSERT_NE(palette->texture, nullptr);

    // A box is left, top, right, bottom. For "picture placed large", anchor 40 moves the point
    // from 300, 200 to 100, 100 by the requested 200 x 100, but the quad is only 20 x 10 and so
    // ends at 120, 110.
    struct Case {
        const char* what;
        std::function<void()> draw;
        Box box;
    } cases[] = {
        {"centre", [&] { imageset_draw_frame3(picture, env.graphic(), 3, 100, 100, 0, 3, -1, -1); }, {90, 95, 110, 105}},
        {"centre turned", [&] { imageset_draw_frame3(picture, env.graphic(), 3, 100, 100, 5, 3, -1, -1); },
         {95, 90, 105, 110}},
        // A picture set is placed as if 200 x 100 but drawn at its own size.
        {"picture placed large", [&] { imageset_draw_frame3(picture, env.graphic(), 0, 300, 200, 0, 40, 200, 100); },
         {100, 100, 120, 110}},
        // A palette set stretches.
        {"palette stretched", [&] { imageset_draw_frame3(palette, env.graphic(), 0, 300, 200, 0, 40, 200, 100); },
         {100, 100, 300, 200}},
        {"palette one side", [&] { imageset_draw_frame1(palette, env.graphic(), 0, 10, 10, 40, -1); }, {10, 10, 50, 20}},
        {"right aligned", [&] { imageset_draw_frame4(picture, env.graphic(), 1, 50, 0, 0, 1, -1, -1); }, {30, 0, 50, 10}},
        {"rotated at 0", [&] { imageset_draw_frameRotate(palette, env.graphic(), 0, 10, 10, 0, 20, -1, -1); },
         {10, 10, 30, 20}},
    };
    for (const Case& c : cases) {
        // The canvas collects vertices across calls, so it is emptied first; otherwise the box
        // would also cover the quads of earlier cases.
        canvas->clear();
        c.draw();
        // Stops the test when nothing was recorded, since a box needs at least one vertex to mean
        // anything.
        ASSERT_GT(canvas->getVertexCount(), 0) << c.what;
        EXPECT_EQ(recorded_box(canvas), c.box) << c.what;
    }
    // Nothing at all: frames outside the set, no set, no canvas, a picture
    // set rotated, an unbound set.
    _imageset* unbound = grid_from(png_of(8, 8, opaque_gradient), 1, 1);
    const std::function<void()> nothing[] = {
        [&] { imageset_draw_frame3(picture, env.graphic(), 4, 0, 0, 0, 20, -1, -1); },
        [&] { imageset_draw_frame3(picture, env.graphic(), -1, 0, 0, 0, 20, -1, -1); },
        [&] { imageset_draw_frame3(nullptr, env.graphic(), 0, 0, 0, 0, 20, -1, -1); },
        [&] { imageset_draw_frame2(picture, nullptr, 0, 0, 0, 0, -1, -1); },
        [&] { imageset_draw_frameRotate(picture, env.graphic(), 0, 10, 10, 30, 20, -1, -1); },
        [&] { imageset_draw_frame1(unbound, env.graphic(), 0, 0, 0, -1, -1); },
    };
    for (const auto& draw : nothing) {
        // Without this the vertices of the last successful draw would still be counted and the
        // zero below could not hold.
        canvas->clear();
        draw();
        EXPECT_EQ(canvas->getVertexCount(), 0);
    }
    release(unbound);
    release(picture);
    release(palette);
}

TEST_F(Imageset, CompressedPaletteImagesKeepTheirStoredAreasAndGetNoTwin) {
    fixtures::RukTextureDesc desc;
    desc.format = "etc1";
    desc.width = 8;
    desc.height = 8;
    desc.rects = {{0, 0, 4, 4}, {4, 0, 4, 8}};
    // The 8 x 8 pixels make four blocks of 8 bytes each, which gives the 32 bytes after the 16 of
    // the header.
    desc.data = fixtures::Bytes(16 + 32, 0x11);  // header and four 4 x 4 blocks
    _imageset* set = set_from(fixtures::ruk_write_texture(desc));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(imageset_get_frame_count(set), 2);
    bind(set, "map", "tiles_gray.ruk");
    ASSERT_NE(set->texture, nullptr);
    // The name still sets the flag, but no twin is made for compressed data, so code that draws in
    // grey must not take the flag as proof of a second texture.
    EXPECT_EQ(set->grayFlag, 1);
    EXPECT_EQ(set->grayTexture, nullptr);
    // The stored rectangle is used as it is: area 1 stays at x = 4 with its size of 4 x 8.
    EXPECT_EQ(set->texture->getAreaX(1), 4);
    EXPECT_EQ(imageset_get_width(set, 1), 4);
    EXPECT_EQ(imageset_get_height(set, 1), 8);
    EXPECT_EQ(imageset_is_simple_color(set, 0), 0);
    // In grey mode it draws its own texture.
    ScreenEnv env;
    CGLGraphics::isGray = 1;
    imageset_draw_frame1(set, env.graphic(), 1, 0, 0, -1, -1);
    // The switch is static and shared by all canvases, so it is put back before any check can end
    // the test early.
    CGLGraphics::isGray = 0;
    EXPECT_EQ(recorded_box(env.canvas), (Box{0, 0, 4, 8}));
    _wstring* name = string_create1(set->textureName);
    EXPECT_TRUE(registered("map", name));
    release(set);
    EXPECT_FALSE(registered("map", name));
    release(name);
}

TEST_F(Imageset, CompressedRectanglesOutsideTheirTextureAreRefused) {
    // In order: a right edge at 6 + 4 = 10 in a texture 8 wide, no width, a negative x, and a
    // bottom edge at 7 + 2 = 9 in a height of 8.
    const fixtures::RukRect beyond[] = {{6, 0, 4, 4}, {0, 0, 0, 4}, {-1, 0, 4, 4}, {0, 7, 4, 2}};
    for (const fixtures::RukRect& r : beyond) {
        fixtures::RukTextureDesc desc;
        desc.format = "etc1";
        desc.width = 8;
        desc.height = 8;
        // The first rectangle is valid, so a single bad one behind it must be enough to refuse the
        // whole texture.
        desc.rects = {{0, 0, 4, 4}, r};
        desc.data = fixtures::Bytes(16 + 32, 0x11);
        _imageset* set = set_from(fixtures::ruk_write_texture(desc));
        if (!set)
            continue;  // the reader refused it already
        // A bad rectangle may be turned down by the reader or only here. Either way no texture may
        // come of it, and without one the frame has no size.
        bind(set, "map", "bad.ruk");
        EXPECT_EQ(set->texture, nullptr) << r.x << "," << r.y << "," << r.w << "," << r.h;
        EXPECT_EQ(imageset_get_width(set, 1), 0);
        release(set);
    }
}

TEST_F(Imageset, ASetThePoolCannotPlaceStaysUnboundAndDrawsNothing) {
    _imageset* set = grid_from(png_of(1100, 4, opaque_gradient), 1, 1);
    ASSERT_NE(set, nullptr);
    // A failed binding leaves the set as it was: no texture, no name, and the source images still
    // held, unlike a successful one, which gives them up.
    bind(set, "ui", "wide.png");
    EXPECT_EQ(set->texture, nullptr);
    EXPECT_EQ(set->textureName, nullptr);
    EXPECT_NE(set->sources, nullptr);
    EXPECT_EQ(imageset_get_width(set, 0), 1100);  // the rectangle is still known
    ScreenEnv env;
    imageset_draw_frame1(set, env.graphic(), 0, 0, 0, -1, -1);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    release(set);
}

TEST_F(Imageset, FreeingMemoryDropsTheRectangles) {
    _imageset* set = grid_from(png_of(8, 8, opaque_gradient), 2, 2);
    // With 0 the call keeps the rectangles; only the nonzero argument below drops them, after
    // which the unbound set has no size left to report.
    imageset_freememory(set, 0);
    EXPECT_NE(set->frameRects, nullptr);
    imageset_freememory(set, 1);
    EXPECT_EQ(set->frameRects, nullptr);
    EXPECT_EQ(imageset_get_width(set, 0), 0);
    release(set);
}

// What a set holds once read and bound into a pool: its kind, frames and
// their sizes, and whether the binding took.
std::string set_text(_imageset* set) {
    // The palette image of the sweep reads as 6 frames, "2x3 3x3 4x3s 2x3 3x3 4x3", followed by
    // "bound". The "s" marks a one-colour frame and appears only in the first palette.
    std::string s = "kind " + std::to_string(set->kind) + " frames " + std::to_string(imageset_get_frame_count(set));
    for (int f = 0; f < imageset_get_frame_count(set); ++f)
        s += " " + std::to_string(imageset_get_width(set, f)) + "x" + std::to_string(imageset_get_height(set, f)) +
             (imageset_is_simple_color(set, f) ? "s" : "");
    s += set->texture ? " bound" : " unbound";
    return s;
}

// Every allocation of a read and its binding failing in turn, for a palette
// image, a merge image and a JPEG: the set is refused, or it is read and
// bound as in the clean run, and nothing is left behind in the pool.
TEST_F(Imageset, SweepEveryAllocationOfReadingAndBinding) {
    fixtures::RukPlainDesc plain;
    plain.palettes = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    for (int f = 0; f < 3; ++f)
        plain.frames.push_back(palette_frame(2 + f, 3, [f](int x, int) { return f == 2 ? 0 : x & 1; }));
    fixtures::RukMergeDesc merge;
    merge.pngs = {png_of(24, 10, opaque_gradient), png_of(32, 10, opaque_gradient)};
    merge.records = {{0, 2, 3, 8, 5}, {1, 16, 0, 10, 10}};
    const Bytes jpeg = fixtures::jpeg_encode(9, 7, 3, fixtures::sample_jpeg_samples(9, 7, 3));
    // The inputs are encoded once, ahead of the sweeps, so every run of a sweep reads the same
    // bytes.
    const std::pair<const char*, Bytes> inputs[] = {
        {"palette image", fixtures::ruk_write_plain(plain)},
        {"merge image", fixtures::ruk_write_merge(merge)},
        {"JPEG", jpeg},
    };
    for (const auto& [what, bytes] : inputs) {
        kavro_test::Sweep<_imageset> s;
        s.what = what;
        // A structured binding cannot be captured by its plain name in C++17, hence the named
        // reference. It points into the inputs array, which outlives the sweep.
        s.make = [&bytes = bytes]() -> _imageset* {
            _imageset* set = set_from(bytes);
            if (set)
                bind(set, "ui", "sweep.ruk");
            // A set that was read but could not be bound counts as refused. It is released here,
            // so the sweep sees either null or a fully bound set and nothing half done.
            if (set && !set->texture) {
                release(set);
                return nullptr;
            }
            return set;
        };
        s.describe = set_text;
        // The pools go, and the idle monitor entries their locks made.
        s.settle = [] {
            CGLTextureManager::destroy();
            synchronized_purge(synchronized_global());
        };
        kavro_test::run_sweep(s);
    }
}

}  // namespace
