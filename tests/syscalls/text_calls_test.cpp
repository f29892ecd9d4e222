// The text and drawing utility calls through assembled scripts: splitting
// with empty parts, distances without overflow, lines laid out for any
// width, and image numbers drawn frame by frame on a recording canvas.
#include <algorithm>

#include "image/GraphicUtils.h"
#include "image/StringUtils.h"
#include "ui/ggui.h"
#include "ui/gutility.h"
#include "syscalls/syscall_calls.h"
#include "tests/image/imageset_fixture.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

// Runs the text and drawing calls against a canvas that records vertices, so drawing can be
// compared as plain numbers. The class adds a screen environment to the shared fixture; it is
// built and destroyed under its own GLOBAL, while the tests run under the fixture's. Drawing tests
// make a call, take the quads with drawn, which also empties the canvas, then draw the same thing
// through the utility and compare. Image sets and canvas handles have to be released inside the
// test, before TearDown deletes the environment.
class TextCalls : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
        // Building the screen environment may replace GLOBAL, so the fixture's object is set aside
        // and put back. What the environment left there is remembered for its own teardown.
        CGlobal* ours = GLOBAL;
        env_ = new imageset_test::ScreenEnv(10);
        screenGlobal_ = GLOBAL;
        GLOBAL = ours;
    }
    void TearDown() override {
        // The environment is deleted under the GLOBAL it was built with. The fixture's object then
        // has to be back in place, because SyscallTest::TearDown deletes whatever GLOBAL points
        // to.
        CGlobal* ours = GLOBAL;
        GLOBAL = screenGlobal_;
        delete env_;
        GLOBAL = ours;
        syscall_calls_reset();
        SyscallTest::TearDown();
    }
    std::vector<std::string> texts(int handle) {
        std::vector<std::string> out;
        auto* parts = as<_objectarr>(handle);
        for (int i = 0; parts && i < parts->length; ++i)
            out.push_back(parts->data[i] && parts->data[i]->tag == TAG_WSTRING
                              ? text_of(reinterpret_cast<_wstring*>(parts->data[i]))
                              : "<none>");
        return out;
    }
    // The canvas's quads as their left and top corners and colour, in order.
    std::vector<std::vector<float>> drawn() {
        std::vector<std::vector<float>> out;
        const _VERTEX* v = env_->canvas->getVertexBuffer()->head();
        for (int q = 0; q + 3 < env_->canvas->getVertexCount(); q += 4) {
            float left = v[q].x, top = v[q].y;
            // Taking the smallest x and y of the four vertices makes the result independent of the
            // order in which a quad's corners were written. The colour is read from the first
            // vertex alone.
            for (int k = 1; k < 4; ++k) {
                left = std::min(left, v[q + k].x);
                top = std::min(top, v[q + k].y);
            }
            out.push_back({left, top, v[q].color.r, v[q].color.g, v[q].color.b, v[q].color.a});
        }
        // Emptying the canvas here means that the next drawn returns just what was drawn in
        // between.
        env_->canvas->clear();
        return out;
    }
    imageset_test::ScreenEnv* env_ = nullptr;
    CGlobal* screenGlobal_ = nullptr;
};

TEST_F(TextCalls, SplittingAndDistances) {
    using V = std::vector<std::string>;
    // Empty parts are kept, both between two line breaks and after a final one.
    EXPECT_EQ(texts(sys(0x3510, {str("a\n\nb")})), (V{"a", "", "b"}));
    EXPECT_EQ(texts(sys(0x3510, {str("a\n")})), (V{"a", ""}));
    EXPECT_EQ(texts(sys(0x3510, {str("abc")})), (V{"abc"}));
    EXPECT_EQ(texts(sys(0x3511, {str("a,b;,c"), str(",;")})), (V{"a", "b;", "c"})) << "the first unit only";
    EXPECT_EQ(sys(0x3510, {0}), 0);
    EXPECT_EQ(sys(0x3511, {str("a"), str("")}), 0);
    EXPECT_EQ(sys(0x3501, {0, 0, 3, 4}), 5);
    EXPECT_EQ(sys(0x3501, {0, 0, 100000, 0}), 100000);
    // Both sides are 200000, and each square is 4 * 10^10, far past 32 bits. The root is about
    // 282842.7 and is cut to 282842.
    EXPECT_EQ(sys(0x3501, {-100000, -100000, 100000, 100000}), 282842);
}

TEST_F(TextCalls, LinesForAnyWidth) {
    // Widths of 0 and below leave no room for any text, yet the call must still return, with at
    // least one line. Where the lines break is not checked.
    for (int width : {0, -5, 1, 40, 1000}) {
        auto lines = texts(sys(0x3500, {str("one two three four"), width}));
        EXPECT_FALSE(lines.empty()) << width;
    }
    EXPECT_EQ(sys(0x3500, {0, 40}), 0);
}

TEST_F(TextCalls, TextSizeWithFont) {
    // The arguments are the text, the graphic, the font name and the height. Any answer without
    // two values becomes an empty vector, which is why the size is asserted before an element is
    // read.
    auto size = [&](std::vector<int32_t> args) {
        auto* r = as<_intarr>(sys(0x3622, args));
        return r && r->length >= 2 ? std::vector<int>{r->data[0], r->data[1]} : std::vector<int>{};
    };
    // keep gives up the reference it is passed, so one is added first; otherwise the environment's
    // canvas would lose a reference it still needs.
    int canvas = keep(object_addref(env_->canvas->asObject()));
    auto current = size({str("abc"), 0, 0, 0});
    ASSERT_EQ(current.size(), 2u) << "the frame canvas at its font height";
    EXPECT_GT(current[0], 0);
    EXPECT_GT(current[1], 0);
    auto twelve = size({str("abc"), 0, 0, 12});
    ASSERT_EQ(twelve.size(), 2u);
    EXPECT_EQ(twelve[1], 12);
    EXPECT_EQ(size({str("abc"), canvas, 0, 12}), twelve) << "a given graphic measures alike";
    auto big = size({str("abc"), 0, str("serif"), 36});
    ASSERT_EQ(big.size(), 2u);
    EXPECT_EQ(big[1], 36);
    EXPECT_EQ(size({str("abc"), 0, 0, -3}), current) << "no height: the graphic's own";
    EXPECT_EQ(sys(0x3622, {0, 0, 0, 0}), 0) << "no text";
    EXPECT_EQ(sys(0x3622, {str("abc"), str("not a graphic"), 0, 0}), 0);
    EXPECT_EQ(sys(0x3622, {str("abc"), 0, canvas, 0}), 0) << "a font name of another kind";
}

TEST_F(TextCalls, ImageNumbersDrawFrameByFrame) {
    using namespace imageset_test;
    // 200 glyph frames of 10 x 8 in one strip: frame 100 is "0".
    _imageset* digits = grid_from(png_of(2000, 8, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x); }), 1, 200);
    bind(digits, "ui", "digits.png");
    int set = keep(digits);
    int canvas = keep(object_addref(env_->canvas->asObject()));
    // Five glyphs, the colon included, each move on by the frame width 10 plus the gap 2, so the
    // returned width is 5 * 12 = 60.
    EXPECT_EQ(sys(0x3514, {canvas, set, 100, str("12:30"), 50, 20, 2, 0}), 60);
    const _VERTEX* v = env_->canvas->getVertexBuffer()->head();
    ASSERT_EQ(env_->canvas->getVertexCount(), 20) << "five frames";
    for (int q = 0; q < 5; ++q) {
        // The left edges should be 50, 62, 74, 86 and 98.
        float left = std::min(std::min(v[4 * q].x, v[4 * q + 1].x), std::min(v[4 * q + 2].x, v[4 * q + 3].x));
        EXPECT_EQ(left, 50.0f + 12 * q) << q;
    }
    EXPECT_EQ(sys(0x3514, {0, set, 100, str("12"), 0, 0, 0, 0}), 0) << "the graphic is required";
    EXPECT_EQ(sys(0x3514, {canvas, 0, 100, str("12"), 0, 0, 0, 0}), 0);
    // Drops the quads of the number, so that the count of 0 below speaks for the tiling calls
    // alone.
    env_->canvas->clear();
    // A frame of no width tiles nothing and ends.
    _imageset* empty = grid_from(png_of(0 + 1, 1, [](int, int) { return 0u; }), 1, 1);
    int unbound = keep(empty);
    EXPECT_EQ(sys(0x3507, {canvas, 0, 0, 100, unbound, 0, 0}), 0);
    EXPECT_EQ(sys(0x3509, {canvas, 0, 0, 100, 100, unbound, 0}), 0);
    EXPECT_EQ(sys(0x3508, {canvas, 0, 0, 100, set, -1, 0}), 0);
    EXPECT_EQ(env_->canvas->getVertexCount(), 0);
    // The sets hold textures of the screen's manager: they go before it.
    for (int h : {set, unbound, canvas})
        uivm_freeAddr(host_, h);
}

// Each call hands its arguments to the utility in the order the call's
// table gives: what a call draws equals what the utility draws when it is
// called by hand with the arguments so placed (distinct values, so a swap
// shows), and something is drawn at all.
TEST_F(TextCalls, DrawingCallsPassTheirArgumentsInOrder) {
    using namespace imageset_test;
    _imageset* digits = grid_from(png_of(2000, 8, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x); }), 1, 200);
    bind(digits, "ui", "digits.png");
    int set = keep(digits);
    int canvas = keep(object_addref(env_->canvas->asObject()));
    _graphic* g = env_->canvas->asGraphic();
    _wstring* mixed = string_create4("ab<c00FF00>cd</c>");
    _wstring* number = string_create4("3+4");
    // The handles get references of their own, because the raw strings are also passed straight to
    // the utilities and are released separately at the end.
    int mixedHandle = keep(object_addref(reinterpret_cast<_object*>(mixed)));
    int numberHandle = keep(object_addref(reinterpret_cast<_object*>(number)));
    env_->canvas->clear();

    int result = sys(0x3502, {canvas, mixedHandle, 11, 23, static_cast<int>(0xFF112233u), 1, 0});
    auto byCall = drawn();
    // The utility takes one more value than the call, a 0 between the colour and the last two
    // arguments. Running it also draws on the emptied canvas, which the next line compares with
    // the call's quads.
    EXPECT_EQ(result, GraphicUtils::DrawMixedText(g, mixed, 11, 23, static_cast<int>(0xFF112233u), 0, 1, 0));
    EXPECT_EQ(byCall, drawn());
    EXPECT_FALSE(byCall.empty()) << "mixed text drawn";
    EXPECT_GT(result, 11) << "the x after the text";

    sys(0x3503, {canvas, mixedHandle, 31, 7, static_cast<int>(0xFF445566u), static_cast<int>(0xFF000000u), 20});
    byCall = drawn();
    GraphicUtils::Draw3DString(g, mixed, 31, 7, static_cast<int>(0xFF445566u), static_cast<int>(0xFF000000u), 20, 0);
    EXPECT_EQ(byCall, drawn());
    EXPECT_FALSE(byCall.empty()) << "outlined text drawn";

    sys(0x3512, {canvas, 5, 6, 70, 40});
    byCall = drawn();
    GraphicUtils::DrawBack(g, 5, 6, 70, 40);
    EXPECT_EQ(byCall, drawn());
    EXPECT_FALSE(byCall.empty()) << "the panel background drawn";

    sys(0x351C, {canvas, set, 100, numberHandle, 40, 9, 150, 50, 3, 0, 80});
    byCall = drawn();
    GraphicUtils::DrawImageNumber(g, digits, 100, number, 40, 9, 150, 50, 3, 0, 80);
    EXPECT_EQ(byCall, drawn());
    EXPECT_EQ(byCall.size(), 3u) << "three glyphs";

    // The configuration's number set, frames first frame + digit.
    GAME_CONFIG->numberImageSet = digits;
    // With first frame 100, the number 305 uses frames 103, 100 and 105, which makes three quads.
    EXPECT_EQ(sys(0x351A, {canvas, 305, 12, 20, 100, 0}), 0);
    byCall = drawn();
    ASSERT_EQ(byCall.size(), 3u);
    EXPECT_LT(byCall[0][0], byCall[1][0]) << "left to right";
    GraphicUtils::drawImageNumber(g, 305, 12, 20, 100, 0);
    EXPECT_EQ(byCall, drawn());
    sys(0x351A, {0, 305, 12, 20, 100, 0});
    EXPECT_TRUE(drawn().empty()) << "nothing for a null graphic";
    GAME_CONFIG->numberImageSet = nullptr;

    // Measures draw nothing; the toolkit measures with the canvas's font.
    UI::GGui::getInstance()->setGraphicContext(g);
    int measure = sys(0x3504, {mixedHandle});
    // With no graphic and x at 0 the utility draws nothing, and the x it returns after the text is
    // the width.
    EXPECT_EQ(measure, GraphicUtils::DrawMixedText(nullptr, mixed, 0, 0, 0, 0, 1, 0));
    EXPECT_GT(measure, 0);
    int height = sys(0x351B, {mixedHandle, 1});
    EXPECT_EQ(height, UI::GUtility::getMixedStrPreferedHeight(mixed, 1));
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 50);
    EXPECT_EQ(sys(0x351B, {0, 0}), height) << "no text: the font height alone";
    // This list belongs to the test and is freed below, while the call's list is held by its
    // handle. The two are compared by number of runs, not by content.
    _vector* runs = StringUtils::FormatString(mixed, 200, 0);
    auto* byRuns = as<_vector>(sys(0x3513, {mixedHandle, 200}));
    ASSERT_NE(byRuns, nullptr);
    EXPECT_EQ(vector_size(byRuns), vector_size(runs));
    EXPECT_GE(vector_size(byRuns), 2) << "a plain and a coloured run";
    object_free(reinterpret_cast<_object*>(runs));
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(sys(0x3513, {0, 200}), 0);

    // The toolkit was given the canvas as its graphic context, so it is torn down before the
    // canvas handle is released.
    UI::GGui::tearDown();
    object_free(reinterpret_cast<_object*>(mixed));
    object_free(reinterpret_cast<_object*>(number));
    for (int h : {set, canvas})
        uivm_freeAddr(host_, h);
}

}  // namespace
