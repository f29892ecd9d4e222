// test-labels: gl
// The animation-set and image-set families through assembled scripts on the
// headless GL canvas: image sets made from bytes and drawn at their own or
// a given size, their sizes and palette operations, animation sets from
// images and bytes drawn under the offset scale, and wrong kinds of handle.
#include "codec/rukimage.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/animatecache.h"
#include "syscalls/syscall_calls.h"
#include "tests/image/animateset_fixture.h"
#include "tests/syscalls/canvas_calls_fixture.h"
#include "tools/rukwriter.h"

namespace {

using namespace canvas_calls;
using AnimationCalls = CanvasCalls;

constexpr uint32_t kBlue = rgba(0, 0, 255), kWhite = rgba(255, 255, 255);

int bytes_handle(Calls& calls, const fixtures::Bytes& b) { return calls.keep(fixtures::to_bytearr(b)); }

// Bounding box of the pixels of one colour: {left, top, right, bottom}, or
// all -1 when there are none.
std::vector<int> box_of(const RgbaImage& img, uint32_t word) {
    // -1 marks an edge not found yet. Edges are inclusive, so an 8 x 6 block at (10, 20) gives
    // {10, 20, 17, 25}.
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

// Initialising this constant registers the environment before main runs the tests; gtest owns the
// object from then on.
const auto* const kSetOutlivingTheManager = ::testing::AddGlobalTestEnvironment(new SetOutlivingTheManager);

// Each expected box covers one draw alone, so the checks rely on a shot not carrying over pixels
// of the draw before it.
TEST_F(AnimationCalls, ImageSetsFromBytesDrawAtTheirOwnOrAGivenSize) {
    int set = calls.sys(0x0503, {bytes_handle(calls, animateset_test::palette_image())});
    ASSERT_NE(set, 0);
    // keep gets a reference of its own, and the handle it returns replaces the syscall's for the
    // rest of the test.
    set = calls.keep(object_addref(calls.obj(set)));
    EXPECT_EQ(calls.sys(0x0514, {set}), 3);
    EXPECT_EQ(calls.sys(0x0505, {set, 1}), 8);
    EXPECT_EQ(calls.sys(0x0506, {set, 1}), 6);

    calls.sys(0x0504, {set, screen, 1, 10, 20, 20});
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{10, 20, 17, 25})) << "frame 1 at its own 8 x 6";

    calls.sys(0x0512, {set, screen, 1, 10, 20, -1, -1, 0, 20});
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{10, 20, 17, 25})) << "-1 x -1 is the frame's own size";
    calls.sys(0x0512, {set, screen, 1, 4, 4, 16, 12, 0, 20});
    // The frame is stretched to the given 16 x 12: from (4, 4) the last column is 4 + 16 - 1 = 19
    // and the last row 4 + 12 - 1 = 15.
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{4, 4, 19, 15}));

    // Frame 2 has a red left column: turned by transform 2 it is on the right.
    calls.sys(0x0511, {set, screen, 2, 30, 30, 2, 20});
    RgbaImage turned = shot();
    // The turned frame spans columns 30 to 41. Unturned, the red column would stand at 30; here
    // white starts there and red fills column 41 over all 12 rows.
    EXPECT_EQ(box_of(turned, kWhite)[0], 30);
    EXPECT_EQ(box_of(turned, kRed), (std::vector<int>{41, 30, 41, 41}));

    // The set was bound when it was made: a palette operation now changes
    // nothing a draw shows.
    calls.sys(0x0509, {set, 5});
    calls.sys(0x0507, {set});

    // On a set not bound yet the operation waits for the palette's next
    // conversion.
    _bytearr* bytes = fixtures::to_bytearr(animateset_test::palette_image());
    // Made directly instead of through the syscall, so it is not bound and still has its source
    // pictures, whose pending operation the test reads.
    _imageset* unbound = imageset_create3(bytes);
    object_free(&bytes->head);
    ASSERT_NE(unbound, nullptr);
    ASSERT_NE(unbound->sources, nullptr);
    auto* source = reinterpret_cast<_rukimage*>(unbound->sources->data[0]);
    // The cast above checks nothing, so the tag has to confirm the kind before the palette fields
    // are read.
    ASSERT_TRUE(source && source->head.tag == TAG_RUKIMAGE);
    int pending = calls.keep(unbound);
    calls.sys(0x0508, {pending, 7});
    EXPECT_EQ(source->colourOp, RUK_OP_LIGHTER);
    EXPECT_EQ(source->opArgument, 7);
    // A second operation replaces the pending one instead of adding to it: lighter by 7 becomes
    // darker by 5.
    calls.sys(0x0509, {pending, 5});
    EXPECT_EQ(source->colourOp, RUK_OP_DARKER);
    EXPECT_EQ(source->opArgument, 5);
    // Draws the bound set once more: neither its own palette calls nor those on the other set may
    // have changed the blue block.
    calls.sys(0x0504, {set, screen, 1, 10, 20, 20});
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{10, 20, 17, 25}));
}

TEST_F(AnimationCalls, AnimationSetsDrawTheirPiecesUnderTheOffsetScale) {
    int image = calls.sys(0x0503, {bytes_handle(calls, animateset_test::palette_image())});
    _objectarr* images = objectarr_create(1);
    objectarr_set(images, 0, calls.obj(image));
    int list = calls.keep(images);
    fixtures::CtnDesc d;
    // One frame with one piece: frame 1 of image 0 at offset (20, 10). Both steps of the animation
    // below show this frame.
    d.frames = {{{0, 1, 0, 20, 10}}};
    d.animates = {{{0, 0, 0, 3}, {0, 0, 0, 2}}};
    d.imageNames = {"blue.ruk"};
    int set = calls.sys(0x0401, {list, bytes_handle(calls, fixtures::ctn_write(d))});
    ASSERT_NE(set, 0);
    set = calls.keep(object_addref(calls.obj(set)));
    EXPECT_EQ(calls.obj(set)->tag, TAG_RUKANIMATESET);
    // 5 is the sum of the two steps' last numbers, 3 and 2.
    EXPECT_EQ(calls.sys(0x0405, {set, 0}), 5);

    calls.sys(0x0403, {set, screen, 0, 10, 10});
    // Draw position plus piece offset: 10 + 20 = 30 and 10 + 10 = 20, then the frame's own 8 x 6.
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{30, 20, 37, 25}));
    calls.sys(0x0408, {50});
    EXPECT_FLOAT_EQ(animateScale, 0.5f);
    calls.sys(0x0403, {set, screen, 0, 10, 10});
    RgbaImage half = shot();
    // The scale is shared by later draws, so it goes back to 100 percent before the checks on the
    // picture already taken.
    calls.sys(0x0408, {100});
    EXPECT_EQ(box_of(half, kBlue)[0], 20) << "the piece's offset 20 is halved";
    // Half of the offset 10 added to the draw position 10.
    EXPECT_EQ(box_of(half, kBlue)[1], 15);
    calls.sys(0x0404, {set, screen, 0, 1, 10, 10});
    EXPECT_EQ(box_of(shot(), kBlue), (std::vector<int>{30, 20, 37, 25})) << "the scale is back to 1";

    auto* box = calls.as<_intarr>(calls.sys(0x0406, {set, 0}));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->length, 4);
}

// Covers the ways a finished load reaches binding: an image set alone, an animation set with
// several pictures, names the cache already holds, and null arguments. A texture that is still
// null shows that a picture was left unbound.
TEST_F(AnimationCalls, ATakenLoadBindsItsPicturesUnlessTheCacheHoldsThem) {
    // Gives a fresh image set without a texture; keep holds it, so the raw pointer stays usable
    // through the test.
    auto unbound = [&] {
        _bytearr* bytes = fixtures::to_bytearr(animateset_test::palette_image());
        _imageset* set = imageset_create3(bytes);
        animateset_test::release(bytes);
        calls.keep(set);
        return set;
    };
    auto name = [&](const char* text) {
        _wstring* s = string_create4(text);
        calls.keep(s);
        return s;
    };

    _imageset* alone = unbound();
    syscall_file_bind_taken(name("alone.ruk"), &alone->head);
    EXPECT_NE(alone->texture, nullptr) << "an image set under the load's name";
    EXPECT_EQ(text_of(alone->poolName), "ui");

    _imageset* first = unbound();
    _imageset* second = unbound();
    _objectarr* images = objectarr_create(2);
    objectarr_set(images, 0, &first->head);
    objectarr_set(images, 1, &second->head);
    fixtures::CtnDesc d;
    d.frames = {{{0, 1, 0, 0, 0}, {1, 1, 0, 8, 0}}};
    d.animates = {{{0, 0, 0, 1}}};
    // Names go with the images by position, so "second.ruk" stands for the picture in slot 1. The
    // cache is asked by these names.
    d.imageNames = {"first.ruk", "second.ruk"};
    calls.keep(images);
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(d));
    _RukAnimateSet* set = RukAnimateSet_create1(images, bytes);
    animateset_test::release(bytes);
    ASSERT_NE(set, nullptr);
    calls.keep(set);
    // "second.ruk" is cached already: that picture is the cache's business.
    _imageset* cachedPicture = unbound();
    // The cached object is a different one from second, so leaving second unbound below shows that
    // the name decides, not the object.
    animatecache_add_animate_to_cache(name("second.ruk"), &cachedPicture->head);
    syscall_file_bind_taken(name("walker.ctn"), &set->head);
    EXPECT_NE(first->texture, nullptr);
    EXPECT_EQ(second->texture, nullptr);

    _imageset* late = unbound();
    animatecache_add_animate_to_cache(name("late.ruk"), &late->head);
    syscall_file_bind_taken(name("late.ruk"), &late->head);
    EXPECT_EQ(late->texture, nullptr) << "a name the cache holds is left alone";
    // Nothing to compare here: a null name and a null object pass by the calls returning.
    syscall_file_bind_taken(nullptr, &late->head);
    syscall_file_bind_taken(name("none"), nullptr);

    // Takes out the names this test put into the cache, so that later tests in the program do not
    // find them.
    animatecache_release_resource(name("second.ruk"));
    animatecache_release_resource(name("late.ruk"));
}

TEST_F(AnimationCalls, WrongKindsAnswerTheEmptyResultAndDrawNothing) {
    int set = calls.sys(0x0503, {bytes_handle(calls, animateset_test::palette_image())});
    set = calls.keep(object_addref(calls.obj(set)));
    int text = calls.str("not a set");
    EXPECT_EQ(calls.sys(0x0503, {text}), 0);
    EXPECT_EQ(calls.sys(0x0503, {bytes_handle(calls, {1, 2, 3})}), 0) << "bytes of no picture";
    EXPECT_EQ(calls.sys(0x0401, {text, text}), 0);
    EXPECT_EQ(calls.sys(0x0402, {0, text}), 0);
    // No object, a string and a canvas: each stands where a set belongs, so queries must answer 0
    // and draws must leave the canvas alone.
    for (int wrong : {0, text, screen}) {
        EXPECT_EQ(calls.sys(0x0514, {wrong}), 0);
        EXPECT_EQ(calls.sys(0x0505, {wrong, 0}), 0);
        EXPECT_EQ(calls.sys(0x0405, {wrong, 0}), 0);
        EXPECT_EQ(calls.sys(0x0406, {wrong, 0}), 0);
        calls.sys(0x0504, {wrong, screen, 1, 0, 0, 20});
        calls.sys(0x0512, {wrong, screen, 1, 0, 0, -1, -1, 0, 20});
        calls.sys(0x0513, {wrong, screen, 1, 0, 0, -1, -1, 90, 20});
        calls.sys(0x0403, {wrong, screen, 0, 0, 0});
        calls.sys(0x0507, {wrong});
    }
    // Now the set is right and the canvas is wrong; the image set itself serves as one of the
    // wrong kinds.
    for (int wrong : {0, text, set}) {
        calls.sys(0x0504, {set, wrong, 1, 0, 0, 20});
        calls.sys(0x0512, {set, wrong, 1, 0, 0, -1, -1, 0, 20});
        calls.sys(0x0513, {set, wrong, 1, 0, 0, -1, -1, 90, 20});
    }
    calls.sys(0x0504, {set, screen, -1, 0, 0, 20});
    // One shot covers all the draws above, so a single pixel from any of them breaks the count of
    // untouched pixels.
    EXPECT_EQ(count(shot(), 0), kSize * kSize) << "frame -1 and every wrong kind drew nothing";
    EXPECT_EQ(calls.sys(0x04FE, {text, 0, 0, 0}), 0) << "no game effects without a manager";
    EXPECT_EQ(calls.sys(0x0400, {calls.str("missing.ctn"), 0}), 0);
}

}  // namespace
