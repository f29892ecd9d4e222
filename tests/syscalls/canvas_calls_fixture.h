// The system-call fixture over the headless GL canvas: a game main object
// whose frame canvas is open on the whole surface, the screen handle, and
// shots of what was drawn.
#pragma once

#include <GLES2/gl2.h>

#include "tests/image/animateset_fixture.h"
#include "tests/syscalls/syscall_fixture.h"
#include "tests/support/canvas_fixture.h"

namespace canvas_calls {

using kavro_test::rgba;
using kavro_test::RgbaImage;

constexpr int kSize = 64;
constexpr uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0);

// The script side of the test: the system-call fixture run by hand inside
// the GL fixture (its heap spans the canvas, which must leave nothing).
class Calls : public SyscallTest {
public:
    void TestBody() override {}
    void open() { SetUp(); }
    void close() { TearDown(); }
    using SyscallTest::keep;
    using SyscallTest::make_game;
    using SyscallTest::obj;
    using SyscallTest::str;
    using SyscallTest::sys;
    // Lets go of a permanent handle before the heap outlives what its
    // object's free hook needs.
    void drop(int handle) { uivm_freeAddr(host_, handle); }
    template <typename T>
    T* as(int h) {
        return SyscallTest::as<T>(h);
    }
};

class CanvasCalls : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kSize; }
    int surfaceHeight() const override { return kSize; }
    void SetUp() override {
        calls.open();
        CanvasGlTest::SetUp();
        TestGame* game = calls.make_game();
        game->graphics = canvas;
        game->setViewWidth(kSize);
        game->setViewHeight(kSize);
        screen = calls.sys(0x0102);
        ASSERT_NE(screen, 0);
    }
    void TearDown() override {
        GLOBAL->gameMain->graphics = nullptr;
        CanvasGlTest::TearDown();
        calls.close();
    }

    // What was drawn since the last shot; the surface is cleared after.
    RgbaImage shot() {
        RgbaImage img = frame();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return img;
    }
    void colour(uint32_t argb) { calls.sys(0x0103, {screen, static_cast<int>(argb)}); }
    static int count(const RgbaImage& img, uint32_t word) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                n += img.at(x, y) == word;
        return n;
    }

    Calls calls;
    int screen = 0;
};

// A set the heap frees after the texture manager was torn down leaves the
// manager a few blocks, kept until the next teardown. Every test's heap
// outlives its canvas, so each one frees those of the test before and
// leaves its own; the first test finds those of this set.
class SetOutlivingTheManager : public ::testing::Environment {
public:
    void SetUp() override {
        kavro_test::GlContext* gl = kavro_test::GlContext::get();
        if (!gl || !gl->makeCurrent(kSize, kSize))
            return;
        kavro_test::ensure_default_programs();
        CGLGraphics* canvas = kavro_test::canvas_open(kSize, kSize);
        _bytearr* bytes = fixtures::to_bytearr(animateset_test::palette_image());
        _imageset* set = imageset_create3(bytes);
        animateset_test::release(bytes);
        _wstring* pool = string_create4("ui");
        _wstring* name = string_create4("dlm");
        imageset_bindTexture(set, pool, name, 0, 1);
        animateset_test::release(pool);
        animateset_test::release(name);
        kavro_test::canvas_close(canvas);
        animateset_test::release(set);
        gl->release();
    }
};
}  // namespace canvas_calls
