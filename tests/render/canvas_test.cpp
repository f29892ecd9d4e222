// The canvas's recording rules without GL: batches and runs, the clip,
// colours, replayed batches, the additive passes and the cached GL state,
// checked through a recording backend; then the geometry each drawing
// operation records and what it does with out-of-range input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "codec/image.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_recorder.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned kRgba = 0x1401;  // GL_UNSIGNED_BYTE pages

// A page that is never bound, with areas for quads.
struct Page {
    // The texture is declared before the pointer and outlives the wrapper, which the destructor
    // body deletes before any member is destroyed.
    CGLTexture texture{kRgba};
    CGLTextureWrapper* wrapper;
    // The page size matters even without pixels, since areas are cut out of it. Area 0 is
    // deliberately not square, so a swap of width and height shows; area 1 is for tests that only
    // need some quad.
    explicit Page(int w = 256, int h = 256) {
        texture.width = w;
        texture.height = h;
        wrapper = new CGLTextureWrapper(&texture, 4);
        wrapper->defineArea(0, 0, 30, 10);   // 0
        wrapper->defineArea(32, 0, 16, 16);  // 1
    }
    ~Page() { delete wrapper; }
};

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { canvas = kavro_test::canvas_open(64, 64); }
    void TearDown() override { kavro_test::canvas_close(canvas); }

    // The vertex i of the canvas in drawing coordinates (y turned back).
    float vx(int i) const { return canvas->getVertexBuffer()->head()[i].x; }
    // Vertices are stored with y up while drawing calls take y down; turning the sign back lets
    // expectations use the numbers passed to the calls.
    float vy(int i) const { return -canvas->getVertexBuffer()->head()[i].y; }
    CGLPaint* batch(int i) const { return canvas->getPaint(i); }

    // The recorder exists only around this one replay. Tests that need page names or several
    // frames in one record keep a recorder of their own.
    Lines replay() {
        kavro_test::GlRecorder gl;
        canvas->apply();
        return gl.draws();
    }

    CGLGraphics* canvas = nullptr;
};

// ---------------------------------------------------------------- clip and visibility

TEST_F(CanvasTest, PrimitivesOutsideOrOnTheEdgeOfTheClipRecordNothing) {
    // The clip runs from 10 to 40 both ways, and sharing an edge does not count as overlap: a box
    // starting at x = 40 is dropped, while one starting at 39 is recorded whole.
    struct Case {
        int x, y, w, h;
        bool visible;
    } cases[] = {
        {50, 50, 5, 5, false},   // wholly outside
        {40, 10, 5, 5, false},   // touches the right edge only
        {10, 0, 5, 10, false},   // touches the top edge only
        {39, 19, 5, 5, true},    // one unit inside the corner
        {12, 12, 4, 4, true},    // inside
    };
    for (const Case& c : cases) {
        canvas->clear();
        canvas->setClip(10, 10, 30, 30);
        // The count is taken after setClip, so it shows that the rectangle opens no batch. The one
        // crossing the corner does not either, because the batch is still empty and just takes
        // over the clip.
        const int batches = canvas->getPaintCount();
        canvas->fillRect(c.x, c.y, c.w, c.h);
        EXPECT_EQ(canvas->getVertexCount(), c.visible ? 6 : 0) << c.x << "," << c.y;
        EXPECT_EQ(canvas->getPaintCount(), batches) << c.x << "," << c.y;
    }
}

TEST_F(CanvasTest, TheVisibilityTestMovesTheBoxByTheTranslation) {
    canvas->setClip(0, 0, 20, 20);
    canvas->translate(30, 0);
    canvas->fillRect(0, 0, 5, 5);  // lands at 30..35, outside
    EXPECT_EQ(canvas->getVertexCount(), 0);
    // Translations add up: 30 and then -20 leave 10. The clip stays where it was set.
    canvas->translate(-20, 0);
    canvas->fillRect(0, 0, 5, 5);  // 10..15, inside
    EXPECT_EQ(canvas->getVertexCount(), 6);
}

TEST_F(CanvasTest, AnInnerClipOpensABatchOnlyWhenAPrimitiveCrossesIt) {
    canvas->fillRect(0, 0, 5, 5);
    ASSERT_EQ(canvas->getPaintCount(), 1);
    canvas->setClip(0, 0, 100000, 100000);  // the same clip: nothing
    EXPECT_EQ(canvas->getPaintCount(), 1);
    canvas->setClip(10, 10, 20, 20);  // inside the batch's clip
    EXPECT_EQ(canvas->getPaintCount(), 1);
    // The rectangle covers 12..17, inside the clip of 10..30, so a scissor would change nothing
    // and the unclipped batch can go on. The one at 25..35 below needs cutting, and only then is a
    // batch worth opening.
    canvas->fillRect(12, 12, 5, 5);  // wholly inside: same batch
    EXPECT_EQ(canvas->getPaintCount(), 1);
    canvas->fillRect(25, 25, 10, 10);  // crosses the edge: a clipped batch
    ASSERT_EQ(canvas->getPaintCount(), 2);
    EXPECT_EQ(batch(1)->getClip(), CGLRectangle(10, 10, 20, 20));
    // The first batch keeps the wide clip; narrowing it in place would also cut what it had
    // already recorded.
    EXPECT_EQ(batch(0)->getClip(), CGLRectangle(0, 0, 100000, 100000));
}

TEST_F(CanvasTest, AClipAppliedToAnEmptyBatchPatchesIt) {
    canvas->setClip(10, 10, 20, 20);
    canvas->fillRect(0, 0, 15, 15);  // crosses the clip while the batch is empty
    EXPECT_EQ(canvas->getPaintCount(), 1);
    EXPECT_EQ(batch(0)->getClip(), CGLRectangle(10, 10, 20, 20));
    // Widening cannot wait as narrowing can: the old batch carries a scissor of 10..30, and
    // anything drawn outside it would be cut away although the new clip allows it.
    canvas->setClip(0, 0, 50, 50);  // wider than the batch's clip: a new batch at once
    EXPECT_EQ(canvas->getPaintCount(), 2);
    EXPECT_EQ(batch(1)->getClip(), CGLRectangle(0, 0, 50, 50));
}

TEST_F(CanvasTest, ClipRectIntersectsWithTheCurrentClip) {
    canvas->setClip(10, 10, 30, 30);
    // The current clip covers 10..40 and the new one x 20..120 by y 0..15; they share 20..40 by
    // 10..15, hence a width of 20 and a height of 5.
    canvas->clipRect(20, 0, 100, 15);
    EXPECT_EQ(canvas->getClipX(), 20);
    EXPECT_EQ(canvas->getClipY(), 10);
    EXPECT_EQ(canvas->getClipWidth(), 20);
    EXPECT_EQ(canvas->getClipHeight(), 5);
    // Rectangles that do not meet give a size of zero, never a negative one.
    canvas->clipRect(100, 100, 5, 5);
    EXPECT_EQ(canvas->getClipWidth(), 0);
    EXPECT_EQ(canvas->getClipHeight(), 0);
}

// ---------------------------------------------------------------- runs and batches

TEST_F(CanvasTest, TrianglesShareARunAndEveryLineIsARunOfItsOwn) {
    // Two triangles make a rectangle, so both rectangles fit in one draw of 12 vertices. Lines are
    // strips, and joining two of them in one draw would connect the end of the first with the
    // start of the second.
    canvas->fillRect(0, 0, 5, 5);
    canvas->fillRect(10, 0, 5, 5);
    canvas->drawLine(0, 0, 10, 10);
    canvas->drawLine(0, 10, 10, 0);
    EXPECT_EQ(canvas->getAtomicCount(), 3);
    EXPECT_EQ(replay(), (Lines{"triangles 12 tex -", "lines 2 from 12 tex -", "lines 2 from 14 tex -"}));
}

TEST_F(CanvasTest, QuadsFromAlternatingPagesOpenARunAtEveryChange) {
    Page a, b;
    kavro_test::GlRecorder gl;
    gl.name(&a.texture, "A");
    gl.name(&b.texture, "B");
    canvas->drawTexture(a.wrapper, 1, 0, 0, 0);
    canvas->drawTexture(a.wrapper, 1, 0, 10, 0);
    canvas->drawTexture(b.wrapper, 1, 0, 20, 0);
    // Page A comes back, but its quad may not join the first run: it was drawn after B and must
    // stay on top of it. Drawing order costs a second bind of A.
    canvas->drawTexture(a.wrapper, 1, 0, 30, 0);
    canvas->apply();
    EXPECT_EQ(gl.draws(), (Lines{"quads 2 tex A", "quads 1 from 2 tex B", "quads 1 from 3 tex A"}));
    EXPECT_EQ(gl.only("bind"), (Lines{"bind A", "bind B", "bind A"}));
    EXPECT_EQ(gl.only("program"), (Lines{"program single"}));
}

TEST_F(CanvasTest, AttributePointersAreSetOnlyWhenTheProgramOrTheBufferChanges) {
    Page a, b;
    // Each frame gets a fresh record, and the second must equal the first: state kept from the
    // last replay must neither drop a pointer set-up that is needed nor add one.
    for (int frame = 0; frame < 2; ++frame) {
        kavro_test::GlRecorder gl;
        gl.name(&a.texture, "A");
        gl.name(&b.texture, "B");
        canvas->drawTexture(a.wrapper, 1, 0, 0, 0);
        canvas->drawTexture(b.wrapper, 1, 0, 10, 0);
        canvas->fillRect(0, 0, 5, 5);  // the untextured program
        canvas->drawTexture(a.wrapper, 1, 0, 20, 0);
        canvas->drawLine(0, 0, 10, 10);
        canvas->apply();
        // The pointers start at a run's first vertex, so a draw right after a set-up counts from
        // 0. The quad of B shares program and buffer with the one before, needs no set-up and is
        // drawn from 1.
        canvas->clear();
        // Vertices 0-3 and 4-7 are the quads, 8-13 the rectangle's two
        // triangles, 14-17 the last quad, 18-19 the line.
        EXPECT_EQ(gl.only("attributes"), (Lines{"attributes 0 tex", "attributes 8", "attributes 14 tex",
                                                "attributes 18"}))
            << "frame " << frame;
        EXPECT_EQ(gl.only("buffer").size(), 1u) << "frame " << frame;
        EXPECT_EQ(gl.draws(), (Lines{"quads 1 tex A", "quads 1 from 1 tex B", "triangles 6 tex -",
                                     "quads 1 tex A", "lines 2 tex -"}))
            << "frame " << frame;
    }
}

TEST_F(CanvasTest, StateChangesOpenABatchWhenItHoldsSomethingAndPatchItWhenEmpty) {
    // Each row pairs a state change with a check of the batch field it must reach. The lambdas
    // capture nothing, which is what lets them be stored as plain function pointers.
    struct Case {
        const char* name;
        void (*change)(CGLGraphics*);
        bool (*patched)(const CGLPaint*);
    } cases[] = {
        {"scale", [](CGLGraphics* c) { c->setScale(2.0f); }, [](const CGLPaint* p) { return p->scale == 2.0f; }},
        {"translate", [](CGLGraphics* c) { c->translate(3, 4); },
         [](const CGLPaint* p) { return p->transX == 3 && p->transY == 4; }},
        {"blend", [](CGLGraphics* c) { c->setBlend(0); }, [](const CGLPaint* p) { return p->blend == 0; }},
        {"alphaTest", [](CGLGraphics* c) { c->setAlphaTest(1); }, [](const CGLPaint* p) { return p->alphaTest == 1; }},
    };
    for (const Case& c : cases) {
        canvas->clear();
        c.change(canvas);
        EXPECT_EQ(canvas->getPaintCount(), 1) << c.name;
        EXPECT_TRUE(c.patched(batch(0))) << c.name;
        // The second half starts over with a rectangle in batch 0. A change may not touch that
        // batch any more, as it would alter vertices already recorded, so it has to show up in
        // batch 1.
        canvas->clear();
        canvas->fillRect(0, 0, 5, 5);
        c.change(canvas);
        EXPECT_EQ(canvas->getPaintCount(), 2) << c.name;
        EXPECT_TRUE(c.patched(batch(1))) << c.name;
        c.change(canvas);  // the same value again: nothing
        // The count holds for translate too, though its second call moves the offset further:
        // batch 1 is still empty and is patched again.
        EXPECT_EQ(canvas->getPaintCount(), 2) << c.name;
    }
}

TEST_F(CanvasTest, ZeroTranslationAndDepthNeverOpenABatch) {
    canvas->fillRect(0, 0, 5, 5);
    canvas->translate(0, 0);
    // Depth, colour and filter are written into each vertex rather than kept by the batch, so
    // changing them never splits a run. Vertices 0 to 5 keep z = 0 and the second rectangle starts
    // at vertex 6 with z = 7.
    canvas->setZ(7.0f);
    canvas->setColor(0xFF00FF00);
    canvas->setColorFilter(0x80808080);
    canvas->fillRect(10, 0, 5, 5);
    EXPECT_EQ(canvas->getPaintCount(), 1);
    EXPECT_EQ(canvas->getVertexBuffer()->head()[0].z, 0.0f);
    EXPECT_EQ(canvas->getVertexBuffer()->head()[6].z, 7.0f);
}

TEST_F(CanvasTest, DrawBatchReplaysTheNonEmptyBatchesOfAnotherCanvas) {
    // The replayed batches point into this canvas's vertex buffer, so it has to live, uncleared,
    // until the other canvas has been applied.
    CGLGraphics cell(100);
    cell.fillRect(0, 0, 4, 4);
    cell.translate(10, 0);
    cell.fillRect(0, 0, 4, 4);
    cell.translate(10, 0);  // an empty batch, patched
    cell.setScale(2.0f);
    cell.fillRect(0, 0, 4, 4);
    cell.newBatch(0);  // left empty: skipped
    ASSERT_EQ(cell.getPaintCount(), 4);

    canvas->fillRect(0, 0, 1, 1);
    const int before = canvas->getPaintCount();
    CGLPaint* open = canvas->drawBatch(&cell, 5.0f, 6.0f);
    // Three batches are taken over and a fresh empty one is opened behind them, so later drawing
    // on the canvas cannot land in a batch owned by the cell.
    EXPECT_EQ(canvas->getPaintCount(), before + 4);
    EXPECT_EQ(open, canvas->getCurrentPaint());
    EXPECT_TRUE(open->isEmpty());
    for (int i = before; i < before + 3; ++i) {
        EXPECT_EQ(batch(i)->getOwner(), &cell);
        EXPECT_EQ(batch(i)->offsetX, 5.0f);
        EXPECT_EQ(batch(i)->offsetY, 6.0f);
        EXPECT_EQ(batch(i)->getAtomicCount(), 1);
    }
    // The replayed vertices stay in the cell's buffer; nothing is copied.
    EXPECT_EQ(canvas->getVertexCount(), 6);
    kavro_test::GlRecorder gl;
    canvas->apply();
    // One draw for the canvas's own rectangle and three for the cell's.
    EXPECT_EQ(gl.draws().size(), 4u);
    // Our buffer for the first batch, then the cell's for its three.
    EXPECT_EQ(gl.only("buffer").size(), 2u);
}

TEST_F(CanvasTest, AClearedCanvasHasOneEmptyBatchAndTheDefaultState) {
    canvas->setColor(0x12345678);
    canvas->setClip(1, 2, 3, 4);
    canvas->translate(5, 5);
    canvas->fillRect(0, 0, 2, 2);
    canvas->setFont(30);
    canvas->clear();
    EXPECT_EQ(canvas->getColor(), 0xFFFFFF);
    EXPECT_EQ(canvas->getClipWidth(), 100000);
    EXPECT_EQ(canvas->getTranslateX(), 0);
    EXPECT_EQ(canvas->getPaintCount(), 1);
    EXPECT_TRUE(canvas->getCurrentPaint()->isEmpty());
    EXPECT_EQ(canvas->getVertexCount(), 0);
    // The font size is the exception: clear resets colour, clip and translation but keeps the
    // chosen font.
    EXPECT_EQ(canvas->getFont(), 30);
}

TEST_F(CanvasTest, ANewCanvasTakesItsFontSizeFromTheSharedTextContext) {
    CTextRasteriser* text = graphic_text_context(CGLGraphics::gc);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(canvas->getFont(), text->GetSettingFontHeight());
    text->SetFontHeight(26);
    // The shared size is copied once, in the constructor. The canvas made in SetUp keeps its old
    // size, and only one made after the change starts with 26.
    CGLGraphics later(10);
    EXPECT_EQ(later.getFont(), 26) << "read when the canvas is made";
    EXPECT_NE(canvas->getFont(), 26) << "not followed afterwards";
}

TEST_F(CanvasTest, PictureCallsOnTheCanvasRecordNothing) {
    _image* picture = image_create(nullptr, 8, 8);
    // All bits set is opaque white, so a working picture call would have left something to see.
    const int32_t pixels[4] = {-1, -1, -1, -1};
    canvas->drawImage(picture, 0, 0, 20);
    canvas->drawRGB(pixels, 0, 2, 0, 0, 2, 2, 1);
    canvas->drawRegion(picture, 0, 0, 8, 8, 0, 0, 0, 20);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    EXPECT_EQ(canvas->getPaintCount(), 1);
    EXPECT_TRUE(canvas->getCurrentPaint()->isEmpty());
    EXPECT_EQ(picture->graphic, nullptr) << "the picture is not even looked at";
    object_free(&picture->head);
}

// ---------------------------------------------------------------- colours

TEST_F(CanvasTest, ColoursWithoutAlphaBecomeOpaque) {
    // An alpha byte of zero is read as no alpha given and becomes 255, while 0x40 is kept. A fully
    // transparent colour therefore cannot be asked for through the packed value.
    struct Case {
        int set;
        uint32_t recorded;
    } cases[] = {
        {0x00FF0000, 0xFFFF0000u},
        {0x40FF0000, 0x40FF0000u},
        {static_cast<int>(0xFF123456u), 0xFF123456u},
    };
    for (const Case& c : cases) {
        canvas->clear();
        canvas->setColor(c.set);
        canvas->fillRect(0, 0, 2, 2);
        const _COLOR& v = canvas->getVertexBuffer()->head()[0].color;
        EXPECT_NEAR(v.a, ((c.recorded >> 24) & 0xFF) / 255.0f, 1e-6) << std::hex << c.set;
        EXPECT_NEAR(v.r, ((c.recorded >> 16) & 0xFF) / 255.0f, 1e-6) << std::hex << c.set;
        EXPECT_NEAR(v.b, (c.recorded & 0xFF) / 255.0f, 1e-6) << std::hex << c.set;
    }
    canvas->setColor(1, 2, 3);
    // The stored colour has no alpha added; it is filled in only when vertices are recorded.
    EXPECT_EQ(canvas->getColor(), 0x010203);
    canvas->setGrayScale(90);
    EXPECT_EQ(canvas->getGrayScale(), 90);
}

TEST_F(CanvasTest, FilterColorMultipliesChannels) {
    // Channels are multiplied as fractions of 255: alpha 0x80 times full stays 0x80, red 0xFF
    // times 0x80 gives 0x80, and zeros stay zero. White, written as -1, changes nothing on either
    // side.
    EXPECT_EQ(static_cast<uint32_t>(CGLGraphics::filterColor(static_cast<int>(0x80FF0000u), static_cast<int>(0xFF808080u))),
              0x80800000u);
    EXPECT_EQ(CGLGraphics::filterColor(-1, 0x11223344), 0x11223344);
    EXPECT_EQ(CGLGraphics::filterColor(0x11223344, -1), 0x11223344);
    canvas->setColor(static_cast<int>(0xFFFFFFFFu));
    canvas->setColorFilter(static_cast<int>(0xFF808080u));
    EXPECT_EQ(canvas->getDrawColor(), 0xFF808080u);
}

// ---------------------------------------------------------------- replay

TEST_F(CanvasTest, AdditiveBatchesDarkenThenAddInTwoPasses) {
    Page p;
    kavro_test::GlRecorder gl;
    gl.name(&p.texture, "P");
    canvas->newBatch(1);
    const CGLPaintOption add(0, 770, 1);       // GL_SRC_ALPHA, GL_ONE, no depth writes
    const CGLPaintOption addDepth(1, 770, 1);  // the same writing depth
    // Four corners as x, y, z with y up, in the order bottom-left, bottom-right, top-left,
    // top-right. Both quads use the same corners and page, so only the depth option separates
    // their runs.
    const float corners[12] = {0, -10, 0, 10, -10, 0, 0, 0, 0, 10, 0, 0};
    canvas->drawTextureFree(p.wrapper, 1, corners, -1, add);
    canvas->drawTextureFree(p.wrapper, 1, corners, -1, addDepth);
    canvas->newBatch(0);
    canvas->fillRect(0, 0, 4, 4);
    canvas->apply();
    // Factors 0 and 771 are GL_ZERO and GL_ONE_MINUS_SRC_ALPHA: they add no colour and scale what
    // is there by one minus alpha. All runs darken first, in order. In the adding pass the second
    // quad, which writes depth, goes before the first.
    EXPECT_EQ(gl.draws(), (Lines{
                              "quads 1 tex P blend 0 771 depth 0",         // darken under each run
                              "quads 1 from 1 tex P blend 0 771 depth 0",
                              "quads 1 from 1 tex P blend 770 1",          // depth writers first
                              "quads 1 tex P blend 770 1 depth 0",
                              "triangles 6 tex -",                  // the plain batch after it
                          }));
    // Outside a run GL is back to the default factors and depth writes.
    EXPECT_EQ(gl.all().back(), "scissorTest 0");
}

TEST_F(CanvasTest, ReplaySkipsGLCallsWhoseStateIsCurrent) {
    Page p;
    kavro_test::GlRecorder gl;
    gl.name(&p.texture, "P");
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    // Each of these changes opens a batch, giving four draws over one page, one program and one
    // buffer. The replay must still send only the state that differs from the call before.
    canvas->translate(10, 0);
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    canvas->setBlend(0);
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    canvas->setBlend(1);
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    canvas->apply();
    EXPECT_EQ(gl.only("bind"), (Lines{"bind P"}));
    EXPECT_EQ(gl.only("program"), (Lines{"program single"}));
    EXPECT_EQ(gl.only("buffer").size(), 1u);
    // Blending is already on when the first batch starts, so only switching it off and back on is
    // sent.
    EXPECT_EQ(gl.only("blend"), (Lines{"blend 0", "blend 1"}));
    // The projection: when the program is chosen, then at each new translation.
    EXPECT_EQ(gl.only("projection"), (Lines{"projection single 1 0 0 0", "projection single 1 10 0 0"}));
    EXPECT_EQ(gl.draws().size(), 4u);

    // The next frame starts from the program of this one.
    gl.reset();
    canvas->clear();
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    canvas->apply();
    // The program in use is remembered across frames and not chosen again, but the page is bound
    // anew in each replay.
    EXPECT_TRUE(gl.only("program").empty());
    EXPECT_EQ(gl.only("bind"), (Lines{"bind P"}));
}

TEST_F(CanvasTest, ClippedBatchesSetTheScissorInPixels) {
    CGLGraphics::setViewScale(2.0f);
    kavro_test::GlRecorder gl;
    canvas->fillRect(0, 0, 4, 4);
    canvas->setClip(5, 6, 10, 8);
    // The rectangle is larger than the clip, which forces a batch of its own; the small ones
    // around it lie in unclipped batches.
    canvas->fillRect(0, 0, 100, 100);
    canvas->setClip(0, 0, 100000, 100000);
    canvas->fillRect(0, 0, 4, 4);
    canvas->apply();
    // Surface 64 high: the clip 5..15 by 6..14 at scale 2 is x 10..30, y 12..28
    // from the top, so 36..52 from the bottom.
    EXPECT_EQ(gl.only("scissorTest"), (Lines{"scissorTest 0", "scissorTest 0", "scissorTest 1", "scissorTest 0",
                                              "scissorTest 0"}));
    // Unclipped batches set the whole surface as the box. There is one entry more than the three
    // batches because the replay sets the full box once before the first of them.
    EXPECT_EQ(gl.only("scissor"), (Lines{"scissor 0 0 64 64", "scissor 0 0 64 64", "scissor 10 36 20 16",
                                          "scissor 0 0 64 64"}));
}

TEST_F(CanvasTest, TheNextFrameClearIsNotLimitedByTheLastScissor) {
    kavro_test::GlRecorder gl;
    canvas->setClip(5, 5, 10, 10);
    canvas->fillRect(0, 0, 100, 100);
    canvas->apply();
    // glClear obeys the scissor test, so a replay that ended inside a clip would leave the rest of
    // the next frame uncleared. The last call therefore has to switch the test off.
    EXPECT_EQ(gl.all().back(), "scissorTest 0");
}

TEST_F(CanvasTest, RunsBeyondTheSharedIndexBufferAreDrawnInPieces) {
    Page p;
    kavro_test::GlRecorder gl;
    gl.name(&p.texture, "P");
    for (int i = 0; i < 25000; ++i)
        canvas->drawTexture(p.wrapper, 1, 0, static_cast<float>(i % 50), 0);
    EXPECT_EQ(canvas->getAtomicCount(), 1);
    canvas->apply();
    // The canvas still holds one run; the replay splits it at 10000 quads. Every piece uses the
    // same indices from the start, so the attribute pointers move on by 4 * 10000 vertices, to
    // 40000 and then 80000.
    EXPECT_EQ(gl.draws(), (Lines{"quads 10000 tex P", "quads 10000 tex P", "quads 5000 tex P"}));
    EXPECT_EQ(gl.only("attributes"), (Lines{"attributes 0 tex", "attributes 40000 tex", "attributes 80000 tex"}));
}

// ---------------------------------------------------------------- primitive geometry

TEST_F(CanvasTest, LinesAndRectangleOutlinesRecordTheirStrips) {
    canvas->setClip(5, 5, 1, 1);
    // A line from a point to itself still has a box one unit wide and high, so it passes the
    // visibility test and is recorded. The start lies 0.1 to the right of the given x.
    canvas->drawLine(5, 5, 5, 5);  // box (5, 5, 1, 1): inside the clip
    ASSERT_EQ(canvas->getVertexCount(), 2);
    EXPECT_FLOAT_EQ(vx(0), 5.1f);
    EXPECT_FLOAT_EQ(vy(1), 5.0f);

    canvas->clear();
    canvas->drawRect(0, 0, 10, 10);
    // One strip goes round the rectangle, one unit to the right of the given x, and then runs down
    // the left side again to 11, one unit past the bottom edge.
    const float expected[6][2] = {{1, 0}, {1, 10}, {11, 10}, {11, 0}, {1, 0}, {1, 11}};
    ASSERT_EQ(canvas->getVertexCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(vx(i), expected[i][0]) << i;
        EXPECT_EQ(vy(i), expected[i][1]) << i;
    }
}

TEST_F(CanvasTest, RoundRectanglesWithoutRadiiRecordOnlyTheirBands) {
    canvas->fillRoundRect(0, 5, 20, 10, 0, 0);
    // The three bands are recorded whatever the radii are, two triangles each; only the corner
    // fans fall away when the radii are zero.
    EXPECT_EQ(canvas->getVertexCount(), 3 * 6);
    canvas->clear();
    canvas->fillRoundRect(0, 0, 20, 10, 3, 3);
    // Three bands, then 3 triangles per corner from 4 quarter-ellipse points.
    EXPECT_EQ(canvas->getVertexCount(), 3 * 6 + 4 * 3 * 3);
    canvas->clear();
    canvas->drawRoundRect(0, 0, 20, 10, 3, 2);
    // Four edges and four corner strips of 4 points.
    EXPECT_EQ(canvas->getAtomicCount(), 8);
    // Each edge is a line of its own with 2 points. The longer radius, 3, gives the corner strips
    // 3 + 1 points, so the total is 8 + 16 = 24.
    EXPECT_EQ(canvas->getVertexCount(), 4 * 2 + 4 * 4);
}

TEST_F(CanvasTest, QuarterEllipsePointsFollowTheLongerRadius) {
    _intarr* wide = canvas->getRoundPoints(4, 2);
    ASSERT_NE(wide, nullptr);
    // One point for every whole step along the longer radius, the other coordinate cut to a whole
    // number: at x = 2, 2 * sqrt(1 - 4/16) is 1.73 and gives 1. Radius 4 makes five pairs, ten
    // numbers.
    const int expectedWide[] = {0, 2, 1, 1, 2, 1, 3, 1, 4, 0};
    ASSERT_EQ(wide->length, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wide->data[i], expectedWide[i]) << i;
    // The same array comes back for the same radii, so a caller shares it with the cache and must
    // not change it.
    EXPECT_EQ(canvas->getRoundPoints(4, 2), wide);  // cached
    _intarr* tall = canvas->getRoundPoints(2, 4);
    const int expectedTall[] = {2, 0, 1, 1, 1, 2, 1, 3, 0, 4};
    ASSERT_EQ(tall->length, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tall->data[i], expectedTall[i]) << i;
}

TEST_F(CanvasTest, AFilledEllipseIsVisibleThroughAClipOfItsLeftHalf) {
    canvas->setClip(80, 90, 20, 20);
    // The arc's x and y are its centre: the ellipse covers 80..120 by 90..110. Taken as a top-left
    // corner, the box would start at 100, only touch the clip and be dropped.
    canvas->fillArc(100, 100, 40, 20, 0, 360);
    EXPECT_GT(canvas->getVertexCount(), 0);
    EXPECT_EQ(canvas->getVertexCount() % 3, 0);
    // The points hold an x, y pair for each degree, relative to the centre, so degree d sits at 2
    // * d and 2 * d + 1. The values reach half of the given width and height.
    _shortarr* pts = canvas->getArcPoints(40, 20, 0, 360);
    EXPECT_EQ(pts->data[0], 20);       // 3 o'clock
    EXPECT_EQ(pts->data[90 * 2 + 1], 10);  // 12 o'clock: up is positive
    EXPECT_EQ(pts->data[180 * 2], -20);
}

TEST_F(CanvasTest, ArcAnglesAndRadiiBeyondTheScratchAreaAreClamped) {
    struct Case {
        int arc;
        int points;
    } arcs[] = {{5000, CGLGraphics::kTempPoints}, {1665, 1666}, {0, 1}, {-10, 0}};
    // An outline has one point more than its degrees, as both ends count: 1665 gives 1666 and 0
    // gives a single point. Larger arcs stop at the size of the scratch area, and negative ones
    // record nothing.
    for (const Case& c : arcs) {
        canvas->clear();
        canvas->drawArc(30, 30, 20, 20, 0, c.arc);
        EXPECT_EQ(canvas->getVertexCount(), c.points) << c.arc;
        canvas->clear();
        canvas->fillArc(30, 30, 20, 20, 0, c.arc);
        // A filled arc takes at most one triangle per degree; the condition keeps the bound at
        // zero for the negative arc.
        EXPECT_LE(canvas->getVertexCount(), 3 * c.arc > 0 ? 3 * c.arc : 0) << c.arc;
    }
    canvas->clear();
    canvas->drawRoundRect(0, 0, 200, 200, 4000, 4000);
    EXPECT_EQ(canvas->getRoundPoints(4000, 4000)->length, 2 * CGLGraphics::kTempPoints);
    canvas->clear();
    canvas->fillRoundRect(0, 0, 200, 200, 4000, 10);
    EXPECT_EQ(canvas->getVertexCount() % 3, 0);
    // Four corners with 1665 triangles each make exactly the number compared with; the vertices of
    // the three bands lift the count above it.
    EXPECT_GT(canvas->getVertexCount(), 4 * 1665 * 3);
}

TEST_F(CanvasTest, TexturedQuadsTakeTheAreaSizeAndSwapItWhenTurned) {
    Page p;
    canvas->drawTexture(p.wrapper, 0, 0, 10, 20);  // area 0 is 30 x 10
    EXPECT_EQ(vx(0), 10);
    EXPECT_EQ(vx(1), 40);
    EXPECT_EQ(vy(2), 20);
    EXPECT_EQ(vy(0), 30);
    canvas->clear();
    canvas->drawTexture(p.wrapper, 0, 5, 0, 0, -1, -1, -1);
    // A turned quad does not keep its corners at the usual vertex numbers, so the extent is
    // measured over all four.
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int i = 0; i < 4; ++i) {
        minX = std::min(minX, vx(i));
        maxX = std::max(maxX, vx(i));
        minY = std::min(minY, vy(i));
        maxY = std::max(maxY, vy(i));
    }
    EXPECT_EQ(maxX - minX, 10);  // 10 across
    EXPECT_EQ(maxY - minY, 30);  // 30 down
    // The box tested is the turned one: visible below a clip 12 wide.
    canvas->clear();
    // The clip starts at y = 25. Turned, the quad is 10 x 30 and reaches into it; a test with the
    // unturned height of 10 would have thrown the quad away.
    canvas->setClip(0, 25, 12, 10);
    canvas->drawTexture(p.wrapper, 0, 5, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 4);
}

TEST_F(CanvasTest, ColourlessQuadsRecordTheFilterOrOpaqueWhite) {
    Page p;
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    const _COLOR& white = canvas->getVertexBuffer()->head()[0].color;
    // A sum of four means that every channel, alpha included, is one.
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
    canvas->setColorFilter(static_cast<int>(0xFF0000FFu));
    canvas->drawTexture(p.wrapper, 1, 0, 0, 0);
    const _COLOR& blue = canvas->getVertexBuffer()->head()[4].color;
    EXPECT_EQ(blue.b, 1.0f);
    EXPECT_EQ(blue.r, 0.0f);
}

TEST_F(CanvasTest, RotatedQuadsTurnClockwiseAboutThePivot) {
    Page p;
    // The pivot does not shift the quad: at angle 0 its top-left is at (10, 20) although the pivot
    // is (7, 3), and the far corner is at (40, 30).
    canvas->drawTextureRotate(p.wrapper, 0, 7, 3, 0, 10, 20);  // 30 x 10, unturned
    // Vertex order: bottom-left, bottom-right, top-left, top-right.
    EXPECT_FLOAT_EQ(vx(2), 10);
    EXPECT_FLOAT_EQ(vy(2), 20);
    EXPECT_FLOAT_EQ(vx(1), 40);
    EXPECT_FLOAT_EQ(vy(1), 30);
    canvas->clear();
    canvas->drawTextureRotate(p.wrapper, 0, 0, 0, 90, 10, 20);
    // The image's top edge runs down from (10, 20).
    EXPECT_NEAR(vx(2), 10, 1e-4);
    EXPECT_NEAR(vy(2), 20, 1e-4);
    // Vertex 3 is the image's top-right corner. It sat 30 units to the right of the pivot and now
    // lies 30 below it, at y = 50, which is clockwise with y pointing down.
    EXPECT_NEAR(vx(3), 10, 1e-4);
    EXPECT_NEAR(vy(3), 50, 1e-4);
}

TEST_F(CanvasTest, SinesComeFromTheWholeDegreeTable) {
    // Sines are whole numbers scaled by 10000: one degree is 174.5 and rounds to 175. Angles are
    // brought into one turn first, so -30 matches 330 and 390 matches 30.
    struct Case {
        int degrees, sine;
    } cases[] = {{30, 5000}, {150, 5000}, {210, -5000}, {330, -5000}, {-30, -5000}, {390, 5000}, {1, 175}};
    for (const Case& c : cases)
        EXPECT_EQ(CGLGraphics::sinDegrees(c.degrees), c.sine) << c.degrees;
    EXPECT_EQ(CGLGraphics::cosDegrees(0), 10000);
    EXPECT_EQ(CGLGraphics::cosDegrees(90), 0);
}

// ---------------------------------------------------------------- strings

TEST_F(CanvasTest, StringAnchorsPlaceTheBox) {
    canvas->setFont(21);
    _wstring* s = string_create4("ab");
    const int w = canvas->getStringWidth(s), h = canvas->getFontHeight();
    ASSERT_GT(w, 0);
    // The anchor bits choose what lies on the given point: 1 the horizontal middle, 8 the right
    // edge, 2 the vertical middle and 32 the bottom. Both 20 and 0 mean the top-left. The halves
    // of width and height are whole-number divisions.
    struct Case {
        int anchor;
        float x, y;
    } cases[] = {{20, 100, 100}, {0, 100, 100}, {1 | 32, 100.0f - w / 2, 100.0f - h}, {8 | 2, 100.0f - w, 100.0f - h / 2}};
    for (const Case& c : cases) {
        canvas->clear();
        canvas->drawString(s, 100, 100, c.anchor);
        // Two characters make two quads. The assertion also guards the reads of vertex 2 that
        // follow.
        ASSERT_EQ(canvas->getVertexCount(), 8) << c.anchor;
        EXPECT_EQ(vx(2), c.x) << c.anchor;  // top-left vertex of the first glyph
        EXPECT_EQ(vy(2), c.y) << c.anchor;
    }
    object_free(reinterpret_cast<_object*>(s));
}

TEST_F(CanvasTest, NullAndVeryLongStrings) {
    canvas->drawString(nullptr, 0, 0, 20);
    canvas->draw3DString(nullptr, 0, 0, 20, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    EXPECT_EQ(canvas->getStringWidth(nullptr), 0);

    // More characters than 16 bits can count, to catch a counter that wraps at 65536; the string
    // is created with its length only and filled afterwards.
    _wstring* longText = string_create0(70000);
    ASSERT_NE(longText, nullptr);
    for (int i = 0; i < 70000; ++i)
        longText->units[i] = static_cast<uint16_t>('a' + i % 26);
    canvas->setFont(14);
    canvas->drawString(longText, 0, 0, 20);
    EXPECT_EQ(canvas->getVertexCount(), 70000 * 4);
    kavro_test::GlRecorder gl;
    canvas->apply();
    const Lines draws = gl.draws();
    // The letters share one glyph page, so the text is a single run of 70000 quads and is drawn in
    // seven pieces of 10000. The page was never named to this recorder and shows as a question
    // mark.
    ASSERT_EQ(draws.size(), 7u);
    EXPECT_EQ(draws.front(), "quads 10000 tex ?");
    object_free(reinterpret_cast<_object*>(longText));
}

}  // namespace

namespace {

// Coordinates, sizes and scales from scripts may be anything: every
// operation stays defined (the sanitizer build checks) and records at most
// its own vertices.
TEST_F(CanvasTest, ExtremeCoordinatesAndScalesStayDefined) {
    Page p;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int as a
    // literal. Sums such as x + width and negations overflow at these two ends, which is what the
    // loops are after.
    const int big = 2147483647, small = -2147483647 - 1;
    const int values[] = {small, -100000, -1, 0, 1, 100000, big};
    for (int a : values) {
        for (int b : {small, 0, big}) {
            // Clearing resets the clip and the translation, so each pair of values starts from the
            // default state and not from the extremes of the pair before.
            canvas->clear();
            canvas->setClip(a, b, big, big);
            canvas->drawLine(a, b, b, a);
            canvas->drawRect(a, b, big, big);
            canvas->fillRect(a, b, big, 1);
            canvas->drawRoundRect(a, b, big, big, a, b);
            canvas->fillRoundRect(a, b, big, big, b, a);
            canvas->drawArc(a, b, big, big, a, b);
            canvas->fillArc(a, b, big, big, b, 360);
            // The same extreme value serves as area number and as transform, so both are tried far
            // outside their ranges.
            canvas->drawTexture(p.wrapper, a, a, static_cast<float>(a), static_cast<float>(b), -1, -1, -1);
            canvas->drawTextureRotate(p.wrapper, 0, a, b, a, 0, 0);
            graphic_fill_cycle(canvas->asGraphic(), a, b, big);
            graphic_draw_ellipse(canvas->asGraphic(), a, b, big, big);
            canvas->translate(static_cast<float>(a), static_cast<float>(b), 0.0f);
            canvas->fillRect(0, 0, 10, 10);
            // A generous ceiling for everything recorded in one round. It catches point counts
            // that follow the huge radii and angles instead of the clamped ones.
            EXPECT_LE(canvas->getVertexCount(), 8 * 1666 * 3) << a << " " << b;
        }
    }
    // A scale can be zero, negative, huge or no number at all. The rectangle is recorded under
    // each of them, and the replay has to get through with exactly its one draw.
    for (float scale : {0.0f, -1.0f, 1e30f, std::nanf("")}) {
        canvas->clear();
        canvas->setClip(-5, -5, 10, 10);
        canvas->setScale(scale);
        canvas->fillRect(0, 0, 2, 2);
        kavro_test::GlRecorder gl;
        canvas->apply();
        EXPECT_EQ(gl.draws().size(), 1u) << scale;
    }
}

}  // namespace
