// The extension chunks of animation sets, made by our own writer: hit
// areas, head window, actions, hook points per frame, piece transforms with
// pivots, frame transforms with their delays, and chunk bodies whose counts
// promise more than they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "tests/support/refusal.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;
using fixtures::CtnDesc;

// Writes animation sets with extension chunks in memory, loads them and reads the result back
// through the extension objects, the pieces and the delays. Most tests start from base_desc(),
// pass their chunks to with_chunks(), and own the returned set until they give it to release(),
// which accepts null. Besides well-formed chunks they cover records that point outside the set,
// which are skipped, and bodies that end early, which keep what was read whole without costing the
// set or the chunks after them.
void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

// Four frames; frame 3 has three pieces; pieces 1 of frames 0 and 2 show
// image 1 frame 5. Two animates of two entries.
CtnDesc base_desc() {
    CtnDesc s;
    s.version = 1;
    // A piece is image, image frame, transform code, x, y. Pieces are numbered straight through
    // the frames: frame 0 holds 0 and 1, frame 1 holds 2, frame 2 holds 3 and 4, frame 3 holds 5
    // to 7. The tests below use these running numbers.
    s.frames = {{{0, 0, 0, 0, 0}, {1, 5, 0, 1, 1}},
                {{0, 1, 0, 0, 0}},
                {{1, 4, 0, 0, 0}, {1, 5, 0, 2, 2}},
                {{0, 2, 0, 0, 0}, {0, 3, 0, 3, 3}, {0, 4, 0, 4, 4}}};
    // An entry is frame, x, y, delay, and entries are numbered across animates too, so animate 1
    // owns entries 2 and 3.
    s.animates = {{{0, 0, 0, 3}, {1, 0, 0, 2}}, {{2, 0, 0, 1}, {3, 0, 0, 5}}};
    s.imageNames = {"a", "b"};
    return s;
}

_RukAnimateSet* with_chunks(const std::vector<fixtures::CtnChunk>& chunks) {
    CtnDesc s = base_desc();
    s.chunks = chunks;
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(s));
    _RukAnimateSet* set = RukAnimateSet_create(bytes);
    // The test's reference to the bytes ends here, so the set has to stand without the caller
    // keeping them.
    release(bytes);
    return set;
}

_RukAnimateFramePiece piece_at(_RukAnimateSet* set, int index) {
    _RukAnimateFramePiece p;
    // The argument 1 asks for the piece with its transform; with 0 the same piece comes back
    // plain.
    RukAnimateSet_selectPiece(set, index, 1, &p);
    return p;
}

TEST(AnimateSetChunks, EdgeBoundsOfAnimatesRowsAndColumns) {
    // The same edges are written in a narrow and a wide encoding and must answer alike.
    for (bool wide : {false, true}) {
        _RukAnimateSet* set = with_chunks(
            {{"EDGE", fixtures::chunk_edge({{2, -1, 10, {{-5, 5}, {0, 8}}}, {-1, 1, -20, {{-100, 100}}}}, wide)}});
        ASSERT_NE(set, nullptr);
        CEdgeExtension* e = set->edgeExtension;
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->edgeCount, 2);
        // The first edge has its top at y = 10, where x runs from -5 to 5, and a second row at y =
        // 11, where x runs from 0 to 8. The second edge has no lower animate bound and ends before
        // animate 1, which leaves animate 0.
        struct Case {
            int x, y, animate, expected;
        } cases[] = {
            {0, 10, 2, 1}, {0, 10, 7, 1}, {0, 10, 1, 0},   // from 2, no upper bound
            {5, 10, 2, 1}, {6, 10, 2, 0}, {-5, 10, 2, 1},  // right x is inside
            {8, 11, 3, 1}, {0, 12, 2, 0}, {0, 9, 2, 0},    // y = top + rows is outside
            {50, -20, 0, 1}, {50, -20, 1, 0},              // to 1 is exclusive
        };
        for (const Case& c : cases)
            EXPECT_EQ(e->isArea(c.x, c.y, c.animate), c.expected)
                << wide << " " << c.x << "," << c.y << " animate " << c.animate;
        release(set);
    }
}

TEST(AnimateSetChunks, HeadAndActions) {
    // The animate is a single byte, so 200 shows that it is read unsigned. A height of 255 must
    // likewise not turn into -1, the value that stands for a missing field.
    _RukAnimateSet* set = with_chunks({{"HEAD", fixtures::chunk_head(200, -300, 40, 32, 255)},
                                       {"CACT", fixtures::chunk_cact({{"walk", 1}, {"hit ", -1}, {"walk", 0}})}});
    ASSERT_NE(set, nullptr);
    CHeadExtension* h = set->headExtension;
    EXPECT_EQ(h->animate, 200);
    EXPECT_EQ(h->headX, -300);
    EXPECT_EQ(h->headY, 40);
    EXPECT_EQ(h->iconWidth, 32);
    EXPECT_EQ(h->iconHeight, 255);
    struct Case {
        const char* tag;
        int animate;
    } cases[] = {{"walk", 0}, {"hit ", -1}, {"idle", -1}};
    // "walk" is written twice, first with 1 and then with 0, and the later record wins. An unknown
    // tag gives -1, the same answer as a tag stored with -1.
    for (const Case& c : cases) {
        _wstring* t = string_create4(c.tag);
        EXPECT_EQ(set->actionExtension->getActionAnimate(t), c.animate) << c.tag;
        release(t);
    }
    release(set);
}

TEST(AnimateSetChunks, HookPositionsPresentAbsentAndBeyondTheFrames) {
    // Each entry is a flag followed, when the flag is 1, by x, y and angle. "hand" brings six
    // entries for a set of four frames, so the last two must be dropped.
    fixtures::HookPointDesc hand{"hand", {{1, 3, -4, 90}, {0}, {2}, {1, -7, 8, 270}, {1, 9, 9, 9}, {1, 1, 1, 1}}};
    fixtures::HookPointDesc foot{"foot", {{1, 1, 2, 3}}};
    // After them a HEAD chunk: the flag-0 and flag-2 records were one byte.
    _RukAnimateSet* set = with_chunks(
        {{"HOOK", fixtures::chunk_hook({hand, foot})}, {"HEAD", fixtures::chunk_head(1, 2, 3, 4, 5)}});
    ASSERT_NE(set, nullptr);
    CHookPointExtension* e = set->hookPointExtension;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->frameCount, 4);
    _wstring* name = string_create4("hand");
    CAnimateHookPoint* p = e->findHookPoint(name);
    release(name);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->positionCount, 4);
    EXPECT_EQ(p->positions[0].present, 1);
    EXPECT_EQ(p->positions[0].angle, 90);
    EXPECT_EQ(p->positions[1].present, 0);
    // A flag of 2 counts as absent, just like 0.
    EXPECT_EQ(p->positions[2].present, 0);
    // This value comes out right only if the two absent records before it were stepped over at
    // their true length.
    EXPECT_EQ(p->positions[3].x, -7);
    name = string_create4("foot");
    EXPECT_EQ(e->findHookPoint(name)->positions[0].y, 2);
    // A point with fewer entries than the set has frames keeps its short count, so an index must
    // be checked against positionCount and not against frameCount.
    EXPECT_EQ(e->findHookPoint(name)->positionCount, 1);
    release(name);
    EXPECT_EQ(set->headExtension->iconHeight, 5);
    release(set);
}

TEST(AnimateSetChunks, PieceKeysAndPivots) {
    // The first list gives pivots as image, image frame, x, y. The second gives transforms as
    // frame, position within the frame, rotation, x and y scale in percent, and colour. Its last
    // two records name a frame 9 and a fourth piece of frame 3, neither of which exists.
    _RukAnimateSet* set = with_chunks({{"PTFM", fixtures::chunk_ptfm({{1, 5, -6, 7}, {0, 9, 1, 1}},
                                                                     {{3, 1, 30, 50, 150, 0x80FF0000u},
                                                                      {0, 1, -15, 100, 100, 0xFFFFFFFFu},
                                                                      {9, 0, 1, 1, 1, 0}, {3, 3, 1, 1, 1, 0}})}});
    ASSERT_NE(set, nullptr);
    // Frame 3, position 1: the second piece of frame 3 (piece index 6).
    _RukAnimateFramePiece p = piece_at(set, 6);
    EXPECT_EQ(p.frame, 3);
    EXPECT_EQ(p.hasTransform, 1);
    EXPECT_EQ(p.rotation, 30);
    EXPECT_EQ(p.scaleX, 50);
    EXPECT_EQ(p.scaleY, 150);
    EXPECT_EQ(p.color, static_cast<int>(0x80FF0000u));
    // This piece shows image 0 frame 3, for which no pivot was written, so the pivot stays 0.
    EXPECT_EQ(p.pivotX, 0);
    // An explicit record on a piece of image 1 frame 5 takes that pivot.
    p = piece_at(set, 1);
    EXPECT_EQ(p.rotation, -15);
    EXPECT_EQ(p.pivotX, -6);
    EXPECT_EQ(p.pivotY, 7);
    // Image 1 frame 5 elsewhere: the pivot with neutral values.
    p = piece_at(set, 4);
    EXPECT_EQ(p.hasTransform, 1);
    EXPECT_EQ(p.pivotX, -6);
    EXPECT_EQ(p.pivotY, 7);
    EXPECT_EQ(p.rotation, 0);
    EXPECT_EQ(p.scaleX, 100);
    EXPECT_EQ(p.color, -1);
    // Pieces with no record and no pivot; records outside the set skipped.
    for (int i : {0, 2, 3, 5, 7})
        EXPECT_EQ(piece_at(set, i).hasTransform, 0) << i;
    _RukAnimateFramePiece plain;
    RukAnimateSet_selectPiece(set, 6, 0, &plain);
    EXPECT_EQ(plain.hasTransform, 0);
    release(set);
}

TEST(AnimateSetChunks, QuarterTurnedPiecesTakeNoPieceTransform) {
    CtnDesc s = base_desc();
    // Transform code 5 is one of the quarter turns. The record for this very piece is in the
    // chunk, yet the piece has to come back without a transform.
    s.frames[0][0].transform = 5;
    s.chunks = {{"PTFM", fixtures::chunk_ptfm({}, {{0, 0, 30, 100, 100, 0xFFFFFFFFu}})}};
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(s));
    _RukAnimateSet* set = RukAnimateSet_create(bytes);
    release(bytes);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(piece_at(set, 0).hasTransform, 0);
    release(set);
}

TEST(AnimateSetChunks, FrameTransformDelayReplacesTheEntryDelay) {
    // A record starts with animate, entry, ease flag, ease value and delay. The first one gives
    // entry 1 of animate 1 a delay of 30 in place of 5; the others name an entry 5 and an animate
    // 7 that the set does not have.
    _RukAnimateSet* set = with_chunks({{"AFTF", fixtures::chunk_aftf({{1, 1, 1, 300, 30, 10, 90, 110, 0xFF00FF00u},
                                                                      {0, 5, 1, 1, 1, 1, 1, 1, 0},
                                                                      {7, 0, 1, 1, 1, 1, 1, 1, 0}})}});
    ASSERT_NE(set, nullptr);
    // The images are set before the delays are read, so the replaced delay has to survive both
    // calls.
    RukAnimateSet_setImage(set, nullptr, nullptr);
    RukAnimateSet_setImages(set, set->images);
    EXPECT_EQ(RukAnimateSet_getFrameDelay(set, 3), 30);
    EXPECT_EQ(RukAnimateSet_getFrameDelay(set, 2), 1);
    // Entry 2 keeps its delay of 1 and entry 3 now lasts 30, so the animate is 31 ticks long
    // instead of 6.
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 1), 31);
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 0), 5);
    ASSERT_NE(set->frameTransformExtension, nullptr);
    EXPECT_EQ(set->frameTransformExtension->recordCount, 1);
    release(set);
}

TEST(AnimateSetChunks, CountsBeyondTheBodyReadOnlyWholeRecords) {
    fixtures::BeWriter huge;
    // The count promises 2147483647 records with 16 bytes behind it, so neither storage nor loops
    // may follow the count alone.
    huge.u32(0x7FFFFFFF).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);  // 20 bytes
    const Bytes body = huge.take();
    fixtures::BeWriter edges;
    edges.u8(100).u8(2).u8(0).u8(0).u16(0).u16(0xFFFF);  // 100 edges, the first of 65535 rows
    fixtures::BeWriter hooks;
    // One point named "x" promises 65535 positions and has a single byte left, so not even its
    // first position is whole.
    hooks.u8(255).utf("x").u16(0xFFFF).u8(1);
    for (const char* tag : {"PTFM", "AFTF"}) {
        _RukAnimateSet* set = with_chunks({{tag, body}, {"HEAD", fixtures::chunk_head(1, 1, 1, 1, 1)}});
        ASSERT_NE(set, nullptr) << tag;
        // The chunk after the damaged one is still read.
        EXPECT_NE(set->headExtension, nullptr) << tag;
        for (int i = 0; i < set->pieces->length; ++i)
            EXPECT_EQ(piece_at(set, i).hasTransform, 0) << tag;
        release(set);
    }
    _RukAnimateSet* set = with_chunks({{"EDGE", edges.take()}, {"HOOK", hooks.take()}});
    ASSERT_NE(set, nullptr);
    // An edge whose rows are missing is not counted, so the hit test has nothing to look at and
    // answers 0.
    EXPECT_EQ(set->edgeExtension->edgeCount, 0);
    EXPECT_EQ(set->edgeExtension->isArea(0, 0, 0), 0);
    EXPECT_EQ(set->hookPointExtension->pointCount, 0);
    release(set);
    // A short HEAD body reads its missing fields as -1.
    set = with_chunks({{"HEAD", {7, 0}}});
    ASSERT_NE(set, nullptr);
    // The first byte is the whole animate field; the one byte left over is too short for headX, so
    // that field and those after it become -1.
    EXPECT_EQ(set->headExtension->animate, 7);
    EXPECT_EQ(set->headExtension->headX, -1);
    EXPECT_EQ(set->headExtension->iconHeight, -1);
    release(set);
}

// The reason each chunk reader gives for a body that ends early: read on its
// own under a refusal scope, and named in the set's log line.
TEST(AnimateSetChunks, ShortBodiesGiveTheirReasons) {
    fixtures::BeWriter huge;
    huge.u32(0x7FFFFFFF).u32(0xFFFFFFFFu);
    // Each body stops at a different step of its reader. For HOOK, {1, 0} breaks off inside the
    // two-byte name length, {1, 0, 1, 'x'} has the name but no position count, and the longest one
    // promises two positions and ends after the first flag.
    const struct {
        const char* tag;
        Bytes body;
        const char* reason;
    } cases[] = {
        {"EDGE", {}, "edge table cut short"},
        {"EDGE", {1, 1}, "edge record cut short"},
        {"EDGE", {1, 1, 0, 0, 0, 3}, "edge rows cut short"},
        {"HEAD", {7, 0}, "head cut short"},
        {"CACT", {}, "action table cut short"},
        {"CACT", {2, 'a', 'b', 'c', 'd', 1}, "action record cut short"},
        {"HOOK", {}, "hook table cut short"},
        {"HOOK", {1, 0}, "hook name cut short"},
        {"HOOK", {1, 0, 1, 'x'}, "hook record cut short"},
        {"HOOK", {1, 0, 1, 'x', 0, 2, 1}, "hook positions cut short"},
        {"PTFM", {}, "piece transforms cut short"},
        {"PTFM", {0, 0, 0, 1, 0, 0}, "piece transforms cut short"},
        {"AFTF", {}, "frame transform count cut short"},
        {"AFTF", huge.take(), "frame transforms cut short"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.tag) + " of " + std::to_string(c.body.size()) + " bytes";
        // The two transform readers are built on a set, so a plain one is made for each case and
        // outlives the reader.
        _RukAnimateSet* set = with_chunks({});
        ASSERT_NE(set, nullptr);
        CRukAnimateSetExtension* e = nullptr;
        const std::string tag = c.tag;
        if (tag == "EDGE")
            e = new CEdgeExtension();
        else if (tag == "HEAD")
            e = new CHeadExtension();
        else if (tag == "CACT")
            e = new CCharacterActionExtension();
        else if (tag == "HOOK")
            e = new CHookPointExtension(4);
        else if (tag == "PTFM")
            e = new CPieceTransformExtension(set);
        else
            e = new CAnimateFrameTransformExtension(set);
        _bytearr* body = fixtures::to_bytearr(c.body);
        Refusal why;
        {
            // The reason lands in `why` while the scope is open; the 0 from fromByteArray says no
            // more than that the body was not read to its end.
            RefusalScope scope(&why);
            EXPECT_EQ(e->fromByteArray(body), 0) << what;
        }
        EXPECT_STREQ(why.why, c.reason) << what;
        release(body);
        delete e;
        release(set);
        // In a set the chunk is kept as far as it reads, and the set is not refused.
        Refusal setWhy;
        // The second half sends the same body through the normal loading path, where the reason
        // shows up in the log and setWhy stays empty. The lambda assigns the outer `set`, which
        // was released above and is released again as a new object below.
        const std::string log = kavro_test::stderr_of([&] {
            CtnDesc s = base_desc();
            s.chunks = {{c.tag, c.body}};
            _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(s));
            set = RukAnimateSet_create(bytes, &setWhy);
            release(bytes);
        });
        EXPECT_NE(set, nullptr) << what;
        EXPECT_FALSE(setWhy.refused()) << what;
        EXPECT_NE(log.find(std::string("ended early (") + c.reason + ")"), std::string::npos) << what << ": " << log;
        release(set);
    }
}

}  // namespace
