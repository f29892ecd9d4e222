// The text and drawing utility calls through assembled scripts: splitting
// with empty parts, distances without overflow, lines laid out for any
// width, and image numbers drawn frame by frame on a recording canvas.
#include "image/GraphicUtils.h"
#include "syscalls/syscall_calls.h"
#include "tests/image/imageset_fixture.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

class TextCalls : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
        CGlobal* ours = GLOBAL;
        env_ = new imageset_test::ScreenEnv(10);
        screenGlobal_ = GLOBAL;
        GLOBAL = ours;
    }
    void TearDown() override {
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
    imageset_test::ScreenEnv* env_ = nullptr;
    CGlobal* screenGlobal_ = nullptr;
};

TEST_F(TextCalls, SplittingAndDistances) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(sys(0x3510, {str("a\n\nb")})), (V{"a", "", "b"}));
    EXPECT_EQ(texts(sys(0x3510, {str("a\n")})), (V{"a", ""}));
    EXPECT_EQ(texts(sys(0x3510, {str("abc")})), (V{"abc"}));
    EXPECT_EQ(texts(sys(0x3511, {str("a,b;,c"), str(",;")})), (V{"a", "b;", "c"})) << "the first unit only";
    EXPECT_EQ(sys(0x3510, {0}), 0);
    EXPECT_EQ(sys(0x3511, {str("a"), str("")}), 0);
    EXPECT_EQ(sys(0x3501, {0, 0, 3, 4}), 5);
    EXPECT_EQ(sys(0x3501, {0, 0, 100000, 0}), 100000);
    EXPECT_EQ(sys(0x3501, {-100000, -100000, 100000, 100000}), 282842);
}

TEST_F(TextCalls, LinesForAnyWidth) {
    for (int width : {0, -5, 1, 40, 1000}) {
        auto lines = texts(sys(0x3500, {str("one two three four"), width}));
        EXPECT_FALSE(lines.empty()) << width;
    }
    EXPECT_EQ(sys(0x3500, {0, 40}), 0);
}

TEST_F(TextCalls, TextSizeWithFont) {
    auto size = [&](std::vector<int32_t> args) {
        auto* r = as<_intarr>(sys(0x3622, args));
        return r && r->length >= 2 ? std::vector<int>{r->data[0], r->data[1]} : std::vector<int>{};
    };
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
    EXPECT_EQ(sys(0x3514, {canvas, set, 100, str("12:30"), 50, 20, 2, 0}), 60);
    const _VERTEX* v = env_->canvas->getVertexBuffer()->head();
    ASSERT_EQ(env_->canvas->getVertexCount(), 20) << "five frames";
    for (int q = 0; q < 5; ++q) {
        float left = std::min(std::min(v[4 * q].x, v[4 * q + 1].x), std::min(v[4 * q + 2].x, v[4 * q + 3].x));
        EXPECT_EQ(left, 50.0f + 12 * q) << q;
    }
    EXPECT_EQ(sys(0x3514, {0, set, 100, str("12"), 0, 0, 0, 0}), 0) << "the graphic is required";
    EXPECT_EQ(sys(0x3514, {canvas, 0, 100, str("12"), 0, 0, 0, 0}), 0);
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

}  // namespace
