// The canvas's font image and the shared text context over it: the image
// exists from load, start-up makes the context, a canvas made then takes its
// font size from it, and shutdown gives it back so a later start-up in the
// same process begins as the first did.
#include <gtest/gtest.h>

#include "tests/support/services_env.h"
#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "codec/image.h"
#include "jni/entry/gmain.h"
#include "framework/global.h"
#include "lib/memory.h"
#include "render/GLGraphics.h"

namespace {

TEST(FontImage, ExistsFromLoadWithoutPixelsOrAGraphic) {
    _image* font = CGLGraphics::fontImage;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(image_get_width(font), 48);
    EXPECT_EQ(image_get_height(font), 48);
    ASSERT_NE(font->picture, nullptr);
    EXPECT_EQ(font->picture->pixels, nullptr);
    EXPECT_EQ(font->graphic, nullptr) << "nothing outside a start-up holds its graphic";
    EXPECT_EQ(CGLGraphics::gc, nullptr);
}

TEST(FontImage, StartUpMakesTheSharedContextAndShutdownGivesItBack) {
    ASSERT_EQ(GLOBAL, nullptr);
    const int64_t blocks = Memory_Stats().liveBlocks;
    gmain_create(720, 480);
    ASSERT_NE(GLOBAL, nullptr);
    _graphic* shared = CGLGraphics::gc;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, CGLGraphics::fontImage->graphic) << "the font image's own graphic";
    EXPECT_EQ(shared->image, CGLGraphics::fontImage);
    CTextRasteriser* text = graphic_text_context(shared);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetBufferWidth(), 48);
    EXPECT_EQ(text->GetBufferHeight(), 48);

    // A canvas made now starts at the context's setting font height.
    text->SetFontHeight(23);
    {
        CGLGraphics canvas(10);
        EXPECT_EQ(canvas.getFont(), 23);
    }
    object_addref(&shared->head);  // a holder that outlives the game
    gmain_free();
    EXPECT_EQ(CGLGraphics::gc, nullptr);
    ASSERT_NE(CGLGraphics::fontImage, nullptr);
    EXPECT_EQ(CGLGraphics::fontImage->graphic, nullptr);
    EXPECT_EQ(image_get_width(CGLGraphics::fontImage), 48);
    EXPECT_EQ(shared->image, nullptr) << "detached, not pointing at a released image";
    EXPECT_EQ(object_free(&shared->head), 0);
    EXPECT_EQ(Memory_Stats().liveBlocks, blocks) << "runtime blocks leaked";

    // A second start-up in the same process gets a context of its own.
    gmain_create(720, 480);
    ASSERT_NE(CGLGraphics::gc, nullptr);
    EXPECT_EQ(CGLGraphics::gc->image, CGLGraphics::fontImage);
    EXPECT_EQ(graphic_text_context(CGLGraphics::gc)->GetSettingFontHeight(),
              CFakeTextRasteriser::kDefaultFontHeight) << "not the height the first game set";
    gmain_free();
    EXPECT_EQ(CGLGraphics::gc, nullptr);
    EXPECT_EQ(Memory_Stats().liveBlocks, blocks);
    services_env_reinstall();  // the shutdown reset them
    CGLTextureManager::destroy();
}

}  // namespace
