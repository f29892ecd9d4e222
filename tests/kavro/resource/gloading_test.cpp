// The loading overlay on the engine clock: the show delay, nesting, the box
// position, the animated dots, the time limit and the wait for loader keys.
#include "kavro/resource/gloading.h"

#include <gtest/gtest.h>

#include "cpci/system/system.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resourcemanager.h"
#include "tests/kavro/resource/res_env.h"

namespace {

using restest::W;

// Steps the loading overlay along an engine clock that moves only when a test advances it. A test
// starts a phase, or hands over loader keys, then calls tick and reads the overlay's fields
// together with the events and input lock recorded by env. Time limits are thus checked to the
// millisecond without waiting.
class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engineclock_set(100000);
        manager.reset(new ResourceManager());
        loading.reset(new GLoading(1136, 640));
    }
    // The loader is null in tests that never made one, and resetting it then does nothing. The
    // real clock is put back so that later tests do not run on a stopped one.
    void TearDown() override {
        loading.reset();
        loader.reset();
        manager.reset();
        engineclock_use_real();
    }
    // One tick of the overlay: its check, then its paint.
    void tick() {
        loading->resAsynCheckCycle();
        loading->paint();
    }

    restest::Env env;
    std::unique_ptr<ResourceManager> manager;
    std::unique_ptr<ResourceAsyncLoader> loader;
    std::unique_ptr<GLoading> loading;
};

TEST_F(LoadingTest, AShortPhaseShowsNothingButLocksInputAndRaisesItsEvents) {
    loading->start();
    EXPECT_EQ(env.inputLocked, 1);
    // Eight steps of 100 ms reach 800 ms, still inside the one-second delay.
    for (int t = 0; t < 8; ++t) {
        engineclock_advance(100);
        tick();
        EXPECT_EQ(loading->shown, 0);
    }
    loading->end();
    EXPECT_EQ(env.inputLocked, 0);
    EXPECT_EQ(env.events, (std::vector<int>{2011, 2012}));
    EXPECT_FALSE(loading->isOngoing());
}

TEST_F(LoadingTest, TheBoxAppearsAfterASecondAndPhasesNest) {
    loading->start();
    loading->start();
    loading->end();
    EXPECT_TRUE(loading->isOngoing());
    EXPECT_EQ(loading->depth, 1);
    engineclock_advance(1000);
    tick();
    EXPECT_EQ(loading->shown, 0) << "exactly one second is not more than one";
    engineclock_advance(1);
    tick();
    EXPECT_EQ(loading->shown, 1);
    // For the 1136 x 640 view and a 301 x 115 box: (1136 - 301) / 2 = 417 and (640 - 115) / 2 =
    // 262, both rounded down.
    EXPECT_EQ(loading->boxX(), 417);
    EXPECT_EQ(loading->boxY(), 262);
}

TEST_F(LoadingTest, TheDotsAppearOneByOneEveryFourFrames) {
    env.strings["loadingStr"] = "Loading...";
    loading->start();
    engineclock_advance(1001);
    tick();
    std::vector<int> lengths;
    for (int frame = 0; frame < 17; ++frame) {
        lengths.push_back(loading->visibleTextLength());
        loading->paint();
    }
    EXPECT_EQ(loading->textLength, 10);
    // The ten letters less three dots give 7. The tick above has already painted one frame, so the
    // first 7 is seen three times instead of four; after 16 frames the cycle begins again.
    EXPECT_EQ(lengths, (std::vector<int>{7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 7, 7}));
}

TEST_F(LoadingTest, AShortTextNeverShowsANegativeLength) {
    // Two letters less three dots would be -1; the 16 frames cover a whole cycle of the dots.
    env.strings["loadingStr"] = "ab";
    loading->start();
    engineclock_advance(1001);
    tick();
    for (int frame = 0; frame < 16; ++frame) {
        EXPECT_GE(loading->visibleTextLength(), 0);
        EXPECT_LE(loading->visibleTextLength(), 2);
        loading->paint();
    }
}

TEST_F(LoadingTest, APhaseGivesUpAt25001Milliseconds) {
    loading->start();
    engineclock_advance(1001);
    tick();
    // 1001 + 23999 makes exactly 25000, which is still within the limit; the next millisecond ends
    // the phase with 2013 in place of the 2012 of a normal end.
    engineclock_advance(25000 - 1001);
    tick();
    EXPECT_TRUE(loading->isOngoing());
    engineclock_advance(1);
    tick();
    EXPECT_EQ(env.events, (std::vector<int>{2011, 2013}));
    EXPECT_FALSE(loading->isOngoing());
    EXPECT_EQ(loading->shown, 0);
    EXPECT_EQ(env.inputLocked, 0);
}

TEST_F(LoadingTest, ThreeLoadedKeysRaiseTheEventFromTheThirdTickUntilItIsHandled) {
    loader.reset(new ResourceAsyncLoader(false));
    _intarr* keys = intarr_create(3);
    for (int i = 0; i < 3; ++i)
        keys->data[i] = loader->addLoad(LOAD_NOTHING, W("k"), nullptr);
    // The pass is run by hand, so all three keys are finished before the overlay first looks at
    // them.
    loader->runPass();
    loading->setRequestList(keys, 3);
    EXPECT_EQ(loading->shown, 1);
    std::vector<int> ticksWith2014;
    for (int t = 1; t <= 4; ++t) {
        // Emptied before each tick, so that a 2014 found afterwards was raised by this very tick.
        env.events.clear();
        tick();
        if (!env.events.empty() && env.events.back() == 2014)
            ticksWith2014.push_back(t);
    }
    EXPECT_EQ(ticksWith2014, (std::vector<int>{3, 4}));
    loading->event(2014);
    EXPECT_EQ(loading->shown, 0);
    env.events.clear();
    tick();
    EXPECT_TRUE(env.events.empty());
    object_free(&keys->head);
}

TEST_F(LoadingTest, TheRequestedCountIsCutToTheList) {
    loader.reset(new ResourceAsyncLoader(false));
    _intarr* keys = intarr_create(1);
    keys->data[0] = loader->addLoad(LOAD_NOTHING, W("k"), nullptr);
    loader->runPass();
    loading->setRequestList(keys, 5);
    EXPECT_EQ(loading->requested, 1);
    // More ticks than keys: the loaded count has to stop at 1 and not run on towards the 5 asked
    // for.
    for (int t = 0; t < 6; ++t)
        tick();
    EXPECT_EQ(loading->loaded, 1);
    loading->setRequestList(nullptr, 3);
    EXPECT_EQ(loading->requested, 0);
    object_free(&keys->head);
}

}  // namespace
