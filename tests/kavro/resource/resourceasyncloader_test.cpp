// test-labels: tsan
// The background loader: the kind table driven pass by pass, deliveries
// that take effect on the loop thread, the real thread with its join, and a
// destruction in the middle of a pass.
#include "kavro/resource/resourceasyncloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourcemanager.h"
#include "tests/kavro/resource/res_env.h"
#include "tools/pngfixture.h"

namespace {

using restest::Bytes;
using restest::W;

// A picture of 2 by 2 pixels with four samples each, which is where the 16 comes from. The tests
// only need it to decode; its colours are not looked at.
Bytes png_bytes() {
    fixtures::PngDesc d;
    d.width = 2;
    d.height = 2;
    d.samples.assign(16, 0x40);
    return fixtures::png_write(d);
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { manager.reset(new ResourceManager()); }
    // The loader goes first, so that a running thread is joined while the manager still exists.
    void TearDown() override {
        loader.reset();
        manager.reset();
    }
    // A loader built with false runs no thread: a test moves it by calling runPass and deliver
    // itself, so each state between the two can be looked at. The reference dies with the next
    // reset of loader.
    ResourceAsyncLoader& manual() {
        loader.reset(new ResourceAsyncLoader(false));
        return *loader;
    }

    restest::Env env;
    std::unique_ptr<ResourceManager> manager;
    std::unique_ptr<ResourceAsyncLoader> loader;
};

// Key -2 asks whether any load is still waiting: 1 with an empty list, 0 once a load is added, 1
// again after the pass. Other negative keys and a key that was not given out, such as 99, answer
// 0.
TEST_F(LoaderTest, TheWaitingKeyAndNegativeKeys) {
    ResourceAsyncLoader& l = manual();
    EXPECT_EQ(l.checkLoad(-2), 1);
    int key = l.addLoad(LOAD_NOTHING, W("a"), nullptr);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(l.checkLoad(-2), 0);
    EXPECT_EQ(l.checkLoad(key), 0);
    l.runPass();
    EXPECT_EQ(l.checkLoad(-2), 1);
    EXPECT_EQ(l.checkLoad(key), 1);
    EXPECT_EQ(l.checkLoad(-1), 0);
    EXPECT_EQ(l.checkLoad(-5), 0);
    EXPECT_EQ(l.checkLoad(99), 0);
}

// All cases share one loader, so each must leave nothing behind that changes the next.
TEST_F(LoaderTest, EachKindIsDoneKeptOrCollectedAsItsTableSays) {
    restest::write_file(env.writable + "/f.png", {1, 2, 3});
    restest::write_file(env.writable + "/g.png", png_bytes());
    ResourceAsyncLoader& l = manual();
    struct Case {
        const char* what;
        int kind;
        const char* name;
        bool withBytes;
        // The unknown kind is not done after its pass and stays that way. An image with bytes also
        // ends at 0, but because its delivery removes the load.
        int doneAfterPass;     // checkLoad after one pass (and the loop's delivery)
        bool resultCollected;  // getLoad gives something
    };
    const Case cases[] = {
        {"found file", LOAD_FIND, "f.png", false, 1, true},
        {"missing file", LOAD_FIND, "gone.png", false, 1, false},
        {"grouped load", LOAD_GROUPED, "g.png", false, 1, true},
        {"cached load", LOAD_CACHED, "g.png", false, 1, true},
        {"program", LOAD_PROGRAM, "p.etf", false, 1, false},
        {"request", LOAD_REQUEST, "r.pec", false, 1, false},
        {"map", LOAD_MAP, "m", false, 1, false},
        {"nothing", LOAD_NOTHING, "n", false, 1, false},
        {"unknown kind 5", 5, "u", false, 0, false},
        {"image without bytes", LOAD_IMAGE, "i.ruk", false, 1, false},
        {"image with bytes", LOAD_IMAGE, "j.png", true, 0, false},  // decoded and gone
    };
    // One array serves each case that passes bytes. The test holds its own reference until the
    // loop is over and gives it back then.
    _bytearr* png = restest::array_of(png_bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int key = l.addLoad(c.kind, W(c.name), c.withBytes ? png : nullptr);
        l.runPass();
        l.deliver();
        EXPECT_EQ(l.checkLoad(key), c.doneAfterPass);
        l.runPass();
        EXPECT_EQ(l.checkLoad(key), c.doneAfterPass) << "a second pass changes nothing";
        // Collecting removes the load even when there is no result to hand over, as for the
        // missing file. A result that does come back belongs to the caller, who frees it.
        _object* result = l.getLoad(key);
        EXPECT_EQ(result != nullptr, c.resultCollected);
        if (result)
            object_free(result);
        EXPECT_EQ(l.checkLoad(key), 0) << "collected loads are gone";
    }
    object_free(&png->head);
    ASSERT_EQ(env.sent.size(), 1u) << "the request load asked the server";
    // The result collected in the loop was freed there, so a picture found now is held by the
    // cache itself.
    _object* kept = animatecache_get_cached_animate(W("g.png"));
    EXPECT_TRUE(object_has_tag(kept, TAG_IMAGESET)) << "the cached load keeps its picture";
    if (kept)
        object_free(kept);
    _object* image = animatecache_get_cached_animate(W("j.png"));
    EXPECT_TRUE(object_has_tag(image, TAG_IMAGESET));
    if (image)
        object_free(image);
}

TEST_F(LoaderTest, DecodedImagesReachTheCacheOnlyWhenTheLoopDelivers) {
    ResourceAsyncLoader& l = manual();
    _bytearr* png = restest::array_of(png_bytes());
    l.addLoad(LOAD_IMAGE, W("d.png"), png);
    // The caller's reference is dropped before the pass decodes, so the load must keep the bytes
    // alive by itself.
    object_free(&png->head);
    l.runPass();
    _object* before = animatecache_get_cached_animate(W("d.png"));
    EXPECT_EQ(before, nullptr);
    l.deliver();
    _object* after = animatecache_get_cached_animate(W("d.png"));
    EXPECT_NE(after, nullptr);
    if (after)
        object_free(after);
}

// Program loads, requests and map loads run where the loop delivers.
std::thread::id g_programThread;
// Plain variables are enough for the count and the thread id: the loop thread both writes them,
// inside deliver, and reads them. Were the program run on the loader's thread, the id comparison
// would fail and the thread sanitizer could report the race.
int g_programs = 0;

TEST_F(LoaderTest, TheThreadPostsWhatTheLoopRunsAndIsJoinedOnDestruction) {
    RES_SERVICES.loadProgram = [](_wstring*) {
        g_programThread = std::this_thread::get_id();
        ++g_programs;
    };
    g_programs = 0;
    loader.reset(new ResourceAsyncLoader(true));
    int key = loader->addLoad(LOAD_PROGRAM, W("p.etf"), nullptr);
    // The loop's tick: deliver until the thread's pass has posted the load.
    while (!loader->checkLoad(key)) {
        // The program runs inside this call, so a loop that only polled checkLoad would not end.
        loader->deliver();
        std::this_thread::yield();
    }
    EXPECT_EQ(g_programs, 1);
    EXPECT_EQ(g_programThread, std::this_thread::get_id());
    _object* result = loader->getLoad(key);
    EXPECT_EQ(result, nullptr);
    loader.reset();
    // The destructor also withdraws the global instance, so later callers find null and not a
    // dangling pointer.
    EXPECT_EQ(ResourceAsyncLoader::getInstance(), nullptr);
}

TEST_F(LoaderTest, ClearStopsTheThreadUntilTheNextTick) {
    loader.reset(new ResourceAsyncLoader(true));
    // An unknown kind is never marked done, so this load is certain to be there still when Clear
    // runs.
    int before = loader->addLoad(5, W("never"), nullptr);
    loader->Clear();
    EXPECT_EQ(loader->thread, nullptr);
    EXPECT_EQ(loader->checkLoad(-2), 1);
    EXPECT_EQ(loader->getLoadName(before), nullptr);
    // Loads added before the next tick wait for it.
    int key = loader->addLoad(LOAD_NOTHING, W("after"), nullptr);
    // This tick starts the thread again; without it the wait below would spin for ever.
    loader->deliver();
    // Done only if the thread runs again.
    while (!loader->checkLoad(key))
        std::this_thread::yield();
    EXPECT_NE(loader->thread, nullptr);
}

// Atomic because the loader's thread reads the pointer and raises the counter while the test's
// thread writes the one and polls the other.
std::atomic<ResourceAsyncLoader*> g_blocking{nullptr};
std::atomic<int> g_entered{0};

TEST_F(LoaderTest, DestroyingTheLoaderInTheMiddleOfAPassWaitsForIt) {
    // The equipment decoder stands for a long decode: it holds the pass
    // until the destructor has asked the thread to stop.
    RES_SERVICES.loadEquipment = [](_wstring*, _bytearr*) -> _object* {
        ++g_entered;
        // The destructor has to raise the stop before it joins. In the other order the join would
        // wait for this loop and the loop for the stop.
        while (!g_blocking.load()->stopRequested())
            std::this_thread::yield();
        return nullptr;
    };
    g_entered = 0;
    loader.reset(new ResourceAsyncLoader(true));
    // Set before the first load is added, so the decoder cannot run with a null pointer.
    g_blocking = loader.get();
    _bytearr* bytes = restest::array_of({1, 2, 3});
    // Three loads, so that a pass ignoring the stop would enter the decoder three times and not
    // once.
    for (int i = 0; i < 3; ++i)
        loader->addLoad(LOAD_EQUIP, W("e.ep"), bytes);
    object_free(&bytes->head);
    // The destructor must not run before the pass is inside the decoder, or the test would only
    // cover an idle thread.
    while (g_entered.load() == 0)
        std::this_thread::yield();
    loader.reset();
    EXPECT_EQ(g_entered.load(), 1) << "the pass ends at the stop, leaving the other loads";
}

ResourceAsyncLoader* g_loader = nullptr;
std::vector<std::string> g_steps;

TEST_F(LoaderTest, LoadPkgMakesThePackageMovesTheWaitingLoadsThenLoadsTheMap) {
    ResourceAsyncLoader& l = manual();
    g_steps.clear();
    RES_SERVICES.makeWorldPackage = [] { g_steps.push_back("package"); };
    RES_SERVICES.loadMap = [] {
        // checkLoad(-2) gives 1 for an empty list, so the step reads "waiting 0" when nothing
        // waits and "waiting 1" otherwise.
        g_steps.push_back(std::string("map, waiting ") + std::to_string(g_loader->checkLoad(-2) ? 0 : 1));
    };
    // The service lambdas capture nothing and reach the loader through this global. It is a plain
    // pointer since loadPKG calls them on the test's own thread.
    g_loader = &l;
    const int key = l.addLoad(LOAD_NOTHING, W("a"), nullptr);
    EXPECT_EQ(l.checkLoad(-2), 0);
    l.loadPKG();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"package", "map, waiting 0"}))
        << "the waiting loads are moved before the map load runs";
    EXPECT_EQ(l.checkLoad(key), 0) << "moved, not yet worked on";
    l.runPass();
    EXPECT_EQ(l.checkLoad(key), 1);

    // With both services null loadPKG must skip the calls and still move the waiting load.
    RES_SERVICES.makeWorldPackage = nullptr;
    RES_SERVICES.loadMap = nullptr;
    l.addLoad(LOAD_NOTHING, W("b"), nullptr);
    l.loadPKG();
    EXPECT_EQ(l.checkLoad(-2), 1) << "without a world to serve it, only the move";
    g_loader = nullptr;
}

}  // namespace
