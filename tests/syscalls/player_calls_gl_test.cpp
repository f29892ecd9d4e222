// test-labels: gl
// The animation-player calls through assembled scripts on the headless GL
// canvas: players made over a set, drawn where their pieces lie and
// mirrored, switched, boxed, copied and shown as separate animations; the
// canvas depth; effects attached only when they are effects; and handles of
// the wrong kind to every call.
#include "image/RukAnimateSet.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spriteservices.h"
#include "tests/image/animateset_fixture.h"
#include "tests/syscalls/canvas_calls_fixture.h"
#include "tests/kavro/sprite/gamesprite_fixture.h"

namespace {

using namespace canvas_calls;

// The environment is registered during static initialization, before the tests run. GoogleTest
// owns it from then on, so nothing here may delete it.
const auto* const kSetOutlivingTheManager = ::testing::AddGlobalTestEnvironment(new SetOutlivingTheManager);

constexpr uint32_t kBlue = rgba(0, 0, 255);

// Left, top, right and bottom of the pixels of one colour; -1s for none.
std::vector<int> box_of(const RgbaImage& img, uint32_t word) {
    // The bounds are inclusive: a piece 8 pixels wide starting at 30 gives 30 and 37, a difference
    // of 7. Left and top need the test for -1 because a plain minimum would never leave it; right
    // and bottom can simply take the maximum.
    std::vector<int> b = {-1, -1, -1, -1};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y) == word) {
                if (b[0] < 0 || x < b[0])
                    b[0] = x;
                if (b[1] < 0 || y < b[1])
                    b[1] = y;
                b[2] = std::max(b[2], x);
                b[3] = std::max(b[3], y);
            }
    return b;
}

class PlayerCalls : public CanvasCalls {
protected:
    void SetUp() override {
        CanvasCalls::SetUp();
        // The set is built from script calls alone: the image bytes become an image, the image
        // goes into an array, and the array together with the packed description becomes the set.
        const int image = calls.sys(0x0503, {calls.keep(fixtures::to_bytearr(animateset_test::palette_image()))});
        _objectarr* images = objectarr_create(1);
        objectarr_set(images, 0, calls.obj(image));
        list = calls.keep(images);
        // Animate 0: the blue 8 x 6 frame with its corner at (20, 10), for
        // 3 + 2 ticks; animate 1 the same for 2 ticks.
        fixtures::CtnDesc d;
        d.frames = {{{0, 1, 0, 20, 10}}};
        d.animates = {{{0, 0, 0, 3}, {0, 0, 0, 2}}, {{0, 0, 0, 2}}};
        d.imageNames = {"blue.ruk"};
        set = calls.sys(0x0401, {list, calls.keep(fixtures::to_bytearr(fixtures::ctn_write(d)))});
        ASSERT_NE(set, 0);
        // keep takes over a reference, so one is added first. The kept handle then replaces the
        // one the call returned, here and for glow below.
        set = calls.keep(object_addref(calls.obj(set)));
        glow = calls.sys(0x0306, {calls.str("glow"), set});
        ASSERT_NE(glow, 0);
        glow = calls.keep(object_addref(calls.obj(glow)));
    }
    _animateplayer* p() { return calls.as<_animateplayer>(glow); }

    int list = 0, set = 0, glow = 0;
};

TEST_F(PlayerCalls, PlayersDrawWhereTheirPiecesLieAndMirror) {
    EXPECT_EQ(calls.obj(glow)->tag, TAG_ANIMATEPLAYER);
    EXPECT_EQ(text_of(p()->name), "glow");
    calls.sys(0x030A, {glow, screen, 10, 10});
    EXPECT_EQ(count(shot(), kBlue), 0) << "a player not shown draws nothing";
    calls.sys(0x0303, {glow, 1});
    calls.sys(0x030A, {glow, screen, 10, 10});
    // The point (10, 10) plus the piece's corner (20, 10) gives (30, 20); 8 x 6 pixels from there
    // end at (37, 25).
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{30, 20, 37, 25}));

    calls.sys(0x0300, {glow, 2});
    EXPECT_EQ(calls.sys(0x0301, {glow}), 0) << "only 1 mirrors";
    calls.sys(0x0300, {glow, 1});
    EXPECT_EQ(calls.sys(0x0301, {glow}), 1);
    calls.sys(0x030A, {glow, screen, 40, 10});
    std::vector<int> mirrored = box_of(shot(), kBlue);
    EXPECT_LT(mirrored[2], 40) << "the piece lies left of the point";
    EXPECT_EQ(mirrored[2] - mirrored[0], 7);
    // Mirroring is switched off again before the boxes are asked for.
    calls.sys(0x0300, {glow, 0});

    auto* box = calls.as<_intarr>(calls.sys(0x0309, {glow, 0}));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->data[2], 8);
    EXPECT_EQ(box->data[3], 6);
    box = calls.as<_intarr>(calls.sys(0x0309, {glow, 99}));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->data[2], 8) << "out of range: the current animate";

    // 0x100 has a low byte of 0, so this hides the player although the value is not zero.
    calls.sys(0x0303, {glow, 0x100});
    EXPECT_EQ(calls.sys(0x0304, {glow}), 0) << "the low byte";
    calls.sys(0x0303, {glow, 1});
    EXPECT_EQ(calls.sys(0x0304, {glow}), 1);
    calls.sys(0x0308, {glow, 20});
    EXPECT_EQ(p()->anchor, 20);

    const int copy = calls.sys(0x0302, {glow});
    ASSERT_NE(copy, 0);
    EXPECT_NE(calls.obj(copy), calls.obj(glow));
    EXPECT_EQ(text_of(calls.as<_animateplayer>(copy)->name), "glow");
}

TEST_F(PlayerCalls, SeparateAnimationsAndSwitching) {
    EXPECT_EQ(calls.sys(0x0305, {glow}), 0);
    // The last argument is the check flag, and 2 does not count as set. The call also shows the
    // player, which nothing in this test had done before.
    EXPECT_EQ(calls.sys(0x030B, {glow, 5, 6, 1, 0, 2}), p()->key);
    EXPECT_EQ(p()->lastCheck, 0) << "only 1 checks the last frame";
    EXPECT_EQ(p()->shown, 1);
    calls.sys(0x030B, {glow, 5, 6, 1, 0, 1});
    EXPECT_EQ(p()->lastCheck, 1);

    EXPECT_EQ(calls.sys(0x030C, {glow, 0, 0, 1, 1, 4, 0, calls.str("cb")}), p()->key);
    EXPECT_EQ(calls.sys(0x0305, {glow}), 1);
    EXPECT_EQ(p()->callbackId, 4);
    EXPECT_EQ(p()->ownerProgram, nullptr) << "a bare VM runs no program";
    EXPECT_EQ(p()->callbackData, nullptr);
    // The seventh argument is a string here, a live object of the wrong kind, which must be
    // dropped just like the 0 before it.
    calls.sys(0x030C, {glow, 0, 0, 0, 1, 4, calls.str("no sprite"), 0});
    EXPECT_EQ(p()->callbackData, nullptr) << "only a sprite is called back";
    calls.sys(0x0307, {glow});
}

TEST_F(PlayerCalls, TheDepthBelongsToTheScreenCanvas) {
    calls.sys(0x0388, {screen, 7});
    EXPECT_EQ(calls.sys(0x0389, {screen}), 7);
    calls.sys(0x0388, {screen, -3});
    EXPECT_EQ(calls.sys(0x0389, {screen}), -3);
    // Back to 0, so that the last read below would give away any 9 that reached the screen through
    // a wrong handle.
    calls.sys(0x0388, {screen, 0});
    for (int wrong : {0, glow, calls.str("canvas")}) {
        calls.sys(0x0388, {wrong, 9});
        EXPECT_EQ(calls.sys(0x0389, {wrong}), 0);
    }
    EXPECT_EQ(calls.sys(0x0389, {screen}), 0);
}

TEST_F(PlayerCalls, WrongKindsAreRefusedByEveryCall) {
    const int text = calls.str("wrong");
    const int copy = calls.sys(0x0302, {glow});
    calls.sys(0x038C, {glow, calls.str("hand"), copy});
    calls.sys(0x038C, {glow, text, text});
    // The list may not exist at all or may be empty; both mean that neither the copied player nor
    // the string was attached.
    EXPECT_TRUE(!p()->attachedEffects || vector_size(p()->attachedEffects) == 0) << "a player is no effect";
    std::vector<int> numbers;
    // The numbers come from the dispatcher itself, so a call added to the player library in this
    // range is tested without a change here.
    for (int n = 0x0300; n <= 0x03FF; ++n)
        if (syscall_library_of(n) == SyscallLibrary::Player)
            numbers.push_back(n);
    for (int wrong : {0, text, set}) {
        // The same wrong handle fills all eight arguments, as many as 0x030C takes, so no call
        // gets one usable object among them.
        for (int n : numbers)
            EXPECT_EQ(calls.sys(n, std::vector<int>(8, wrong)), 0) << std::hex << n;
    }
    // Now the player is right and only the canvas is wrong.
    calls.sys(0x030A, {glow, text, 10, 10});
    calls.sys(0x030A, {glow, set, 10, 10});
    EXPECT_EQ(count(shot(), 0), kSize * kSize) << "nothing was drawn";
    EXPECT_EQ(calls.sys(0x0306, {text, text}), 0);
    EXPECT_EQ(calls.sys(0x0306, {calls.str("x"), glow}), 0) << "a player is no set";
}

// The head icon is cut from the body layer: where the set's head extension
// says, or 22 x 22 at the sprite's head offset; the clip and the body's
// mirror flag are as before afterwards.
TEST_F(PlayerCalls, HeadIconsAreCutFromTheBodyLayer) {
    const SpriteServices saved = SPRITE_SERVICES;
    SPRITE_SERVICES.spriteManager = [] { return static_cast<SpriteManager*>(nullptr); };
    GLOBAL->objectFreeFuncPtr = sprite_test::free_game_sprite;
    auto* g = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
    gamesprite_init(g, 1, 5);
    // keep takes over the reference from object_create; the drop at the end gives it back while
    // the null sprite manager is still installed.
    const int sprite = calls.keep(g);
    calls.sys(0x3099, {screen, sprite, 10, 10, 0});
    EXPECT_EQ(count(shot(), kBlue), 0) << "no body layer";

    const int body = calls.sys(0x0306, {calls.str("body"), set});
    calls.sys(0x3015, {sprite, body, 0, 0, 0});
    calls.sys(0x3099, {screen, sprite, 10, 10, 0});
    // The clip covers 10 to 31 both ways. The piece would span 30 to 37 across, so two columns
    // remain, and its rows 20 to 25 fit whole.
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{30, 20, 31, 25})) << "22 x 22 at the point";
    g->headOffsetX = 15;
    g->headOffsetY = 5;
    calls.sys(0x3099, {screen, sprite, 10, 10, 0});
    // The head offset is subtracted: 30 - 15 = 15 and 20 - 5 = 15, which brings the whole piece
    // inside the clip.
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{15, 15, 22, 20}));
    // Unmirrored the piece would lie right of the clip; mirrored, inside it.
    g->headOffsetX = -30;
    // 30 + 30 puts the left edge at 60, well past the clip's last column, 31.
    calls.sys(0x3099, {screen, sprite, 10, 10, 0});
    EXPECT_EQ(count(shot(), kBlue), 0);
    calls.sys(0x3099, {screen, sprite, 10, 10, 1});
    std::vector<int> mirrored = box_of(shot(), kBlue);
    EXPECT_GE(mirrored[0], 10) << "mirrored";
    EXPECT_EQ(mirrored[2] - mirrored[0], 7);
    EXPECT_EQ(p()->mirror, 0);
    calls.sys(0x0303, {glow, 1});
    calls.sys(0x030A, {glow, screen, 10, 10});
    // The box reaches column 37, which the icon's clip would have cut at 31.
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{30, 20, 37, 25})) << "clip and mirror are back";

    fixtures::CtnDesc d;
    d.frames = {{{0, 1, 0, 20, 10}}};
    d.animates = {{{0, 0, 0, 3}}};
    d.imageNames = {"blue.ruk"};
    // The icon's corner is (18, 8) and its size 6 x 4, so the clip runs from 10 to 15 across and
    // 10 to 13 down. The piece starts at 10 + 20 - 18 = 12 and 10 + 10 - 8 = 12. The sprite's
    // offset of -30 plays no part once the set has this chunk.
    d.chunks = {{"HEAD", fixtures::chunk_head(0, 18, 8, 6, 4)}};
    const int headed = calls.sys(0x0401, {list, calls.keep(fixtures::to_bytearr(fixtures::ctn_write(d)))});
    ASSERT_NE(headed, 0);
    calls.sys(0x3015, {sprite, calls.sys(0x0306, {calls.str("body"), headed}), 0, 0, 0});
    calls.sys(0x3099, {screen, sprite, 10, 10, 0});
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{12, 12, 15, 13})) << "the extension's icon";

    for (int wrong : {0, glow, calls.str("x")}) {
        calls.sys(0x3099, {wrong, sprite, 10, 10, 0});
        calls.sys(0x3099, {screen, wrong, 10, 10, 0});
    }
    EXPECT_EQ(count(shot(), kBlue), 0);
    calls.drop(sprite);
    SPRITE_SERVICES = saved;
}

}  // namespace
