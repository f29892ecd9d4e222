// test-labels: gl
// The graphics family through assembled scripts on the headless GL canvas:
// where a line's end point lands, the alpha rules of the translucent fill,
// the circle's square, the triangle's outline, the clip and the surfaces,
// and what wrong or missing handles leave undrawn.
#include "codec/image.h"
#include "syscalls/extapi_draw.h"
#include "tests/syscalls/canvas_calls_fixture.h"

namespace {

using namespace canvas_calls;
using GraphicsCalls = CanvasCalls;

// Each row holds a line and the end point extapi_line_end must answer. The longer axis gains one
// whichever way the line runs, so (5, 5) to (0, 5) ends at x 1, not -1. In the shallow rows the
// shorter axis stays where it was: (0, 0) to (4, 1) gives (5, 1). A coordinate already at
// INT32_MAX stays there instead of wrapping.
TEST(LineEnd, OneStepPastTheEndTowardLargerCoordinates) {
    const struct {
        int x1, y1, x2, y2, ex, ey;
    } cases[] = {
        {0, 0, 0, 5, 0, 6},   {0, 0, 4, 0, 5, 0},   {0, 0, 2, 2, 3, 3},   {5, 5, 0, 5, 1, 5},
        {0, 5, 0, 0, 0, 1},   {0, 0, 4, 1, 5, 1},   {0, 0, 1, 4, 1, 5},   {0, 0, 4, 2, 5, 2},
        {4, 4, 0, 0, 1, 1},   {0, 0, 3, -1, 4, -1},
        // The products need more than 64 bits; the end point saturates.
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {0, 0, INT32_MAX, 0, INT32_MAX, 0},
        {INT32_MAX, 0, INT32_MIN, 7, INT32_MIN + 1, 8},
    };
    for (auto c : cases) {
        int ex = 0, ey = 0;
        extapi_line_end(c.x1, c.y1, c.x2, c.y2, &ex, &ey);
        EXPECT_EQ(ex, c.ex) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(ey, c.ey) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST_F(GraphicsCalls, LinesDrawThroughTheEndPointTheCanvasIsGiven) {
    const struct {
        int x1, y1, x2, y2, ex, ey;
    } cases[] = {{0, 0, 0, 5, 0, 6}, {0, 0, 4, 0, 5, 0}, {0, 0, 2, 2, 3, 3}, {20, 30, 40, 35, 41, 35}};
    // The canvas draws its segments without their last point: the script's
    // end point is drawn, the one past it is not.
    for (auto c : cases) {
        // The colour is set again before the drawing so that the script's line does not depend on
        // the state the previous round left behind.
        colour(0xFFFF0000u);
        calls.sys(0x0116, {screen, c.x1, c.y1, c.x2, c.y2});
        RgbaImage script = shot();
        canvas->setColor(static_cast<int>(0xFFFF0000u));
        // The direct call gets the point one step past the script's end, for example (0, 6) where
        // the script named (0, 5). With a tolerance of 0 the two pictures must agree in each
        // pixel.
        canvas->drawLine(c.x1, c.y1, c.ex, c.ey);
        RgbaImage direct = shot();
        EXPECT_TRUE(kavro_test::ImagesMatch(script, direct, 0, "line")) << c.x2 << "," << c.y2;
        EXPECT_GT(count(script, kRed), 0);
        // The pixel probes run only for the rows that start at x 0, which are the straight and
        // diagonal lines. The sloped line from (20, 30) is held by the picture comparison and the
        // red count alone.
        if (c.x1 == 0) {
            EXPECT_EQ(script.at(c.x2, c.y2), kRed) << "the named end point is drawn";
            EXPECT_EQ(script.at(c.ex, c.ey), 0u) << "the point past it is not";
        }
    }
}

TEST_F(GraphicsCalls, TranslucentFillFollowsItsAlphaByte) {
    // The red byte is full but the alpha byte is 0, so the call must take the alpha as given and
    // not read a colour without alpha as opaque.
    calls.sys(0x0115, {screen, 0x00FF0000, 0, 0, 16, 16});
    EXPECT_EQ(count(shot(), 0), kSize * kSize) << "alpha 0 draws nothing";

    // Position 4 and size 8 cover pixels 4 to 11 on both axes. That makes (11, 11) the last green
    // corner, (12, 12) the first untouched pixel, and 8 * 8 = 64 the count.
    calls.sys(0x0115, {screen, static_cast<int>(0xFF00FF00u), 4, 4, 8, 8});
    RgbaImage img = shot();
    EXPECT_EQ(img.at(4, 4), kGreen);
    EXPECT_EQ(img.at(11, 11), kGreen);
    EXPECT_EQ(img.at(12, 12), 0u);
    EXPECT_EQ(count(img, kGreen), 64);

    calls.sys(0x0115, {screen, static_cast<int>(0x80FF0000u), 0, 0, 4, 4});
    img = shot();
    // The image keeps red in the lowest byte and green in the next one. Alpha 0x80 is 128 of 255,
    // so full red over nothing leaves about 128; the tolerance of 2 leaves room for rounding in
    // the blend.
    const uint32_t p = img.at(1, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 2) << "half the red over transparent black";
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
}

TEST_F(GraphicsCalls, CircleLiesInItsSquareAndTheTriangleIsAnOutline) {
    colour(0xFFFF0000u);
    // The arguments are the corner of the square and the radius, not the centre: corner (10, 10)
    // with radius 5 spans 2 * 5 pixels and has its centre at (15, 15).
    calls.sys(0x0123, {screen, 10, 10, 5});
    RgbaImage img = shot();
    EXPECT_EQ(img.at(15, 15), kRed) << "the centre of the square from (10, 10) to (20, 20)";
    // The whole canvas is scanned, so a stray red pixel anywhere fails the test. The bound of 20
    // is inclusive, and the assertion stops at the first offender rather than reporting each one.
    for (int x = 0; x < kSize; ++x) {
        for (int y = 0; y < kSize; ++y) {
            if (img.at(x, y) == kRed) {
                ASSERT_TRUE(x >= 10 && x <= 20 && y >= 10 && y <= 20) << x << "," << y;
            }
        }
    }

    colour(0xFFFF0000u);
    calls.sys(0x0122, {screen, 10, 10, 5});
    img = shot();
    EXPECT_GT(count(img, kRed), 0);
    EXPECT_EQ(img.at(15, 15), 0u) << "the outline leaves the centre";

    colour(0xFFFF0000u);
    // The corners (4, 4), (40, 4) and (4, 40) make a right triangle whose straight sides can be
    // probed exactly. The point (12, 12) is well inside, since the slanted side runs where x + y
    // is 44.
    calls.sys(0x0119, {screen, 4, 4, 40, 4, 4, 40});
    img = shot();
    EXPECT_EQ(img.at(20, 4), kRed) << "the top edge";
    EXPECT_EQ(img.at(4, 20), kRed) << "the left edge";
    EXPECT_EQ(img.at(12, 12), 0u) << "the inside stays untouched";
}

TEST_F(GraphicsCalls, RectanglesClipAndStrokeStyle) {
    colour(0xFFFF0000u);
    // The style is set before the fill on purpose: the 10 by 10 rectangle must still come out as
    // 100 solid pixels.
    calls.sys(0x0104, {3});
    calls.sys(0x0121, {screen, 2, 2, 10, 10});
    RgbaImage filled = shot();
    EXPECT_EQ(count(filled, kRed), 100) << "a stroke style changes nothing";

    calls.sys(0x0105, {screen, 4, 4, 3, 3});
    // The clip comes back as an int array in the order x, y, width, height, the same order in
    // which it was set.
    int clip = calls.sys(0x0106, {screen});
    auto* box = calls.as<_intarr>(clip);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{4, 4, 3, 3}));
    colour(0xFFFF0000u);
    // The rectangle covers the whole clip, so exactly its 3 * 3 = 9 pixels may turn red.
    calls.sys(0x0121, {screen, 0, 0, 20, 20});
    EXPECT_EQ(count(shot(), kRed), 9) << "only the clip is filled";
    // The clip is opened to the full canvas again. The outline drawn next starts at (10, 10) and
    // would fall wholly outside a clip that ends at pixel 6.
    calls.sys(0x0105, {screen, 0, 0, kSize, kSize});

    colour(0xFFFF0000u);
    calls.sys(0x0120, {screen, 10, 10, 10, 10});
    RgbaImage outline = shot();
    EXPECT_GT(count(outline, kRed), 0);
    EXPECT_EQ(outline.at(15, 15), 0u);
}

TEST_F(GraphicsCalls, SurfacesAndSizes) {
    EXPECT_EQ(calls.obj(screen), canvas->asObject());
    // Width and height get different values so that an answer with the two swapped would show.
    GLOBAL->gameMain->setViewWidth(960);
    GLOBAL->gameMain->setViewHeight(640);
    EXPECT_EQ(calls.sys(0x0100), 960);
    EXPECT_EQ(calls.sys(0x0101), 640);
    EXPECT_EQ(calls.sys(0x0107, {4, 4}), 0);

    _intarr* px = intarr_create(4 * 4);
    int image = calls.keep(image_create(px, 4, 4));
    // The test gives up its own reference to the pixels here and from now on reaches the image
    // only through the kept handle.
    object_free(as_object(px));
    int off = calls.sys(0x0108, {image});
    ASSERT_NE(off, 0);
    EXPECT_EQ(calls.obj(off)->tag, TAG_GRAPHIC);
    // The objects are compared rather than the handle numbers, because two handles may name the
    // same graphic.
    EXPECT_EQ(calls.obj(calls.sys(0x0108, {image})), calls.obj(off)) << "kept by the image";
    auto* clip = calls.as<_intarr>(calls.sys(0x0106, {off}));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::vector<int>(clip->data, clip->data + 4), (std::vector<int>{0, 0, 4, 4}))
        << "an offscreen graphic answers its own rectangle";
    // Each call refuses the other's kind: an image has no clip to answer, and the screen is not an
    // image that could give a graphic.
    EXPECT_EQ(calls.sys(0x0106, {image}), 0);
    EXPECT_EQ(calls.sys(0x0108, {screen}), 0);
}

// The outlined text in its face and outline colours, as the service draws
// it by hand; the line height as the service answers it.
TEST_F(GraphicsCalls, OutlinedTextAndTheLineHeight) {
    int text = calls.str("Ab");
    calls.sys(0x0114, {screen, text, 6, 4, static_cast<int>(0xFFFF0000u), static_cast<int>(0xFF00FF00u), 20});
    RgbaImage script = shot();
    _wstring* ab = string_create4("Ab");
    // The service gets the same text, position, colours and last argument as the script call, so
    // the two pictures must match without tolerance.
    extapi_draw3DString(canvas->asGraphic(), ab, 6, 4, static_cast<int>(0xFFFF0000u), static_cast<int>(0xFF00FF00u),
                        20);
    object_free(as_object(ab));
    RgbaImage direct = shot();
    EXPECT_TRUE(kavro_test::ImagesMatch(script, direct, 0, "outlined text"));
    EXPECT_GT(count(script, kRed), 0) << "the face";
    EXPECT_GT(count(script, kGreen), 0) << "the outline";
    EXPECT_EQ(calls.sys(0x0109, {}), extapi_GetLineHeight());
    EXPECT_EQ(calls.sys(0x0109, {}), calls.sys(0x0110, {}));
}

TEST_F(GraphicsCalls, WrongOrMissingHandlesDrawNothing) {
    _intarr* px = intarr_create(4 * 4);
    int image = calls.keep(image_create(px, 4, 4));
    object_free(as_object(px));
    int off = calls.sys(0x0108, {image});
    int text = calls.str("x");
    const int clipWidth = canvas->getClipWidth();
    // The four handles are null, a string, an image, and a real graphic that belongs to an image
    // instead of the screen. Even the last must not reach the canvas.
    for (int g : {0, text, image, off}) {
        calls.sys(0x0103, {g, static_cast<int>(0xFFFF0000u)});
        // The canvas itself gets an opaque colour, so a drawing that slipped through would leave
        // visible pixels.
        canvas->setColor(static_cast<int>(0xFF00FF00u));
        // Each row starts with the call number, followed by its arguments. In one row the screen
        // is valid and the handle under test stands in the image's place.
        const std::vector<std::vector<int>> draws = {
            {0x0121, g, 0, 0, 8, 8},         {0x0120, g, 0, 0, 8, 8},       {0x0116, g, 0, 0, 8, 8},
            {0x0117, g, 0, 0, 8, 8, 2, 2},   {0x0118, g, 0, 0, 8, 8, 2, 2}, {0x0119, g, 0, 0, 8, 0, 0, 8},
            {0x0122, g, 0, 0, 4},            {0x0123, g, 0, 0, 4},          {0x0124, g, 0, 0, 8, 4},
            {0x0125, g, 0, 0, 8, 4},         {0x0115, g, -1, 0, 0, 8, 8},   {0x0112, g, image, 0, 0, 0},
            {0x0112, screen, g, 0, 0, 0},    {0x0113, g, text, 0, 0, 0},    {0x0105, g, 0, 0, 1, 1},
            {0x0114, g, text, 0, 0, -1, -1, 20},
            {0x010A, g, 30},
        };
        for (const auto& d : draws)
            EXPECT_EQ(calls.sys(d[0], std::vector<int>(d.begin() + 1, d.end())), 0) << std::hex << d[0];
        RgbaImage img = shot();
        EXPECT_EQ(count(img, 0), kSize * kSize) << "handle " << g;
        // The rows include a clip of 1 by 1, which leaves no pixels behind; only the unchanged
        // clip width shows that it was refused.
        EXPECT_EQ(canvas->getClipWidth(), clipWidth);
    }
    EXPECT_EQ(calls.sys(0x0111, {0}), 0);
    EXPECT_EQ(calls.sys(0x0111, {image}), 0);
    EXPECT_EQ(calls.sys(0x0106, {0}), 0);
}

}  // namespace
