// The renderer draws real image sets by default: a bound set's frames show
// in the quads, while an unbound set or an object that is no image set
// draws nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "image/imageset.h"
#include "lib/object.h"
#include "lib/string.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/renderer/ParticleSystemRenderer.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tools/pngfixture.h"

namespace {

fixtures::Bytes strip(int w, int h) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = 6;
    for (int i = 0; i < w * h; ++i)
        for (uint8_t b : {uint8_t(255), uint8_t(i), uint8_t(0), uint8_t(255)})
            s.samples.push_back(b);
    return fixtures::png_write(s);
}

class ParticleImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CGLGraphics::screenWidth = 128;
        CGLGraphics::screenHeight = 128;
        CGLGraphics::setViewScale(1.0f);
        // The systems draw through the renderer once its hook is in; the
        // engine library has it from start-up, a test linking only what it
        // uses installs it.
        ParticleSystemRenderer::install();
        canvas = new CGLGraphics(64);
        mgr = ParticleSystemManager::getSingletonPtr();
        ps = mgr->createSystemImpl(nullptr, 2);
        ps->configureRenderer();
        Particle* p = ps->createParticle();
        p->position = Vector3(10, -10, 0);
        p->setDimensions(8, 8);
        p->setRotation(Radian(0.0f));
        p->timeToLive = 0.3f;  // of 1 s: frame 2 of 4
        p->totalTimeToLive = 1.0f;
        p->colour = ColourValue(1, 1, 1, 1);
    }
    void TearDown() override {
        ParticleSystemManager::destroySystemImpl(ps);
        ParticleSystemManager::freeInstance();
        object_free(canvas->asObject());
        CGLTextureManager::destroy();
    }
    _imageset* grid(int columns) {
        const fixtures::Bytes png = strip(8 * columns, 8);
        _bytearr* bytes = fixtures::to_bytearr(png);
        _imageset* set = imageset_create8(bytes, 1, columns);
        object_free(reinterpret_cast<_object*>(bytes));
        return set;
    }

    CGLGraphics* canvas = nullptr;
    ParticleSystemManager* mgr = nullptr;
    ParticleSystem* ps = nullptr;
};

TEST_F(ParticleImageSourceTest, ABoundImageSetShowsTheFrameOfTheParticlesAge) {
    _imageset* set = grid(4);
    ASSERT_NE(set, nullptr);
    _wstring* pool = string_create4("particle");
    _wstring* name = string_create4("spark.png");
    imageset_bindTexture(set, pool, name, 0, 1);
    object_free(reinterpret_cast<_object*>(pool));
    object_free(reinterpret_cast<_object*>(name));
    ASSERT_NE(set->texture, nullptr);
    ps->setImageSet(&set->head);
    object_free(&set->head);

    ps->_render(canvas, 0, 0, 0);
    ASSERT_EQ(canvas->getVertexCount(), 4);
    _VERTEX expected[4];
    set->texture->getAreaParam(2, 0, expected);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas->getVertexBuffer()->head()[i].u, expected[i].u);
        EXPECT_EQ(canvas->getVertexBuffer()->head()[i].v, expected[i].v);
    }
}

TEST_F(ParticleImageSourceTest, UnboundSetsAndOtherObjectsDrawNothing) {
    _imageset* set = grid(2);
    ASSERT_NE(set, nullptr);
    ps->setImageSet(&set->head);
    object_free(&set->head);
    ps->_render(canvas, 0, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);

    _wstring* notASet = string_create4("spark");
    ps->setImageSet(&notASet->head);
    object_free(&notASet->head);
    ps->_render(canvas, 0, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
}

}  // namespace
