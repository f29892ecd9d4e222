// The particle renderer drawn on the headless GL context and read back: a
// white particle covers exactly its quad, and an additive particle over
// grey gives the value of the darken-then-add passes.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "lib/object.h"
#include "render/GLGraphics.h"
#include "tests/particles/renderer/renderer_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::RgbaImage;
using kavro_test::rgba;
using renderer_test::FakeImageSets;

constexpr int kW = 64, kH = 48;

class RendererGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }

    void SetUp() override {
        kavro_test::CanvasGlTest::SetUp();
        mgr = ParticleSystemManager::getSingletonPtr();
        ps = mgr->createSystemImpl(nullptr, 4);
        ps->configureRenderer();
        // With this origin the quad runs right from the position and, y pointing up, below it by
        // -height to 0, which makes the position the corner with the smallest screen coordinates.
        ps->setBillboardOrigin(BBO_TOP_LEFT);
    }
    void TearDown() override {
        // The system goes before its manager, and both go before the base fixture takes the canvas
        // down.
        ParticleSystemManager::destroySystemImpl(ps);
        ParticleSystemManager::freeInstance();
        kavro_test::CanvasGlTest::TearDown();
    }

    // One particle w x h whose top-left lies at screen (x, y).
    Particle* spawnAt(int x, int y, int w, int h) {
        Particle* p = ps->createParticle();
        // Particle y points up and screen y down, hence the sign: a particle for (10, 12) sits at
        // y = -12, its 8 high quad covers -20..-12, and that is rows 12 to 20 on screen.
        p->position = Vector3(static_cast<float>(x), static_cast<float>(-y), 0.0f);
        p->direction = Vector3::ZERO;
        p->setDimensions(static_cast<float>(w), static_cast<float>(h));
        p->setRotation(Radian(0.0f));
        p->mBirthPosition = Vector2(0, 0);
        p->mBirthRotation = 0;
        // A full remaining life selects frame 0, the one area the tests define.
        p->timeToLive = p->totalTimeToLive = 1.0f;
        p->colour = ColourValue(1, 1, 1, 1);
        return p;
    }
    void usePicture(CGLTextureWrapper* wrapper) {
        _object* set = FakeImageSets::make(wrapper, 1);
        ps->setImageSet(set);
        object_free(set);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the fake destructor is
    // still installed when the system lets go of its image set.
    FakeImageSets images;
    ParticleSystemManager* mgr = nullptr;
    ParticleSystem* ps = nullptr;
};

TEST_F(RendererGl, AWhiteParticleCoversItsQuad) {
    CGLTexture page(GL_UNSIGNED_BYTE, kavro_test::solid_bitmap(8, 8, rgba(255, 255, 255)));
    CGLTextureWrapper wrapper(&page, 1);
    wrapper.defineArea(0, 0, 8, 8);
    usePicture(&wrapper);
    spawnAt(10, 12, 8, 8);
    ps->_render(canvas, 0, 0, 0);
    const RgbaImage img = frame();
    RgbaImage expected(kW, kH, 0);
    expected.fillRect(10, 12, 8, 8, rgba(255, 255, 255));
    EXPECT_TRUE(kavro_test::ImagesMatch(img, expected, 2, "white_particle"));
}

TEST_F(RendererGl, AnAdditiveParticleOverGrey) {
    CGLTexture page(GL_UNSIGNED_BYTE, kavro_test::solid_bitmap(8, 8, rgba(255, 64, 0, 128)));
    CGLTextureWrapper wrapper(&page, 1);
    wrapper.defineArea(0, 0, 8, 8);
    usePicture(&wrapper);
    ps->setAdditive(true);
    canvas->setColor(static_cast<int>(0xFF808080u));
    canvas->fillRect(0, 0, kW, kH);
    // The two passes belong to an additive batch, so it must be open before the particle is drawn;
    // the grey already lies in the batch before it.
    canvas->newBatch(1);
    spawnAt(20, 16, 8, 8);
    ps->_render(canvas, 0, 0, 0);
    canvas->newBatch(0);
    const RgbaImage img = frame();
    // The darken pass leaves 128 * (1 - 128/255), about 64, in each channel; the add pass then
    // brings 255, 64 and 0 times 128/255, giving about 192, 96 and 64.
    const uint32_t lit = kavro_test::additive_over_grey(128, 255, 64, 0, 128);
    RgbaImage expected(kW, kH, rgba(128, 128, 128));
    expected.fillRect(20, 16, 8, 8, lit);
    EXPECT_TRUE(kavro_test::ImagesMatch(img, expected, 2, "additive_particle"));
}

}  // namespace
