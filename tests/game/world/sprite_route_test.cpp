// test-labels: tsan
// The server's sprite messages on their whole road: the loopback game
// server sends them after the session key, the connection stack receives
// them, the game main object's tick offers them to the game world, and the
// world's sprite kinds act on the real registry.
#include <gtest/gtest.h>

#include "cpci/system/system.h"
#include "game/world/gamekinds.h"
#include "game/world/gameworldex.h"
#include "jni/entry/gmain.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/ua/uastack.h"
#include "vm/uivm.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/support/gameserver.h"
#include "tests/support/socket_service_env.h"

using gameserver::frame;
using gameserver::GameServer;
using gameserver::Script;
using gameserver::Seg;
using kavro_test::wait_until;

namespace {

// Runs one scripted session from a loopback server into the live game object and then inspects the
// sprite registry. npc() appends one NPC record to a segment; the script sends two of them, then a
// change of values, a removal and a move. The test thread itself drives game->cycle() until the
// effect of the last message shows, and then checks what the earlier ones left behind. The engine
// is global state, so it must not exist beforehand and is taken down at the end.
Seg& npc(Seg& s, int id, int image, int x, int y) {
    return s.i32(id).i32(1).u8(2).i32(0).u16(image).i32(3).i32(x).i32(y);
}

_mvsprite* sprite_of(int id) {
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    _gamesprite* g = registry ? registry->GetSprite(id) : nullptr;
    if (!g)
        return nullptr;
    // The reference from the lookup is dropped here, so the caller gets a borrowed pointer that
    // lasts no longer than the registry's own hold on the sprite.
    object_free(&g->base.head);
    return mvsprite_of_sprite(g);
}

TEST(SpriteRoute, TheServersSpriteMessagesReachTheWorldsSprites) {
    ASSERT_EQ(GLOBAL, nullptr);
    engineclock_set(1000000);
    gmain_create(854, 480);
    GameMain* game = GameMain::getInstance();
    ASSERT_NE(game, nullptr);

    Seg npcs(6);
    npcs.u16(0).u16(2);
    npc(npcs, 0x7001, 40, 100, 110);
    npc(npcs, 0x7002, 41, 200, 210);
    Seg gone(1641);
    gone.i32(0x7002);
    Seg hp(1648);
    hp.i32(0x7001).u8(90).u8(40);
    Seg moved(1639);
    moved.i32(0x7001).u16(150).u16(160);
    Script script;
    // The move goes last: x starts at 100 and nothing else in the script sets 150, so seeing 150
    // means the earlier messages have had their turn.
    script.afterKey = {frame('A', npcs.data), frame('A', hp.data), frame('A', gone.data), frame('A', moved.data)};
    GameServer server(script);
    _wstring* address = string_create4(server.address().c_str());
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    vm->savedStack = intarr_create(6);
    game->connectServer(vm, address);
    object_free(&address->head);

    const bool arrived = wait_until([&] {
        game->cycle();
        _mvsprite* a = sprite_of(0x7001);
        return a && a->base.base.x == 150;
    });
    ASSERT_TRUE(arrived);
    _mvsprite* a = sprite_of(0x7001);
    EXPECT_EQ(mvsprite_object(a)->tag, TAG_GAMENPC);
    EXPECT_EQ(a->base.hp, 90);
    EXPECT_EQ(a->base.mp, 40);
    EXPECT_EQ(a->base.base.y, 160) << "no role on this map: the move places the NPC at once";
    EXPECT_EQ(reinterpret_cast<_gamenpc*>(a)->tail.imageValue, 40);
    _GameWorldEx* world = GameWorldEx_of(GameMain::getWorldNR());
    ASSERT_NE(world, nullptr);
    // Both records still count here, although the removal of 0x7002 was sent before the move.
    EXPECT_EQ(vector_size(world->npcRecords), 2);
    // A few more ticks give the registry time to let go of the removed sprite before it is looked
    // up.
    for (int i = 0; i < 3; ++i)
        game->cycle();
    EXPECT_EQ(sprite_of(0x7002), nullptr) << "removed by the server, destroyed by the registry";

    object_free(&vm->head);
    gmain_exit();
    gmain_free();
    engineclock_use_real();
}

}  // namespace
