// Registration on loader threads while the GL thread runs frames: the loader
// threads only place and queue, the GL thread binds, uploads and deletes.
// test-labels: gl tsan
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/threads/monitor.h"
#include "framework/global.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "tests/support/gl_harness.h"

namespace {

// The caller owns the string and must release it.
_wstring* text(const std::string& s) { return string_create4(s.c_str()); }
void release(void* value) { object_free(static_cast<_object*>(value)); }

class PoolThreads : public kavro_test::GlTest {
protected:
    // GLOBAL and its monitor are in place before anything else starts, so the loader threads find
    // them ready.
    void SetUp() override {
        global.monitor = synchronized_create();
        GLOBAL = &global;
        GlTest::SetUp();
    }
    void TearDown() override {
        CGLTextureManager::destroy();
        GlTest::TearDown();
        // Taken down in reverse: the global pointer is cleared before the monitor behind it is
        // freed.
        GLOBAL = nullptr;
        synchronized_free(global.monitor);
        global.monitor = nullptr;
    }
    CGlobal global;
};

// One loader: registers image sets into its pool, unregisters some of them
// again, and now and then swaps a compressed image. Returns the names it
// left registered.
std::vector<std::string> load(const std::string& poolName, unsigned seed, int images) {
    // A fixed seed gives each loader the same sizes and choices in every run; only the
    // interleaving of the threads varies.
    std::mt19937 random(seed);
    _wstring* pool = text(poolName);
    // Sides are at most 64, so a set of three fits an empty page of this size, while 150 sets need
    // room on several pages.
    CGLTextureManager::setTextureSize(pool, 256, 256);
    std::vector<std::string> live;
    for (int i = 0; i < images; ++i) {
        const std::string name = poolName + "_" + std::to_string(i);
        const int n = 1 + static_cast<int>(random() % 3);
        std::vector<CGLBitmapData*> bitmaps;
        for (int k = 0; k < n; ++k) {
            // Random values 0 to 56 on top of 8 give sides from 8 to 64.
            const int w = 8 + static_cast<int>(random() % 57), h = 8 + static_cast<int>(random() % 57);
            _intarr* pixels = intarr_create(w * h);
            bitmaps.push_back(new CGLBitmapData(pixels, w, h));
            // Only the loader's reference goes here; the bitmap must keep its pixels until the GL
            // thread uploads them.
            release(pixels);
        }
        _objectarr* areas = objectarr_create(n);
        _wstring* image = text(name);
        // Success hands the bitmaps to the pool. After a refusal they are still the loader's and
        // are deleted here.
        if (CGLTextureManager::registerDynamicImage(pool, image, bitmaps.data(), areas)) {
            live.push_back(name);
        } else {
            for (CGLBitmapData* b : bitmaps)
                delete b;
        }
        release(areas);
        release(image);
        // About one round in three drops a random live image, whose bitmaps may still be queued or
        // already uploaded by the GL thread.
        if (!live.empty() && random() % 3 == 0) {
            const size_t pick = random() % live.size();
            _wstring* gone = text(live[pick]);
            CGLTextureManager::unregisterDynamicImage(pool, gone);
            release(gone);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        // Fifteen times in 150 rounds the same name is registered again, so each time after the
        // first replaces a page that may be in use. The 48 bytes are what an 8x8 ETC1 image needs.
        if (i % 10 == 0) {
            _wstring* kind = string_create4("etc1");
            _wstring* image2 = text(poolName + "_etc");
            _bytearr* data = bytearr_create(16 + 32);
            CGLTextureManager::registerCompressedTexture(pool, image2, kind, 8, 8, data);
            release(data);
            release(kind);
            release(image2);
        }
    }
    release(pool);
    return live;
}

TEST_F(PoolThreads, LoadersRegisterWhileTheGlThreadDrawsFrames) {
    // Set to two before the threads start, so the frame loop cannot end before both loaders have
    // counted down.
    std::atomic<int> running{2};
    std::vector<std::string> leftA, leftB;
    std::thread a([&] {
        leftA = load("role", 11, 150);
        --running;
    });
    std::thread b([&] {
        leftB = load("map", 23, 150);
        --running;
    });
    int frames = 0;
    // Runs at least three frames, even if both loaders finish before the first.
    while (running.load() > 0 || frames < 3) {
        CGLTextureManager::update();
        for (const char* name : {"role", "map"}) {
            _wstring* pool = text(name);
            int count = 0;
            // Only the list is taken and freed. Its pages are not touched, as a loader may change
            // the pool in the meantime.
            Memory_Free(CGLTextureManager::getTextures(pool, count));
            release(pool);
        }
        CGLTextureManager::onFrameOver();
        ++frames;
    }
    // The joins make the loaders' name lists readable here without a lock.
    a.join();
    b.join();
    // Images queued after the loop's last update are uploaded now; otherwise the pending counts
    // below need not be zero.
    CGLTextureManager::update();
    CGLTextureManager::onFrameOver();

    for (auto [poolName, left] : {std::pair{"role", &leftA}, std::pair{"map", &leftB}}) {
        _wstring* pool = text(poolName);
        for (const std::string& name : *left) {
            _wstring* image = text(name);
            EXPECT_TRUE(CGLTextureManager::isRegistered(pool, image)) << name;
            release(image);
        }
        int count = 0;
        CGLMutableTexture** pages = CGLTextureManager::getTextures(pool, count);
        ASSERT_NE(pages, nullptr);
        EXPECT_GT(count, 0);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(pages[i]->pendingCount(), 0) << poolName << " page " << i;
            EXPECT_TRUE(pages[i]->isCreated());
        }
        Memory_Free(pages);
        release(pool);
    }
    // GL keeps an error recorded until it is read, so this one check also covers the earlier
    // frames.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
