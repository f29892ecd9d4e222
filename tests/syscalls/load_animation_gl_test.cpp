// test-labels: gl
// Animation sets loaded by name through a script on the headless GL canvas:
// a set not kept binds the images the cache does not hold into the
// script's pool, so its frames draw; a kept one is left to the cache; a
// name that cannot be loaded gives the null handle.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/resourcemanager.h"
#include "tests/syscalls/canvas_calls_fixture.h"
#include "tools/ctnwriter.h"

namespace {

using namespace canvas_calls;

const auto* const kSetOutlivingTheManager = ::testing::AddGlobalTestEnvironment(new SetOutlivingTheManager);

constexpr uint32_t kBlue = rgba(0, 0, 255);

void write_file(const std::string& path, const fixtures::Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class LoadAnimation : public CanvasCalls {
protected:
    void SetUp() override {
        CanvasCalls::SetUp();
        folder_ = std::string(KAVRO_TEST_OUTPUT) + "/load_animation_" + std::to_string(getpid()) + "/";
        mkdir(KAVRO_TEST_OUTPUT, 0700);
        mkdir(folder_.c_str(), 0700);
        rm_ = new ResourceManager();
        object_free(reinterpret_cast<_object*>(rm_->writableFolder));
        object_free(reinterpret_cast<_object*>(rm_->shippedFolder));
        rm_->writableFolder = string_create4(folder_.c_str());
        rm_->shippedFolder = string_create4(folder_.c_str());
        // The blue 8 x 6 frame with its corner at (20, 10) of the set.
        fixtures::CtnDesc d;
        d.frames = {{{0, 1, 0, 20, 10}}};
        d.animates = {{{0, 0, 0, 3}}};
        d.imageNames = {"blue.ruk"};
        write_file(folder_ + "hero.ctn", fixtures::ctn_write(d));
        write_file(folder_ + "blue.ruk", animateset_test::palette_image());
    }
    void TearDown() override {
        delete rm_;
        const std::string cmd = "rm -rf '" + folder_ + "'";
        (void)!system(cmd.c_str());
        CanvasCalls::TearDown();
    }
    _imageset* image_of(int set) {
        auto* s = calls.as<_RukAnimateSet>(set);
        _object* slot = s && s->images && s->images->length > 0 ? s->images->data[0] : nullptr;
        return slot && slot->tag == TAG_IMAGESET ? reinterpret_cast<_imageset*>(slot) : nullptr;
    }
    std::string folder_;
    ResourceManager* rm_ = nullptr;
};

TEST_F(LoadAnimation, ASetNotKeptBindsItsImagesIntoTheScriptsPool) {
    const int set = calls.sys(0x0400, {calls.str("hero.ctn"), 0});
    ASSERT_NE(set, 0);
    EXPECT_EQ(calls.obj(set)->tag, TAG_RUKANIMATESET);
    const int held = calls.keep(object_addref(calls.obj(set)));
    calls.sys(0x0403, {held, screen, 0, 10, 10});
    EXPECT_EQ(count(shot(), kBlue), 8 * 6);
    _imageset* image = image_of(held);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(text_of(image->poolName), "ui") << "bound into the script's pool";
    const std::string texture = text_of(image->textureName);
    EXPECT_TRUE(texture.size() >= 8 && texture.compare(texture.size() - 8, 8, "blue.ruk") == 0)
        << "under its own name: " << texture;
    EXPECT_EQ(calls.sys(0x0400, {calls.str("missing.ctn"), 0}), 0);
    EXPECT_EQ(calls.sys(0x0400, {calls.str("../hero.ctn"), 2}), 0);
}

TEST_F(LoadAnimation, AKeptSetIsLeftToTheCache) {
    const int set = calls.sys(0x0400, {calls.str("hero.ctn"), 1});
    ASSERT_NE(set, 0);
    _imageset* image = image_of(set);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(text_of(image->poolName), "ui") << "left as the cache has it";
}

}  // namespace
