// Drawing animation sets into a recording canvas: plain and transformed
// paths agree on placement for every transform code, mirrored and scaled;
// easing progress, morphing toward the next frame and fading; hooks handed
// to the hook painter; frame and animate boxes; hook points at a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "tests/image/animateset_fixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

using namespace animateset_test;
using fixtures::CtnDesc;

// Draws small animation sets into a canvas and checks the vertices it records instead of pixels.
// The fixture binds one image and builds the set of draw_desc(); quad() and corners() read the
// vertex buffer back, four vertices to a drawn piece. Tests clear the canvas between draws, since
// vertices add up. The scale is a global that SetUp and TearDown put back to 1, and the fake hook
// functions report through the global g_log, which tests reset themselves.
constexpr int kNoColour = static_cast<int>(0xFEFFFFFFu);  // a multiplier that forces the transformed path

// Version 2 (wide positions). Frames:
//  0: image frame 0 (40 x 30) at (10, 20)
//  1: image frame 1 (8 x 6) at (0, 0), image frame 2 (12 x 12) at (20, 0)
//  2: image frame 1 at (16, 8)
//  3: a hook placeholder for hook 11 at (5, -6), then image frame 1 at (0, 0)
//  4: a piece of the empty slot 1
// Animates: 0 [frame 0 at (8, 0), 2 ticks]; 1 [frame 1, 4 ticks; frame 2 at
// (40, 0), 2 ticks], entry 0 eased; 2 [frame 0, 2 ticks], eased last entry;
// 3 [frame 3 at (2, 3), 1 tick].
CtnDesc draw_desc() {
    CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 10, 20}},
                {{0, 1, 0, 0, 0}, {0, 2, 0, 20, 0}},
                {{0, 1, 0, 16, 8}},
                {{3, 255, 1, 5, -6}, {0, 1, 0, 0, 0}},
                {{1, 0, 0, 0, 0}}};
    s.animates = {{{0, 8, 0, 2}}, {{1, 0, 0, 4}, {2, 40, 0, 2}}, {{0, 0, 0, 2}}, {{3, 2, 3, 1}}};
    s.imageNames = {"pieces", "missing"};
    // Both records repeat the delays the entries already have, 4 and 2, so easing is added without
    // changing the length of an animate.
    s.chunks = {{"AFTF", fixtures::chunk_aftf({{1, 0, 1, 100, 4, 0, 100, 100, 0xFFFFFFFFu},
                                               {2, 0, 1, 100, 2, 0, 100, 100, 0xFFFFFFFFu}})}};
    return s;
}

class AnimateSetDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // Set here as well as in TearDown, so a value left by some other test cannot shift the
        // placements.
        animateScale = 1.0f;
        canvas = new CGLGraphics(256);
        image = bound_imageset();
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->texture, nullptr);
        set = make_set(draw_desc(), image, 2);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        animateScale = 1.0f;
        release(set);
        release(image);
        object_free(canvas->asObject());
        // The texture manager goes last, after the set, the image and the canvas have been let go.
        CGLTextureManager::destroy();
    }
    _graphic* g() { return canvas->asGraphic(); }
    Box quad(int q) {
        // The box starts inside out, so the first vertex sets all four sides.
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        const _VERTEX* v = canvas->getVertexBuffer()->head();
        for (int i = q * 4; i < q * 4 + 4; ++i) {
            b.left = std::min(b.left, v[i].x);
            b.right = std::max(b.right, v[i].x);
            // Recorded y runs upward and the tests think in y running downward, hence the minus
            // sign.
            b.top = std::min(b.top, -v[i].y);
            b.bottom = std::max(b.bottom, -v[i].y);
        }
        return b;
    }
    // (x, y, u, v) of the recorded vertices from `from`, rounded and sorted.
    std::vector<std::array<long, 4>> corners(int from) {
        std::vector<std::array<long, 4>> out;
        const _VERTEX* v = canvas->getVertexBuffer()->head();
        for (int i = from; i < canvas->getVertexCount(); ++i)
            out.push_back({std::lround(v[i].x * 100), std::lround(v[i].y * 100), std::lround(v[i].u * 10000),
                           std::lround(v[i].v * 10000)});
        // Sorting makes the comparison independent of the order in which a path emits its corners.
        // Since u and v travel with each position, a wrongly flipped or turned texture still
        // shows.
        std::sort(out.begin(), out.end());
        return out;
    }

    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* set = nullptr;
};

void expect_box(const Box& b, float l, float t, float r, float bt, const char* what) {
    EXPECT_FLOAT_EQ(b.left, l) << what;
    EXPECT_FLOAT_EQ(b.top, t) << what;
    EXPECT_FLOAT_EQ(b.right, r) << what;
    EXPECT_FLOAT_EQ(b.bottom, bt) << what;
}

TEST_F(AnimateSetDraw, PlainAndTransformedPathsPlaceAndScaleAlike) {
    // The scale acts on the piece's offset and size but not on the origin. At 0.5 the piece at
    // (10, 20) of 40 x 30 lands at 100 + 5 and 100 + 10 and measures 20 x 15, which gives 105,
    // 110, 125, 125.
    struct Case {
        float scale;
        int colour;
        float l, t, r, b;
    } cases[] = {
        {1.0f, -1, 110, 120, 150, 150},
        {1.0f, kNoColour, 110, 120, 150, 150},
        {0.5f, -1, 105, 110, 125, 125},
        {0.5f, kNoColour, 105, 110, 125, 125},
    };
    for (const Case& c : cases) {
        canvas->clear();
        animateScale = c.scale;
        RukAnimateSet_drawFrame(set, g(), 0, 100, 100, 0, 100, 100, c.colour);
        ASSERT_EQ(canvas->getVertexCount(), 4);
        expect_box(quad(0), c.l, c.t, c.r, c.b, c.colour == -1 ? "plain" : "transformed");
    }
}

TEST_F(AnimateSetDraw, MirroredEntryAnchorsThePieceAtItsRightEdge) {
    set->mirror = 1;
    // Entry offset +8 puts the origin at 92; the 40-wide piece at px 10 spans 42 to 82.
    RukAnimateSet_drawAnimateFrame(set, g(), 0, 0, 100, 50);
    ASSERT_EQ(canvas->getVertexCount(), 4);
    expect_box(quad(0), 42, 70, 82, 100, "plain");
    canvas->clear();
    // drawFrame knows no entry offset, so the origin 100 - 8 = 92 is passed directly. From there
    // 92 - 10 = 82 is the right edge and 82 - 40 = 42 the left.
    RukAnimateSet_drawFrame(set, g(), 0, 92, 50, 0, 100, 100, kNoColour);
    expect_box(quad(0), 42, 70, 82, 100, "transformed");
}

TEST_F(AnimateSetDraw, TransformCodesAgreeOnBothPaths) {
    struct Case {
        float scale;
        int mirror;
    } cases[] = {{1.0f, 0}, {1.0f, 1}, {0.5f, 0}, {0.5f, 1}};
    for (const Case& c : cases) {
        animateScale = c.scale;
        // All eight codes run under both mirror states and both scales. The sets here have no
        // animates, as drawFrame needs just the frame.
        for (int code = 0; code < 8; ++code) {
            CtnDesc s;
            s.version = 2;
            s.frames = {{{0, 0, code, 5, 7}}};
            _RukAnimateSet* one = make_set(s, image);
            one->mirror = static_cast<uint8_t>(c.mirror);
            canvas->clear();
            RukAnimateSet_drawFrame(one, g(), 0, 60, 40, 0, 100, 100, -1);
            const auto plain = corners(0);
            canvas->clear();
            RukAnimateSet_drawFrame(one, g(), 0, 60, 40, 0, 100, 100, kNoColour);
            const auto transformed = corners(0);
            // Without this check two paths that both drew nothing would count as equal.
            ASSERT_EQ(plain.size(), 4u);
            EXPECT_EQ(plain, transformed) << "code " << code << " mirror " << c.mirror << " scale " << c.scale;
            release(one);
        }
    }
}

TEST(AnimateSetEase, ProgressOfEasedEntries) {
    // The steps per tick change evenly, and the last is ease / 100 times the first. For 300 over 4
    // ticks they are 1/8, 5/24, 7/24 and 3/8: they add up to 1, and 3/8 is three times 1/8. With
    // -100 the first and last step cancel out, the sum is 0 and cannot be scaled to 1, so even
    // steps are used.
    struct Case {
        int ease, delay;
        std::vector<float> progress;
    } cases[] = {
        {100, 4, {0.0f, 0.25f, 0.5f, 0.75f}},
        {300, 4, {0.0f, 0.125f, 1.0f / 3, 0.625f}},        // speeding up
        {50, 4, {0.0f, 1.0f / 3, 0.6111111f, 0.8333333f}},  // slowing down
        {100, 1, {0.0f}},                                   // one tick
        {-100, 4, {0.0f, 0.25f, 0.5f, 0.75f}},              // no arrival: even steps
    };
    for (const Case& c : cases)
        for (size_t t = 0; t < c.progress.size(); ++t)
            EXPECT_NEAR(RukAnimateSet_easeProgress(static_cast<int>(t), c.delay, c.ease), c.progress[t], 1e-5)
                << "ease " << c.ease << " tick " << t;
    // Values at and next to -100 bring that sum to zero or close to it, where a division could
    // produce infinity or NaN.
    for (int ease : {-300, -100, -99, 0, 1000})
        EXPECT_TRUE(std::isfinite(RukAnimateSet_easeProgress(2, 4, ease))) << ease;
}

TEST_F(AnimateSetDraw, EasedEntryMovesTowardTheNextAndFadesUnmatchedPieces) {
    // The blue piece shows the same image frame in both entries, so it is matched and moves. At
    // tick 1 progress is 0.25: the entry offset adds 10, the piece adds 4 across and 2 down. The
    // white piece has no partner in the next frame and fades, 255 * 0.75 = 191.
    struct Case {
        int tick;
        float blueLeft, blueTop;
        int whiteAlpha;
    } cases[] = {
        // Offset 40 p, the blue piece from (0, 0) toward (16, 8).
        {0, 100, 50, 255},
        {1, 100 + 10 + 4, 50 + 2, 191},
        {2, 100 + 20 + 8, 50 + 4, 127},
        {3, 100 + 30 + 12, 50 + 6, 63},
    };
    for (const Case& c : cases) {
        canvas->clear();
        RukAnimateSet_drawAnimateFrame(set, g(), 1, c.tick, 100, 50);
        // Vertices 0 to 3 are the blue piece and 4 to 7 the white one, the order of the pieces in
        // the frame.
        ASSERT_EQ(canvas->getVertexCount(), 8) << c.tick;
        EXPECT_FLOAT_EQ(quad(0).left, c.blueLeft) << c.tick;
        EXPECT_FLOAT_EQ(quad(0).top, c.blueTop) << c.tick;
        EXPECT_EQ(recorded_alpha(canvas, 0), 255) << c.tick;
        EXPECT_EQ(recorded_alpha(canvas, 4), c.whiteAlpha) << c.tick;
    }
}

TEST_F(AnimateSetDraw, EasedLastEntryFadesEveryPiece) {
    // With no entry after it there is nothing to match, so the piece fades out; it does not turn
    // toward the first entry. Tick 1 of 2 is progress 0.5, and 255 * 0.5 is cut to 127.
    RukAnimateSet_drawAnimateFrame(set, g(), 2, 1, 0, 0);
    ASSERT_EQ(canvas->getVertexCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(recorded_alpha(canvas, i), 127);
    canvas->clear();
    RukAnimateSet_drawAnimateFrame(set, g(), 2, 0, 0, 0);
    EXPECT_EQ(recorded_alpha(canvas, 0), 255);
}

TEST_F(AnimateSetDraw, OneTickAndNonArrivingEasesDrawAtTheirStart) {
    for (int ease : {100, -100}) {
        CtnDesc s = draw_desc();
        // This replaces the chunk of draw_desc(), so entry 0 of animate 1 now lasts one tick and
        // the entry of animate 0 three.
        s.chunks = {{"AFTF", fixtures::chunk_aftf({{1, 0, 1, ease, 1, 0, 100, 100, 0xFFFFFFFFu},
                                                   {0, 0, 1, ease, 3, 0, 100, 100, 0xFFFFFFFFu}})}};
        _RukAnimateSet* one = make_set(s, image);
        canvas->clear();
        // One tick: progress 0, the entry as it stands.
        RukAnimateSet_drawAnimateFrame(one, g(), 1, 0, 100, 50);
        ASSERT_EQ(canvas->getVertexCount(), 8) << ease;
        EXPECT_FLOAT_EQ(quad(0).left, 100) << ease;
        EXPECT_EQ(recorded_alpha(canvas, 4), 255) << ease;
        canvas->clear();
        // The last entry over 3 ticks, tick 1: progress one third both ways.
        RukAnimateSet_drawAnimateFrame(one, g(), 0, 1, 100, 50);
        ASSERT_EQ(canvas->getVertexCount(), 4) << ease;
        // 255 * (1 - 1/3) = 170, the same for both ease values, because -100 falls back to even
        // steps.
        EXPECT_EQ(recorded_alpha(canvas, 0), 170) << ease;
        release(one);
    }
}

TEST_F(AnimateSetDraw, TicksOutsideTheAnimateDrawNothing) {
    // Animate 0 lasts 2 ticks and animate 1 lasts 4 + 2 = 6, so ticks 2 and 6 are the first ones
    // past the end. Animates are not wrapped around here; a caller that loops has to reduce the
    // tick itself.
    struct Case {
        int animate, tick;
    } cases[] = {{0, 2}, {0, -1}, {1, 6}, {1, 1000}, {9, 0}, {-1, 0}};
    for (const Case& c : cases) {
        RukAnimateSet_drawAnimateFrame(set, g(), c.animate, c.tick, 0, 0);
        EXPECT_EQ(canvas->getVertexCount(), 0) << c.animate << " " << c.tick;
        int x = 0, y = 0, a = 0;
        // The hook lookup follows the same limits as drawing and reports 0.
        EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, c.animate, c.tick, nullptr, &x, &y, &a), 0);
    }
    RukAnimateSet_drawFrame(set, g(), 4, 0, 0, 0, 100, 100, -1);  // empty slot
    RukAnimateSet_drawFrame(set, g(), 5, 0, 0, 0, 100, 100, -1);  // no such frame
    EXPECT_EQ(canvas->getVertexCount(), 0);
}

TEST_F(AnimateSetDraw, ColourOperations) {
    // Channels are multiplied as a * b / 255 and cut, not rounded: 255 * 128 / 255 = 128 for the
    // alpha, and 127 * 2 / 255 gives 0.
    EXPECT_EQ(static_cast<uint32_t>(mulColor(static_cast<int>(0xFF808080u), 0x80FFFFFF)), 0x80808080u);
    EXPECT_EQ(mulComp(255, 255), 255);
    EXPECT_EQ(mulComp(127, 2), 0);
    // Alpha goes halfway from 255 to 0, and 127.5 is cut to 0x7F.
    EXPECT_EQ(static_cast<uint32_t>(getInternColor(-1, 0x00FFFFFF, 0.5f)), 0x7FFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(getInternColor(0xFF000000u, 0xFF0000FF, 0.25f)), 0xFF00003Fu);
    // An overshooting progress keeps every channel a channel.
    EXPECT_EQ(static_cast<uint32_t>(getInternColor(0x00000010, 0x000000F0, 2.0f)), 0x000000FFu);
    EXPECT_EQ(getInternValue(10, 20, 0.55f), 15);
    EXPECT_EQ(getInternValue(10, -20, 0.5f), -5);
}

// ---------------------------------------------------------------- hooks

struct PainterLog {
    // The defaults are values that no expected call reports, so a painter that was never called
    // stands out.
    int frame = -1, hook = -1;
    float x = 0, y = 0;
    int mirror = -1;
    int calls = 0;
};
// The painter is installed as a plain function pointer and cannot capture, so it records into this
// global.
PainterLog g_log;

void fake_paint(_object*, _graphic*, int frame, int hook, float x, float y, uint8_t mirror) {
    // The fields are overwritten by each call while the count carries on from the old value, so a
    // second, unexpected call shows.
    g_log = {frame, hook, x, y, mirror, g_log.calls + 1};
}
void fake_box(_object*, int, int hook, _intarr* box) {
    // For other hooks the box is left as it was handed in.
    if (hook == 11) {
        box->data[0] = -2;
        box->data[1] = -2;
        box->data[2] = 10;
        box->data[3] = 10;
    }
}
int fake_point(_object*, int, int hook, _wstring*, int* x, int* y, int* angle) {
    if (hook != 11)
        return 0;
    *x = 1;
    *y = 2;
    *angle = 30;
    return 1;
}

TEST_F(AnimateSetDraw, HookPlaceholdersGoToThePainterOrNowhere) {
    _intarr* box = intarr_create(4);
    // Without hook services the placeholder adds nothing, and the box is just the 8 x 6 blue
    // piece.
    RukAnimateSet_getFrameSize(set, 3, box);
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{0, 0, 8, 6}));
    RukAnimateSet_drawFrame(set, g(), 3, 0, 0, 0, 100, 100, -1);
    EXPECT_EQ(canvas->getVertexCount(), 4);  // only the blue piece

    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.paintHook = fake_paint;
        s.hookBox = fake_box;
        s.findParticleHookPoint = fake_point;
    });
    _integer* painter = integer_create(0);
    // Installed operations alone do nothing without a painter on the set.
    g_log = {};
    RukAnimateSet_drawFrame(set, g(), 3, 0, 0, 0, 100, 100, -1);
    EXPECT_EQ(g_log.calls, 0);
    RukAnimateSet_setHookPainter(set, &painter->head);
    // The entry offset (2, 3) and the placeholder (5, -6) add up. Mirroring turns the x part
    // around the origin, 100 - 7 = 93 instead of 107, and leaves y at 47.
    for (int mirror : {0, 1}) {
        set->mirror = static_cast<uint8_t>(mirror);
        g_log = {};
        RukAnimateSet_drawAnimateFrame(set, g(), 3, 0, 100, 50);
        EXPECT_EQ(g_log.calls, 1);
        EXPECT_EQ(g_log.frame, 3);
        EXPECT_EQ(g_log.hook, 11);
        EXPECT_FLOAT_EQ(g_log.x, mirror ? 100 - 2 - 5 : 100 + 2 + 5);
        EXPECT_FLOAT_EQ(g_log.y, 50 + 3 - 6);
        EXPECT_EQ(g_log.mirror, mirror);
    }
    set->mirror = 0;
    RukAnimateSet_getFrameSize(set, 3, box);
    // The hook box starts at (5 - 2, -6 - 2) = (3, -8) and ends at (13, 2). Joined with the blue
    // piece's (0, 0) to (8, 6) it gives left 0, top -8, width 13, height 14.
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{0, -8, 13, 14}));
    int x = 0, y = 0, a = 0;
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 3, 0, nullptr, &x, &y, &a), 1);
    // The painter's point (1, 2) gets the entry offset (2, 3) added, but not the placeholder's own
    // (5, -6).
    EXPECT_EQ(x, 1 + 2);
    EXPECT_EQ(y, 2 + 3);
    EXPECT_EQ(a, 30);
    // Frame 0 has no placeholder, so the painter has nothing to answer for.
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 0, 0, nullptr, &x, &y, &a), 0);
    // The painter comes off the set before the test drops its own reference to it.
    RukAnimateSet_setHookPainter(set, nullptr);
    release(painter);
    release(box);
}

// Drawing one animate frame at several places records what drawing it at
// each place in turn records, vertex for vertex: plain, multi-piece, eased
// and hook frames, mirrored or not, at a scale or not.
TEST_F(AnimateSetDraw, FrameAtSeveralPlacesRecordsTheSameAsOneByOne) {
    // The last two cases draw nothing, tick 2 being past animate 0 and animate 4 not existing;
    // they must not disturb the batch.
    struct Case {
        int animate, tick;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 2}, {1, 5}, {2, 0}, {2, 1}, {3, 0}, {0, 2}, {4, 0}};
    // Three x, y pairs in one flat array; the count passed along is the number of places, not of
    // floats.
    const float places[] = {100, 50, -20.5f, 7, 0, 0};
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.paintHook = fake_paint;
        s.hookBox = fake_box;
        s.findParticleHookPoint = fake_point;
    });
    _integer* painter = integer_create(0);
    RukAnimateSet_setHookPainter(set, &painter->head);
    // Both modes go through the cases in the same order with the places innermost, so the vertex
    // streams can be compared element by element without sorting.
    auto record = [&](bool batched) {
        canvas->clear();
        g_log = {};
        std::vector<float> out;
        for (const Case& c : cases) {
            if (batched) {
                RukAnimateSet_drawAnimateFrameAt(set, g(), c.animate, c.tick, places, 3);
            } else {
                for (int i = 0; i < 3; ++i)
                    RukAnimateSet_drawAnimateFrame(set, g(), c.animate, c.tick, places[2 * i], places[2 * i + 1]);
            }
        }
        const _VERTEX* v = canvas->getVertexBuffer()->head();
        for (int i = 0; i < canvas->getVertexCount(); ++i)
            out.insert(out.end(), {v[i].x, v[i].y, v[i].z, v[i].u, v[i].v, v[i].color.r, v[i].color.g,
                                   v[i].color.b, v[i].color.a});
        // The fake painter leaves no vertices, so its calls are added as one more number: animate
        // 3 at three places makes 3.
        out.push_back(static_cast<float>(g_log.calls));
        return out;
    };
    for (float scale : {1.0f, 0.5f})
        for (int mirror : {0, 1}) {
            animateScale = scale;
            set->mirror = static_cast<uint8_t>(mirror);
            std::vector<float> one = record(false);
            // The call count is present in any case, so more than one element means that vertices
            // were really recorded.
            EXPECT_GT(one.size(), 1u);
            EXPECT_EQ(record(true), one) << "scale " << scale << " mirror " << mirror;
        }
    canvas->clear();
    // A count of 0 and a null list of places are both accepted and draw nothing.
    RukAnimateSet_drawAnimateFrameAt(set, g(), 0, 0, places, 0);
    RukAnimateSet_drawAnimateFrameAt(set, g(), 0, 0, nullptr, 3);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    RukAnimateSet_setHookPainter(set, nullptr);
    release(painter);
}

TEST(AnimateSetHooks, NamedHookPointsFollowTheFrameTransform) {
    CtnDesc s;
    s.version = 1;
    s.frames = {{}, {}};
    s.animates = {{{0, 8, 0, 2}, {1, 0, 4, 2}}, {{1, 0, 0, 3}}};
    // "hand" has a position in frame 0 and none in frame 1. The frame transform turns entry 0 by
    // 90 degrees without easing.
    s.chunks = {{"HOOK", fixtures::chunk_hook({{"hand", {{1, 3, 4, 10}, {0}}}})},
                {"AFTF", fixtures::chunk_aftf({{0, 0, 0, 100, 2, 90, 100, 100, 0xFFFFFFFFu}})}};
    _RukAnimateSet* set = make_set(s, nullptr, 0);
    ASSERT_NE(set, nullptr);
    _wstring* hand = string_create4("hand");
    _wstring* foot = string_create4("foot");
    int x = 0, y = 0, a = 0;
    // (3, 4) turned by 90: (4, -3); then the entry offset (8, 0).
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 0, 1, hand, &x, &y, &a), 1);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -3);
    // The turn is added to the point's own angle, 10 + 90 = 100.
    EXPECT_EQ(a, 100);
    // Frame 1 has no position; an unknown name with no painter finds nothing.
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 0, 2, hand, &x, &y, &a), 0);
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 0, 0, foot, &x, &y, &a), 0);
    // The scale reaches the entry offset but not the hook point: 8 becomes 4, the turned x stays
    // 4, and the sum is 8, not 6.
    animateScale = 0.5f;
    EXPECT_EQ(RukAnimateSet_findParticleHookPoint(set, 0, 0, hand, &x, &y, &a), 1);
    EXPECT_EQ(x, 4 + 4);
    animateScale = 1.0f;
    release(hand);
    release(foot);
    release(set);

    // Scale is in percent and the shift is added after it: 10 * 50% + 1 = 6 and 10 * 200% + 1 =
    // 21. Angles are brought back into one turn, so 350 + 90 becomes 80 and 0 - 90 becomes 270.
    struct Case {
        int x, y, angle, rotation, sx, sy, dx, dy;
        int ex, ey, ea;
    } cases[] = {
        {3, 4, 10, 0, 100, 100, 5, 6, 8, 10, 10},
        {10, 0, 350, 90, 100, 100, 0, 0, 0, -10, 80},
        {10, 10, 0, 0, 50, 200, 1, 1, 6, 21, 0},
        {10, 0, 0, -90, 100, 100, 0, 0, 0, 10, 270},
    };
    for (const Case& c : cases) {
        int px = c.x, py = c.y, pa = c.angle;
        RukAnimateSet_transformHookPoint(&px, &py, &pa, c.rotation, c.sx, c.sy, c.dx, c.dy);
        EXPECT_EQ(px, c.ex);
        EXPECT_EQ(py, c.ey);
        EXPECT_EQ(pa, c.ea);
    }
}

// ---------------------------------------------------------------- sizes

TEST_F(AnimateSetDraw, FrameAndAnimateBoxes) {
    _intarr* box = intarr_create(4);
    auto got = [&] { return std::vector<int>(box->data, box->data + 4); };
    RukAnimateSet_getFrameSize(set, 1, box);
    // The blue piece ends at 8 and the white one at 20 + 12 = 32, with a height of 12.
    EXPECT_EQ(got(), (std::vector<int>{0, 0, 32, 12}));
    RukAnimateSet_getFrameSize(set, 4, box);  // the empty slot adds nothing
    EXPECT_EQ(got(), (std::vector<int>{0, 0, 0, 0}));
    RukAnimateSet_getAnimateSize(set, 1, box);
    // Entry 1 puts its piece at 40 + 16 = 56 across and 8 down, so it ends at (64, 14) and
    // stretches the 32 x 12 of entry 0.
    EXPECT_EQ(got(), (std::vector<int>{0, 0, 64, 14}));
    // A stale value in the output must be overwritten, not merged into the box.
    box->data[0] = 99;
    RukAnimateSet_getAnimateBox(set, box, 1);
    EXPECT_EQ(got(), (std::vector<int>{0, 0, 64, 14}));
    // The box is kept on the set once it has been asked for, in a slot per animate.
    ASSERT_NE(set->animateBoxes->data[1], nullptr);
    RukAnimateSet_getAnimateBox(set, box, 0);
    // An untransformed box does not reach back to the origin: the left side is 8 + 10 = 18.
    EXPECT_EQ(got(), (std::vector<int>{18, 20, 40, 30}));
    release(box);
}

TEST_F(AnimateSetDraw, TransformedFrameBoxKeepsTheOrigin) {
    CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 10, 20}}, {{0, 0, 2, 10, 20}}};
    // Frame 0 is turned by 90 at full size, frame 1 keeps its angle and is halved in width.
    s.chunks = {{"PTFM", fixtures::chunk_ptfm({}, {{0, 0, 90, 100, 100, 0xFFFFFFFFu},
                                                   {1, 0, 0, 50, 100, 0xFFFFFFFFu}})}};
    _RukAnimateSet* one = make_set(s, image);
    _intarr* box = intarr_create(4);
    // The 40 x 30 piece turned by 90 about its corner: corners (10, 20),
    // (10, -20), (40, -20), (40, 20); the box also keeps the origin.
    RukAnimateSet_getFrameSize(one, 0, box);
    // With the origin included x runs from 0 to 40 and y from -20 to 20, which makes 40 x 40.
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{0, -20, 40, 40}));
    // Mirrored (code 2) at half width: the flip reaches back from px + W, so
    // x runs from 30 to 50.
    RukAnimateSet_getFrameSize(one, 1, box);
    // The piece covers x 30 to 50 and y 20 to 50; the origin pulls the left and top sides to 0.
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{0, 0, 50, 50}));
    release(box);
    release(one);
}

}  // namespace
