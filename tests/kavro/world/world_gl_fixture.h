// Shared fixture of the world's GL tests: a canvas over a surface of the
// test's size, the world's fake services drawing onto it with that view
// size, and everything the fakes and the sprite pool hold dropped after each
// test.
#pragma once

#include "tests/kavro/world/world_fixture.h"
#include "tests/support/canvas_fixture.h"

namespace world_test {

template <int Width, int Height>
class WorldGlTest : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return Width; }
    int surfaceHeight() const override { return Height; }
    void SetUp() override {
        CanvasGlTest::SetUp();
        install_fakes();
        fakes().canvas = canvas;
        fakes().viewWidth = Width;
        fakes().viewHeight = Height;
    }
    void TearDown() override {
        release(fakes().world);
        release(fakes().sprites);
        fakes() = Fakes();
        sprite_pool().clear();
        worldservices_reset();
        CanvasGlTest::TearDown();
    }
};

}  // namespace world_test
