// The engine configuration's defaults, the makers of the later members, and
// the release of everything it owns.
// test-labels: valgrind
#include "config/gameconfig.h"

#include <gtest/gtest.h>

#include "cpci/system/system.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Checks a configuration that has only been constructed: neither init nor load has run, so each
// value here comes from the constructor and its makers.
TEST(GameConfigTest, Defaults) {
    // Read before the constructor, so startTime must lie between this reading and the later one,
    // however slowly the test runs.
    int64_t before = system_currentTimeMillis();
    GameConfig config;
    // The smallest 32-bit value. A press packed as x | y << 15 from ordinary screen coordinates
    // leaves the top bit clear, so it cannot equal this mark.
    EXPECT_EQ(config.lastPress, static_cast<int32_t>(0x80000000));
    EXPECT_EQ(config.lastRelease, static_cast<int32_t>(0x80000000));
    EXPECT_EQ(config.lastDrag, static_cast<int32_t>(0x80000000));
    ASSERT_NE(config.vmEventQueue, nullptr);
    EXPECT_EQ(vector_size(config.vmEventQueue), 0);
    ASSERT_NE(config.tickPlayers, nullptr);
    EXPECT_EQ(config.tickPlayers->length, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(config.tickPlayers->data[i], nullptr);
    EXPECT_EQ(config.mapLayerCount, 7);
    EXPECT_EQ(config.farmNpcLayer, 2);
    EXPECT_EQ(config.stepFactor, 80);
    EXPECT_EQ(config.framesPerNumberStyle, 12);
    EXPECT_EQ(config.slideAttempts, 10);
    EXPECT_EQ(config.slideIncrement, 1);
    EXPECT_EQ(config.serverPort, 7000);
    EXPECT_EQ(config.bodyFilesCompressed, 0);
    EXPECT_EQ(config.filesThroughHost, 0);
    EXPECT_EQ(config.serverTimeBase, 0);
    EXPECT_EQ(config.serverTime, 0);
    EXPECT_GE(config.startTime, before);
    EXPECT_LE(config.startTime, system_currentTimeMillis());
    ASSERT_NE(config.endOfTickMarker, nullptr);
    EXPECT_EQ(config.endOfTickMarker->value, 0);
    EXPECT_NE(config.handleKeyMaker, nullptr);
    EXPECT_NE(config.requestKeyMaker, nullptr);
    EXPECT_EQ(hashtable_count(config.keptUiTable), 0);
    EXPECT_EQ(hashtable_count(config.eventListeners), 0);
    struct Ext {
        _wstring* value;
        const char* text;
    } exts[] = {{config.extPkg, ".pkg"}, {config.extCtn, ".ctn"}, {config.extRuk, ".ruk"}, {config.extEtf, ".etf"},
                {config.extEtd, ".etd"}, {config.extPng, ".png"}, {config.extMid, ".mid"}, {config.extMp3, ".mp3"},
                {config.extAk, ".ak"},   {config.extEp, ".ep"},   {config.extPec, ".pec"}, {config.extJpg, ".jpg"},
                {config.extWav, ".wav"}};
    for (const Ext& e : exts)
        EXPECT_TRUE(string_equals_with_char(e.value, e.text)) << e.text;
    EXPECT_EQ(config.workFolder, nullptr);
    EXPECT_EQ(config.apkPath, nullptr);
    EXPECT_NE(config.animateCache, nullptr);  // the cache's maker is the default
}

// Both makers add to this one counter, so 2 after one construction stands for one call of each.
int g_made = 0;
_animatecache* make_cache() {
    ++g_made;
    // Any runtime object will do here, since the test looks only at the pointer and at whether its
    // block is released.
    return reinterpret_cast<_animatecache*>(bytearr_create(8));
}
_gameseparateanimate* make_separate() {
    ++g_made;
    return reinterpret_cast<_gameseparateanimate*>(intarr_create(2));
}

class LoadCounting : public GameConfig {
public:
    void load() override { ++loads; }
    int loads = 0;
};

TEST(GameConfigTest, MakersLoadAndRelease) {
    // Taken before the makers run, so the blocks they create count as leaks unless the
    // configuration releases them.
    int64_t blocks = Memory_Stats().liveBlocks;
    GameConfigMakers saved = GAME_CONFIG_MAKERS;
    // Must be set before the configuration is built: the counter already stands at 2 before init
    // is called.
    GAME_CONFIG_MAKERS = {make_cache, make_separate};
    {
        LoadCounting config;
        EXPECT_EQ(g_made, 2);
        EXPECT_NE(config.animateCache, nullptr);
        EXPECT_NE(config.separateAnimates, nullptr);
        config.init();
        EXPECT_EQ(config.loads, 1);
        // What the game layer sets is released with the rest.
        config.apkPath = string_create4("/data/app/game.apk/");
        // No object_free follows these assignments, so the configuration owns the references and
        // its destructor has to drop them.
        config.workFolder = string_create4("/sdcard/game/");
        config.scriptPlayers = objectarr_create(4);
        config.collisionTarget = &integer_create(5)->head;
        _intarr* event = intarr_create(2);
        vector_add(config.vmEventQueue, &event->head);
        // The queue holds its own reference; dropping the local one leaves the event to be
        // released with the queue.
        object_free(&event->head);
    }
    GAME_CONFIG_MAKERS = saved;
    EXPECT_EQ(Memory_Stats().liveBlocks, blocks);
}

}  // namespace
