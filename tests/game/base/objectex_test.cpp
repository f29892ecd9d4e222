// The game's object hooks: counts, every tag of the game's table, the trail
// records, the text form, and the key snapshot the game main object takes
// before each tick.
#include "game/base/objectex.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gamemainex.h"
#include "game/world/gameviewex.h"
#include "game/world/gameworldex.h"
#include "framework/global.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Takes over the caller's reference: the string is released here, so a fresh result can be passed
// straight in, and the caller must not touch it afterwards. The bytes are copied into the
// std::string before the C copy is freed. The argument must not be null, because its head is read
// at the end.
std::string text(_wstring* s) {
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    object_free(&s->head);
    return r;
}

// Kept at namespace scope because the destructor lambda below captures nothing and so cannot count
// into a local.
int g_destroyed = 0;

TEST(ObjectExTest, CountsAndNull) {
    EXPECT_EQ(objectex_free(nullptr), -1);
    _object* o = object_create(TAG_GAMEWORLDEX, sizeof(_object));
    // The count is written directly to stage each state. The free hook does not lower it: it
    // reports 2 and leaves the object as it is.
    o->count = 2;
    EXPECT_EQ(objectex_free(o), 2) << "a live object is left alone";
    o->count = 0xFFFF;
    EXPECT_EQ(objectex_free(o), -1) << "the count is sign-extended";
    // Neither count was zero, so the hook destroyed nothing and the block is released by hand.
    Memory_Free(o);
}

TEST(ObjectExTest, EveryTagOfTheTableAndNoOther) {
    const uint16_t used[] = {0x5633, 0x5635, 0x5636, 0x5637, 0x5638, 0x563A, 0x563B, 0x563C, 0x563D,
                             0x563E, 0x5640, 0x5641, 0x5650, 0x5652, 0x5654};
    for (uint16_t tag : used)
        EXPECT_EQ(objectex_is_game_tag(tag), 1) << std::hex << tag;
    for (uint16_t tag : {0x5634, 0x5639, 0x563F, 0x5642, 0x564F, 0x5651, 0x5653, 0x5632, 0x5655, 0x5500, 0x6680, 0x6681})
        EXPECT_EQ(objectex_is_game_tag(tag), 0) << std::hex << tag;

    // Each destructor a kind registers runs for a dead object of its tag.
    for (uint16_t tag : used) {
        // The registered destructor is put back before the next tag, because the table is shared
        // with the later test that releases a real world and view.
        GameObjectDestructor kept = objectex_destructor(tag);
        objectex_set_destructor(tag, [](_object* o) {
            ++g_destroyed;
            // The replacement has to free the block itself, since it stands where the kind's own
            // destructor was. The block is a bare header, so nothing beyond that may be read from
            // it.
            Memory_Free(o);
        });
        g_destroyed = 0;
        _object* o = object_create(tag, sizeof(_object));
        o->count = 0;
        EXPECT_EQ(objectex_free(o), 0);
        EXPECT_EQ(g_destroyed, 1) << std::hex << tag;
        objectex_set_destructor(tag, kept);
    }
    // A reserved tag destroys nothing and gives 0.
    _object* reserved = object_create(0x5639, sizeof(_object));
    reserved->count = 0;
    EXPECT_EQ(objectex_free(reserved), 0);
    // The result 0 here does not mean that the block is gone: no destructor ran, so the test still
    // owns it.
    Memory_Free(reserved);
}

TEST(ObjectExTest, WorldAndViewRecordsAreReleased) {
    GLOBAL = new CGlobal();
    GLOBAL->objectFreeFuncPtr = objectex_free;
    // The baseline is taken once GLOBAL exists, so whatever its constructor allocates is not
    // counted against the world or the view.
    const int64_t before = Memory_Stats().liveBlocks;
    _GameWorld* world = GameWorldEx_create();
    _GameWorldEx* ex = GameWorldEx_of(world);
    ex->npcRecords = vector_create();
    _intarr* row = intarr_create(8);
    vector_add(ex->npcRecords, &row->head);
    // The vector is left as the row's only holder, so the block count returns to the baseline only
    // if releasing the world releases the vector and, through it, the row.
    object_free(&row->head);
    // The new array's own reference passes to the field, which is why nothing releases it here.
    ex->samplePet = &intarr_create(1)->head;
    world->head.count = 0;
    EXPECT_EQ(objectex_free(&world->head), 0);
    EXPECT_EQ(Memory_Stats().liveBlocks, before) << "the world";

    _GameView* view = GameViewEx_create(nullptr);
    const GameCameraPoint path[] = {{0, 0, 100}, {10, 10, 0}};
    GameViewEx_startPath(view, path, 2, 1);
    view->head.count = 0;
    EXPECT_EQ(objectex_free(&view->head), 0);
    EXPECT_EQ(Memory_Stats().liveBlocks, before) << "the view";

    delete GLOBAL;
    GLOBAL = nullptr;
}

TEST(ObjectExTest, TextForm) {
    EXPECT_EQ(text(objectex_to_string(nullptr)), "null");
    _object* role = object_create(TAG_GAMEROLE, sizeof(_object));
    // 22067 is the role tag 0x5633 in decimal. Below, 0x8888 is 34952, which as a signed 16-bit
    // number is 34952 - 65536 = -30584.
    EXPECT_EQ(text(objectex_to_string(role)), "unknown object: 22067");
    role->tag = 0x8888;
    EXPECT_EQ(text(objectex_to_string(role)), "unknown object: -30584") << "signed decimal";
    Memory_Free(role);
}

// A key pressed and released between two ticks is still seen by the queries
// of the next tick, until one of them consumes it.
TEST(GameMainExTest, AKeyBetweenTicksIsSeenByTheNextTick) {
    GameMainEx game;
    game.keyPressed(3);
    game.keyReleased(3);
    game.setKeyFlag2();
    // A second argument of 0 only looks, and 1 looks and consumes. The first query therefore
    // leaves the key for the second, and the third finds nothing.
    EXPECT_TRUE(game.isKeyPressed(3, 0));
    EXPECT_TRUE(game.isKeyPressed(3, 1)) << "consumed here";
    EXPECT_FALSE(game.isKeyPressed(3, 0));
    _wstring* model = game.getModel();
    EXPECT_EQ(text(model), "Android");
    EXPECT_EQ(game.getObjectFreeFuncPtr(), objectex_free);
    EXPECT_EQ(game.getObjectToStringFuncPtr(), objectex_to_string);
    EXPECT_EQ(game.getRoleNR(), nullptr);
}

}  // namespace
