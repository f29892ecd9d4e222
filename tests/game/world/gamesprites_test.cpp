// The game's sprite kinds over the real registry, world and world script:
// what each constructor sets, the server's sprite messages acting on real
// sprites (commands recorded by the world script), carriers and riders,
// farm plots, tracks, the random script tick, the target search, the
// role's keys, target and reports on the engine clock, and links that must
// not dangle when a sprite is destroyed.
#include <gtest/gtest.h>

#include <cmath>

#include "game/world/gamekinds.h"
#include "game/world/tools.h"
#include "kavro/sprite/spritescript.h"
#include "kavro/sprite/waypointinfo.h"
#include "kavro/quest/quest.h"
#include "lib/hashtable.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "render/graphic/graphic.h"
#include "tests/game/world/sprite_fixture.h"
#include "tests/game/world/wire.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using game_test::Command;
using game_test::Wire;

// Drives live sprites by three routes and checks what each leaves behind: a byte message sent
// through offer() into the world's packet handler, a tick by registry->Cycle(), or a direct call
// on the sprite. Results are read from the sprite's fields and from take(), which hands over the
// commands recorded since the last call and empties the record, so set-up commands must be taken
// before the step under test. The tests share the fixture's world, registry and engine clock. A
// create function leaves its caller a reference, and tests drop it early so that the registry
// alone decides when the sprite dies.
class GameSprites : public game_test::SpritesTest {
protected:
    // The fixture's teardown runs first, so the texture manager is destroyed only after whatever
    // that teardown releases.
    void TearDown() override {
        game_test::SpritesTest::TearDown();
        CGLTextureManager::destroy();
    }
    // Runs one message through the world's packet handler as if it had been received, and returns
    // the segment's handled flag. The flag is copied out before the segment is released, because
    // the segment may not be read after that.
    int offer(const Wire& w) {
        _UASegment* s = UASegment_create_received(w.b.data(), static_cast<int>(w.b.size()));
        world->processPacket(world, s);
        const int handled = s->handled;
        object_free(&s->head);
        return handled;
    }
    // The result is borrowed: callers compare or read it and don't release it. An id that is not
    // registered gives null.
    _mvsprite* find(int id) { return mvsprite_find(id); }
};

TEST_F(GameSprites, EachKindIsMadeWithItsTagTypeAndSettings) {
    struct Row {
        const char* kind;
        _mvsprite* (*make)(int id);
        uint16_t tag;
        int type, markStyle, colour1, colour2, headX, headY;
    };
    // Pet and farm share type 33, so the tag is what tells those two rows apart. The lambdas
    // capture nothing, which lets them convert to the plain function pointer in Row.
    const Row rows[] = {
        {"role", [](int id) { return &gamerole_create_role(id, nullptr)->base; }, TAG_GAMEROLE, 0, 2, 0, 0xFFFFFF, -12,
         -55},
        {"net player", [](int id) { return &gamenetplayer_create_netplayer(id)->base; }, TAG_GAMENETPLAYER, 1, 2,
         0x00FF00, 0xFFFFFF, -12, -55},
        {"npc", [](int id) { return &gamenpc_createGameNpc(0, id)->base; }, TAG_GAMENPC, 2, 5, 0, 0, 0, 0},
        {"exit", [](int id) { return &create_gameexit(id)->base; }, TAG_GAMEEXIT, 8, 4, 0, 0, 0, 0},
        {"pet", [](int id) { return &gamepet_create(0, id)->base; }, TAG_GAMEPET, 33, 0, 0, 0, 0, 0},
        {"carrier", [](int id) { return &gameCarrier_createGameCarrier(0, id)->base; }, TAG_GAMECARRIER, 35, 0, 0, 0,
         0, 0},
        {"gather", [](int id) { return &gamegather_create(7, 0, id)->base; }, TAG_GAMEGATHER, 7, 0, 0, 0, 0, 0},
        {"farm", [](int id) { return &gamefarm_createGameFarm(0, id)->base; }, TAG_GAMEFARM, 33, 5, 0, 0, 0, 0},
    };
    // Incremented before use, so the first sprite gets 101, the id looked up again after the
    // registry is cleared.
    int id = 100;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        _mvsprite* m = r.make(++id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(mvsprite_object(m)->tag, r.tag);
        EXPECT_EQ(m->base.type, r.type);
        EXPECT_EQ(m->markStyle, r.markStyle);
        EXPECT_EQ(m->markColour1, r.colour1);
        EXPECT_EQ(m->markColour2, r.colour2);
        EXPECT_EQ(m->base.headOffsetX, r.headX);
        EXPECT_EQ(m->base.headOffsetY, r.headY);
        EXPECT_EQ(m->animateParam, 255);
        EXPECT_EQ(m->randomInterval, -1);
        EXPECT_EQ(m->collisionMargin, 10);
        EXPECT_EQ(m->base.canAttack, 0);
        EXPECT_EQ(m->base.canSelect, r.tag == TAG_GAMEROLE ? 0 : 1);
        EXPECT_EQ(m->base.vm, worldVm) << "bound to the world script";
        // The tail lookup gives null for a kind without an NPC tail, so the quest check runs only
        // for kinds that have one.
        if (GameNpcTail* tail = gamenpc_tail(mvsprite_object(m))) {
            EXPECT_EQ(tail->questId, -2);
        }
        EXPECT_EQ(find(id), m) << "registered";
        // Drops the creator's reference only after the checks. The registry still holds its own
        // until Clear() below.
        object_free(mvsprite_object(m));
    }
    // The registry's references go through the game's hook (and the leak
    // check at the end sees every kind's fields released).
    registry->Clear();
    EXPECT_EQ(find(101), nullptr);
}

TEST_F(GameSprites, AnNpcMessageMakesNpcsAndTheLastGetsTheRestOfTheStream) {
    Wire w(6);
    // Two records are announced and two single bytes follow them. Those two bytes are the
    // "segment@2" expected below: the number is the count of bytes still unread when the command
    // is sent.
    w.s16(0).s16(2).npc(0x5001, 7, 3, 0, 44, 9, 100, 120).npc(0x5002, 8, 3, 0, -2, 10, 300, 320).u8(1).u8(2);
    EXPECT_EQ(offer(w), 1);
    _mvsprite* a = find(0x5001);
    _mvsprite* b = find(0x5002);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto* npc = reinterpret_cast<_gamenpc*>(b);
    EXPECT_EQ(npc->tail.imageValue, -2);
    EXPECT_EQ(npc->valueA, 8);
    EXPECT_EQ(npc->valueC, 10);
    EXPECT_EQ(b->spawnWord, 0);
    EXPECT_EQ(b->base.base.x, 300);
    EXPECT_EQ(b->base.base.y, 320);
    EXPECT_EQ(b->base.base.headStringsShown, 1);
    EXPECT_EQ(vector_size(ex->npcRecords), 2);
    // Only the second NPC gets the command. The first one gets none, although it was made from the
    // same message.
    EXPECT_EQ(take(), (std::vector<Command>{{0x5002, 10005, "segment@2"}}));
    EXPECT_EQ(b->base.base.head.count, 2) << "the registry's list and table only";
}

TEST_F(GameSprites, MovesSkipTheRoleAndFollowersAndWalkOthers) {
    _gamerole* role = makeRole(1, 0, 0);
    _mvsprite* leader = makeNpc(0x5001, 10, 10);
    _mvsprite* follower = makeNpc(0x5002, 20, 20);
    _mvsprite* walker = makeNpc(0x5003, 30, 30);
    ASSERT_EQ(gamesprite_add_follower(&leader->base, &follower->base), 1);
    // One message per sprite, all to the same place, so any difference in the outcome comes from
    // the sprite: the role and the follower must get no way point, while the third must move.
    for (int id : {1, 0x5002, 0x5003})
        offer(Wire(1639).s32(id).s16(200).s16(210));
    EXPECT_FALSE(role->base.base.wayPoint->active);
    EXPECT_FALSE(follower->base.wayPoint->active);
    EXPECT_EQ(walker->base.base.x, 200) << "off the role's map: placed at once";
    EXPECT_EQ(walker->base.base.y, 210);
    EXPECT_EQ(offer(Wire(1640).u8(0)), 1) << "count 0 reads nothing and is handled";
}

TEST_F(GameSprites, ARemovedCarrierSetsDownTheRidersOfSeatsZeroAndOne) {
    _gamecarrier* carrier = gameCarrier_createGameCarrier(0, 0x6000);
    // With the creator's reference gone the registry is the owner, so the carrier's memory may be
    // used only until the Cycle() that destroys it.
    object_free(mvsprite_object(&carrier->base));
    carrier->base.carrierValue = 77;
    _mvsprite* riders[3] = {makeNpc(0x6001, 0, 0), makeNpc(0x6002, 0, 0), makeNpc(0x6003, 0, 0)};
    Ref<_wstring> seat(string_create4("body_0"));
    // All three riders use the same seat name and differ only in the index, so it is the index
    // that decides who is set down later.
    for (int i = 0; i < 3; ++i)
        gameCarrier_up(carrier, riders[i], seat.get(), i);
    EXPECT_EQ(riders[2]->carrierValue, 77);
    EXPECT_EQ(riders[2]->state, 2);
    EXPECT_EQ(take(), (std::vector<Command>{
                          {0x6001, 10040, "int 2"}, {0x6002, 10040, "int 2"}, {0x6003, 10040, "int 2"}}));
    EXPECT_EQ(offer(Wire(1641).s32(0x6000)), 1);
    // Command 10040 carries the rider's new state: 2 when it got on above, 1 when it is set down
    // here. Both riders are told before the carrier gets its own command.
    EXPECT_EQ(take(), (std::vector<Command>{
                          {0x6001, 10040, "int 1"}, {0x6002, 10040, "int 1"}, {0x6000, 20122, "null"}}));
    EXPECT_EQ(riders[0]->base.hookIndex, 255);
    EXPECT_EQ(riders[1]->carrierValue, 0);
    EXPECT_EQ(riders[2]->base.hookIndex, 2) << "seat 2 stays";
    // Reading the carrier is still valid here, since the message only marks it to go and the next
    // cycle destroys it.
    EXPECT_EQ(vector_size(carrier->riders), 1);
    registry->Cycle();
    EXPECT_EQ(find(0x6000), nullptr) << "destroyed on the registry's next cycle";

    // The carrier is already destroyed, so getting down must work from the rider alone. It leaves
    // carrierValue at -1, whereas riders set down by the removal message have 0.
    gameCarrier_down(riders[2]);
    EXPECT_EQ(riders[2]->base.hookIndex, 255);
    EXPECT_EQ(riders[2]->carrierValue, -1);
    EXPECT_EQ(riders[2]->state, 0);
}

TEST_F(GameSprites, UpdatesAndHitPointsReachOthersButNeverTheRole) {
    _gamerole* role = makeRole(1, 0, 0);
    // A value that neither message carries, so a write to the role would show.
    role->base.base.hp = 5;
    _mvsprite* npc = makeNpc(0x5001, 0, 0);
    offer(Wire(1646).s32(1));
    offer(Wire(1646).s32(0x5001));
    offer(Wire(1648).s32(1).u8(200).u8(201));
    // 250 does not fit a signed byte. Expecting 250 rather than -6 pins that hit points are read
    // as unsigned.
    offer(Wire(1648).s32(0x5001).u8(250).u8(3));
    EXPECT_EQ(role->base.base.hp, 5);
    EXPECT_EQ(npc->base.hp, 250);
    EXPECT_EQ(npc->base.mp, 3);
    // Both commands belong to the NPC; the role's two messages must leave no command at all.
    EXPECT_EQ(take(), (std::vector<Command>{{0x5001, 20110, "int 0"}, {0x5001, 20112, "null"}}));
    offer(Wire(1641).s32(1));
    EXPECT_EQ(find(1), &role->base) << "the role is never removed by the server";
}

TEST_F(GameSprites, FarmPlotsTakeTheirAnimationAndCell) {
    _gamefarm* farm = gamefarm_createGameFarm(0, 900);
    object_free(mvsprite_object(&farm->base));
    struct Case {
        int kind, crop, growth, index;
    };
    // Growth selects the stage within a crop: crop 2 gives index 1 at 599, 2 at 800 and 3 at 1201.
    // Kind 0 gives 0 even with crop and growth at -1. The last case must stay last, because the
    // unknown crop tried after the loop is expected to leave its index of 7.
    for (const Case& c : {Case{1, 2, 800, 2}, Case{1, 2, 1201, 3}, Case{1, 2, 599, 1}, Case{1, 0, 600, 11},
                          Case{0, -1, -1, 0}, Case{1, 3, 0, 7}}) {
        // The return value is the farm's own id, 900, whatever the crop.
        EXPECT_EQ(gamefarm_setLandPlayerIndex(farm, c.kind, c.crop, c.growth), 900);
        EXPECT_EQ(farm->animateIndex, c.index) << c.kind << " " << c.crop << " " << c.growth;
    }
    gamefarm_setLandPlayerIndex(farm, 1, 9, 0);
    EXPECT_EQ(farm->animateIndex, 7) << "an unknown crop leaves the index";
    farm->halfWidth = 30;
    farm->halfHeight = 15;
    farm->centreX = 500;
    farm->centreY = 400;
    // Position 1 is the centre itself. Position 13 lies two half-widths right and two half-heights
    // down: 500 + 2 * 30 = 560 and 400 + 2 * 15 = 430.
    gamefarm_setLandPos(farm, 1);
    EXPECT_EQ(farm->base.base.base.x, 500);
    EXPECT_EQ(farm->base.base.base.y, 400);
    gamefarm_setLandPos(farm, 13);
    EXPECT_EQ(farm->base.base.base.x, 560);
    EXPECT_EQ(farm->base.base.base.y, 430);
    gamefarm_setLandPos(farm, 50);
    EXPECT_EQ(farm->base.base.base.x, 560) << "an unknown position leaves the plot";
}

TEST_F(GameSprites, TheFarmMessagePlacesPlotsAndTheLastFarmIsChecked) {
    Wire w(0);
    // The plot count, then a full entry for plot 1 (id, kind, crop, crop byte, growth and one more
    // integer) and a short entry for plot 2, which ends after its kind of 0. The short entry takes
    // 4 + 1 = 5 bytes, so plot 1's commands see "segment@5" and plot 2's "segment@0".
    w.s32(2).s32(1).u8(1).u8(2).u8(5).s32(800).s32(0).s32(2).u8(0);
    _UASegment* s = UASegment_create_received(w.b.data(), static_cast<int>(w.b.size()));
    GameWorldEx_createFarm(ex, s);
    object_free(&s->head);
    auto* first = gamefarm_of(mvsprite_object(find(1)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cropType, 2);
    EXPECT_EQ(first->cropByte, 5);
    EXPECT_EQ(first->growth, 800);
    EXPECT_EQ(first->animateIndex, 2);
    EXPECT_EQ(ex->farm->farmCount, 2);
    EXPECT_EQ(take(), (std::vector<Command>{{1, 20124, "segment@5"},
                                            {1, 10006, "segment@5"},
                                            {2, 20124, "segment@0"},
                                            {2, 10006, "segment@0"}}));
    _object* last = GameWorldEx_lastFarm(ex);
    ASSERT_NE(last, nullptr);
    // Destroys the farm directly instead of by a message, so the world gets no packet from which
    // to learn that its last farm is gone.
    registry->DoDestorySprite(&mvsprite_of(last)->base);
    EXPECT_EQ(GameWorldEx_lastFarm(ex), nullptr) << "a destroyed farm is not handed out";
}

TEST_F(GameSprites, MapLoadClearingDestroysTheClearedKindsAndDropsTheTarget) {
    _gamerole* role = makeRole(1, 0, 0);
    _gamenetplayer* player = gamenetplayer_create_netplayer(2);
    object_free(mvsprite_object(&player->base));
    _mvsprite* npc = makeNpc(3, 0, 0);
    // Gives the clearing a target to drop. The NPC itself survives, so losing the target must come
    // from the clearing and not from the target's destruction.
    mvsprite_set_target(&role->base, npc);
    GameWorldEx_clearSprite(world);
    EXPECT_EQ(find(2), nullptr) << "net players always go";
    EXPECT_NE(find(3), nullptr) << "without a map NPCs stay";
    EXPECT_EQ(find(1), &role->base);
    EXPECT_EQ(mvsprite_get_target(&role->base), nullptr);
    // The dropped target is told with 0, the same command that reports 1 when a sprite becomes the
    // target.
    EXPECT_EQ(take(), (std::vector<Command>{{3, 10100, "int 0"}}));
    EXPECT_EQ(role->autoSelect, 1);
}

TEST_F(GameSprites, TheRandomCommandComesOncePerIntervalAfterTheFirstStamp) {
    _mvsprite* npc = makeNpc(5, 0, 0);
    npc->randomInterval = 1000;
    registry->Cycle();
    EXPECT_TRUE(take().empty()) << "the first tick only stamps the time";
    // Counted from the stamp: nothing at 1000 ms, the command at 1001 ms. Firing stamps the time
    // anew, so 999 ms later there is again nothing.
    engineclock_advance(1000);
    registry->Cycle();
    EXPECT_TRUE(take().empty()) << "exactly the interval is not more than it";
    engineclock_advance(1);
    registry->Cycle();
    std::vector<Command> c = take();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 20123);
    // Skips the four characters of "int " to reach the number.
    const int value = std::stoi(c[0].data.substr(4));
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 100);
    engineclock_advance(999);
    registry->Cycle();
    EXPECT_TRUE(take().empty());
    // Zero and negative intervals switch the command off. 5000 ms pass each time, so a zero read
    // as "every tick" would show.
    for (int interval : {0, -5}) {
        npc->randomInterval = interval;
        engineclock_advance(5000);
        registry->Cycle();
        EXPECT_TRUE(take().empty()) << interval;
    }
}

TEST_F(GameSprites, ATrackReportsOnArrivalAndGoesAndNeverOutlivesItsTarget) {
    _mvsprite* target = makeNpc(7, 100, 100);
    Ref<_intarr> arg(intarr_create(1));
    // Forgets the script calls made while setting up, so the trace holds only the track's
    // callback.
    trace_.clear();
    // Starts 2 and 3 pixels from the target with a speed of 10, so a single tick is enough to
    // arrive.
    _gametrack* near = gametrack_create(target, 102, 103, 0, 10, nullptr, 1, arg.get());
    ASSERT_NE(near, nullptr);
    registry->Cycle();
    EXPECT_EQ(trace_, (std::vector<Traced>{{"zelbar_world", 1}})) << "the callback ran in the world script";
    EXPECT_EQ(vector_size(registry->spriteList()), 1) << "the track is gone";

    _gametrack* far = gametrack_create(target, 0, 100, 1, 30, nullptr, 0, nullptr);
    registry->Cycle();
    // The way from (0, 100) to the aim at (120, 120) is 121 pixels long in whole pixels. Four
    // steps split it into 120 / 4 = 30 across and 20 / 4 = 5 down, hence (30, 105) after the first
    // tick.
    EXPECT_EQ(far->base.base.base.x, 30) << "aimed 20 right of and below the target: 121 / 30 = 4 steps";
    EXPECT_EQ(far->base.base.base.y, 105);
    // Three steps remain, so six ticks are more than enough. The far pointer must not be used
    // after this loop, as the track may be gone.
    for (int i = 0; i < 6; ++i)
        registry->Cycle();
    EXPECT_EQ(vector_size(registry->spriteList()), 1) << "arrived and gone";

    _gametrack* orphan = gametrack_create(target, 0, 0, 0, 0, nullptr, 0, nullptr);
    (void)orphan;
    // The target goes before the track has had a tick, so the track must notice the loss on its
    // first one.
    registry->DoDestorySprite(&target->base);
    registry->Cycle();
    EXPECT_EQ(vector_size(registry->spriteList()), 0) << "a track whose target went goes too";
}

TEST_F(GameSprites, APetsMasterIsDroppedWhenTheMasterGoes) {
    _gamerole* role = makeRole(1, 0, 0);
    _gamepet* pet = gamepet_create(0, 40);
    object_free(mvsprite_object(&pet->base));
    gamepet_set_master(pet, &role->base);
    EXPECT_EQ(pet->masterIsRole, 1);
    EXPECT_EQ(gamepet_get_master(pet), &role->base);
    // Destroys the master behind the pet's back. The role pointer is dead from here on, and only
    // the pet may be asked.
    registry->DoDestorySprite(&role->base.base);
    EXPECT_EQ(gamepet_get_master(pet), nullptr);
}

// ---------------------------------------------------------------- target search

TEST_F(GameSprites, TheNearestTargetRespectsFactionKindsAndTakesTheLaterOfATie) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    makeNpc(10, 130, 100, 0);  // faction 0: never
    // Both candidates are 40 pixels from the role, one below and one to the right, which forces
    // the tie.
    _mvsprite* a = makeNpc(11, 100, 140);
    _mvsprite* b = makeNpc(12, 140, 100);
    makeNpc(13, 100, 181);  // beyond the radius of 80
    // The exit is the closest sprite, shown and with a faction set, so only its kind can keep it
    // from being chosen.
    _gameexit* exit = create_gameexit(14);
    object_free(mvsprite_object(&exit->base));
    sprite_set_position(&exit->base.base.base, 101, 101);
    sprite_set_show(&exit->base.base.base, 1);
    exit->base.faction = 1;
    // The search hands back a reference of its own, which Ref releases at the end of the test.
    Ref<_mvsprite> found(findNearTarget());
    EXPECT_EQ(found.get(), b) << "equal distance: the later one";
    // Takes the winner of the tie out of the running, leaving the other sprite at distance 40 as
    // the only candidate.
    b->base.dead = 1;
    b->base.base.shown = 0;
    Ref<_mvsprite> next(findNearTarget());
    EXPECT_EQ(next.get(), a);
    (void)role;
}

// An exit resets the clip to the whole view in the map pass's units, so at
// a zoom below 1 the sprites after it are not cut to a corner of the screen.
TEST_F(GameSprites, AnExitsClipIsTheWholeViewAtTheMapScale) {
    showMap(80, 80);
    _gameexit* exit = create_gameexit(15);
    object_free(mvsprite_object(&exit->base));
    _sprite* s = &exit->base.base.base;
    for (float scale : {0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        GameView_setScale(world->view, scale);
        CGLGraphics canvas(64);
        // The canvas must be scaled like the view, because the expected clip is in map units: at
        // 0.5 it is twice the view's width, at 2.0 half of it. Rounding up keeps a partly covered
        // last pixel inside the clip.
        canvas.setScale(scale);
        _graphic* g = reinterpret_cast<_graphic*>(canvas.asObject());
        s->methods.draw(s, g, 0, 0);
        // Makes sure the view kept the scale it was given; otherwise the sizes below would be
        // worked out for another scale.
        ASSERT_EQ(world->view->scale, scale);
        EXPECT_EQ(graphic_get_clip_width(g), static_cast<int>(std::ceil(GameMain::getViewWidth() / scale)));
        EXPECT_EQ(graphic_get_clip_height(g), static_cast<int>(std::ceil(GameMain::getViewHeight() / scale)));
    }
}

TEST_F(GameSprites, GatherPointsNeedAnOpenQuestOrTheWildcard) {
    _gamegather* gather = gamegather_create(7, 0, 20);
    object_free(mvsprite_object(&gather->base));
    sprite_set_show(&gather->base.base.base, 1);
    EXPECT_EQ(checkTarget(&gather->base), nullptr) << "no quest list";
    // Room for two 16-bit quest ids behind the array's header. The gather point keeps the array,
    // so the test does not release it.
    gather->quests = reinterpret_cast<_shortarr*>(object_create(TAG_SHORTARR, sizeof(_shortarr) + 2 * 2));
    gather->quests->length = 2;
    gather->quests->data[0] = 77;
    gather->quests->data[1] = 78;
    EXPECT_EQ(checkTarget(&gather->base), nullptr) << "no such quests";
    // The value -1 is the wildcard. It stands in the second place here, so the check has to look
    // past the first id.
    gather->quests->data[1] = -1;
    Ref<_mvsprite> ok(checkTarget(&gather->base));
    EXPECT_EQ(ok.get(), &gather->base);
    // With canSelect off, even the wildcard does not make it a target.
    gather->base.base.canSelect = 0;
    EXPECT_EQ(checkTarget(&gather->base), nullptr);
}

TEST_F(GameSprites, NextTargetCyclesWithinTheGroupThenMovesOn) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    role->base.faction = 3;
    // With the flag at 0 the search steps on from the current target instead of starting over.
    role->repick = 0;
    _mvsprite* b = makeNpc(21, 130, 100, 5);  // group 2, distance 30
    _mvsprite* a = makeNpc(22, 150, 100, 5);  // group 2, distance 50, later in the registry
    // Stands 90 pixels away, beyond the 80 that limits the nearest search, yet cycling still
    // reaches it.
    _mvsprite* seven = makeNpc(23, 100, 190, 7);  // group 1
    _mvsprite* friendNpc = makeNpc(24, 100, 60, 3);  // group 0
    mvsprite_set_target(&role->base, b);
    struct Step {
        _mvsprite* current;
        _mvsprite* next;
    };
    // Order goes by group from high to low and by distance within a group, and wraps round at the
    // end: 30 and 50 in group 2, then group 1, then the role's own faction, then back to the
    // start.
    for (const Step& s : {Step{b, a}, Step{a, seven}, Step{seven, friendNpc}, Step{friendNpc, b}}) {
        Ref<_mvsprite> n(findNextTarget(s.current));
        EXPECT_EQ(n.get(), s.next) << s.current->base.instanceId;
    }
    role->repick = 1;
    // Stepping on from this sprite would give the one in group 1, as above. The flag makes the
    // search ignore the current target, and the search clears it, so it works once.
    Ref<_mvsprite> fresh(findNextTarget(a));
    EXPECT_EQ(fresh.get(), b) << "re-pick takes the nearest of group 2";
    EXPECT_EQ(role->repick, 0);

    // Five key and value pairs, so the count passed is 5 and not 10. Ordering is by the first
    // number, and each value travels with its key: 1 arrives with its 4. The two pairs with key 3
    // end up in the order they had.
    int32_t pairs[] = {5, 0, 3, 1, 9, 2, 3, 3, 1, 4};
    shellSort(pairs, 5);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 10), (std::vector<int32_t>{1, 4, 3, 1, 3, 3, 5, 0, 9, 2}));
}

TEST_F(GameSprites, TheTargetPassDropsATargetBeyondKeepDistanceAndTakesTheNearest) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    // The names fit the later positions: at first this sprite is the nearer one, 50 pixels away
    // against 70, which is why it is picked.
    _mvsprite* far = makeNpc(31, 100, 150);
    _mvsprite* close = makeNpc(32, 100, 170);
    gemerole_changeNextTarget(role);
    EXPECT_EQ(mvsprite_get_target(&role->base), far);
    take();
    // Now 20 pixels away and much nearer than the target, so a pass that simply took the nearest
    // would switch.
    sprite_set_position(&close->base.base, 100, 120);
    gamerole_process_target_select(role);
    EXPECT_EQ(mvsprite_get_target(&role->base), far) << "a cycled target stays while it is near";
    // Puts the target 129 pixels away. The pass then drops it and selects the other in the same
    // call, telling the old one before the new one.
    sprite_set_position(&far->base.base, 100, 229);
    gamerole_process_target_select(role);
    EXPECT_EQ(mvsprite_get_target(&role->base), close);
    EXPECT_EQ(take(), (std::vector<Command>{{31, 10100, "int 0"}, {32, 10100, "int 1"}}));

    registry->DoDestorySprite(&close->base);
    EXPECT_EQ(mvsprite_get_target(&role->base), nullptr) << "a destroyed target is never handed out";
    // Nobody is left to tell, so clearing must not send a command to the destroyed sprite.
    gamerole_clear_target(role);
    EXPECT_TRUE(take().empty());
}

// ---------------------------------------------------------------- the role's tick

TEST_F(GameSprites, HoldingAKeyReportsAfterTheIntervalAndReleasingReportsAtOnce) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    GAME_CONFIG->questEventMask = 0;
    press(kKeyRight);
    int reports = 0;
    // A report shows itself by a changed time stamp, so the loop counts changes of this value.
    int lastTime = role->report.lastTime;
    for (int tick = 0; tick < 60; ++tick) {
        engineclock_advance(40);
        registry->Cycle();
        if (role->report.lastTime != lastTime) {
            ++reports;
            lastTime = role->report.lastTime;
        }
    }
    EXPECT_EQ(reports, 1) << "2400 ms of walking: one report after the interval";
    EXPECT_GT(role->base.base.base.x, 110);
    EXPECT_EQ(role->base.base.base.direction, 1);
    // Bit 0 of the state is set while the role walks and is cleared again by the tick after the
    // key is released.
    EXPECT_EQ(role->base.state & 1, 1);
    releaseKeys();
    engineclock_advance(40);
    registry->Cycle();
    EXPECT_NE(role->report.lastTime, lastTime) << "the stop is reported at once";
    EXPECT_EQ(role->movingAtReport, 0);
    EXPECT_EQ(role->base.state & 1, 0);
}

TEST_F(GameSprites, WithStillReportTheRoleNeverReportsMoving) {
    _gamerole* role = makeRole(1, 100, 100);
    role->stillReport = 1;
    press(kKeyDown);
    // 80 ticks of 40 ms make 3200 ms, longer than the 2400 ms in which a walking role reports
    // once, so the check also covers the moment a report falls due.
    for (int tick = 0; tick < 80; ++tick) {
        engineclock_advance(40);
        registry->Cycle();
        EXPECT_EQ(role->movingAtReport, 0);
        EXPECT_EQ(role->base.state & 1, 0);
    }
}

TEST_F(GameSprites, TheFireKeyGoesToTheTargetOnlyWhenThereIsOne) {
    _gamerole* role = makeRole(1, 100, 100);
    // Keeps touching sprites out of it, since a touch sends the same command 10900, with 0 where
    // the key sends 1.
    role->skipCollisionTarget = 1;
    press(kKeyCentre);
    registry->Cycle();
    EXPECT_TRUE(take().empty()) << "no target: nothing";
    _mvsprite* npc = makeNpc(9, 300, 300);
    mvsprite_set_target(&role->base, npc);
    press(kKeyCentre);
    registry->Cycle();
    EXPECT_EQ(take(), (std::vector<Command>{{9, 10900, "int 1"}}));
    registry->Cycle();
    EXPECT_TRUE(take().empty()) << "the key was consumed";
}

TEST_F(GameSprites, TheTouchingSpriteIsTold) {
    _gamerole* role = makeRole(1, 100, 100);
    _mvsprite* npc = makeNpc(9, 100, 95);
    // The first tick finds the NPC five pixels above the role and remembers it. The second finds
    // the same one and must stay silent, so take() is called only after both.
    registry->Cycle();
    EXPECT_EQ(GAME_CONFIG->collisionTarget, mvsprite_object(npc));
    registry->Cycle();
    EXPECT_EQ(take(), (std::vector<Command>{{9, 10900, "int 0"}})) << "once while it keeps touching";
    sprite_set_position(&npc->base.base, 300, 300);
    // A tick without any touching sprite clears the remembered one, so the configuration does not
    // keep pointing at the NPC.
    registry->Cycle();
    EXPECT_EQ(GAME_CONFIG->collisionTarget, nullptr);
    (void)role;
}

TEST_F(GameSprites, InSeatOneTheKeysMoveTheCursorUpToTheViewEdge) {
    _gamerole* role = makeRole(1, 100, 100);
    _gamecarrier* carrier = gameCarrier_createGameCarrier(0, 50);
    object_free(mvsprite_object(&carrier->base));
    const int right = GameMain::getViewWidth();
    // The cursor starts 20 right of and 20 below the carrier, so this puts it 30 short of the
    // edge. At 10 pixels a tick it arrives after three ticks and is then held there.
    sprite_set_position(&carrier->base.base.base, right - 50, 200);
    Ref<_wstring> seat(string_create4("body_1"));
    gameCarrier_up(carrier, &role->base, seat.get(), 1);
    EXPECT_EQ(role->cursorX, right - 30);
    EXPECT_EQ(role->cursorY, 220);
    press(kKeyRight);
    std::vector<int> xs;
    for (int tick = 0; tick < 5; ++tick) {
        registry->Cycle();
        xs.push_back(role->cursorX - right);
    }
    EXPECT_EQ(xs, (std::vector<int>{-20, -10, 0, 0, 0})) << "up to the right edge of the view at camera 0";
    EXPECT_EQ(role->base.base.base.x, 100) << "the role itself does not move";
    // Zoomed out to a half the view shows twice the map pixels across.
    showMap(80, 80);
    // The cursor still stands at the old edge. At half scale the edge lies at twice the view's
    // width, so the same held key moves it on by 10 a tick.
    GameView_setScale(world->view, 0.5f);
    ASSERT_EQ(world->view->scale, 0.5f);
    xs.clear();
    for (int tick = 0; tick < 3; ++tick) {
        registry->Cycle();
        xs.push_back(role->cursorX - right);
    }
    EXPECT_EQ(xs, (std::vector<int>{10, 20, 30})) << "on towards twice the view's width";
}

}  // namespace

namespace {

// What the sprite has asked the animation cache for under a key, or "".
std::string requested(_mvsprite* m, const char* key) {
    Ref<_wstring> k(string_create4(key));
    // The key is a newly made string, so an entry is found by its text and not by its address.
    Ref<_object> v(hashtable_search(mvsprite_sprite(m)->requests, &k->head));
    return v ? world_test::str(reinterpret_cast<_wstring*>(v.get())) : "";
}

TEST_F(GameSprites, StandingEquipmentCountsAsWornAndComesBackAfterAnUnequip) {
    _mvsprite* npc = makeNpc(5, 0, 0);
    _sprite* s = mvsprite_sprite(npc);
    Ref<_objectarr> list(objectarr_create(2));
    // The list holds slot and file in turn. It takes over the references of the new strings, so
    // they are not released here.
    list->data[0] = &string_create4("hat")->head;
    list->data[1] = &string_create4("red.ep")->head;
    mvsprite_set_standing(npc, list.get());
    Ref<_wstring> hat(string_create4("hat"));
    Ref<_wstring> red(string_create4("red.ep"));
    Ref<_wstring> blue(string_create4("blue.ep"));
    // These strings are not the list's own objects, so recognising the file as already worn must
    // go by text.
    s->methods.equip(s, hat.get(), red.get());
    EXPECT_EQ(requested(npc, "hat"), "") << "already worn: nothing asked";
    s->methods.equip(s, hat.get(), blue.get());
    EXPECT_EQ(requested(npc, "hat"), "blue.ep");
    s->methods.unequip(s, hat.get());
    EXPECT_EQ(requested(npc, "hat"), "red.ep") << "the standing equipment is put on again";
    Ref<_wstring> other(string_create4("boots"));
    // The standing list has no such slot, so there is nothing to put back and nothing may be asked
    // for.
    s->methods.unequip(s, other.get());
    EXPECT_EQ(requested(npc, "boots"), "");
    mvsprite_set_standing(npc, nullptr);
    EXPECT_EQ(list->head.count, 1) << "the sprite let its list go";
}

}  // namespace

namespace {

TEST_F(GameSprites, HeadStringsShowNearTheRoleUnlessTheTestIsOff) {
    makeRole(1, 100, 100);
    _mvsprite* near = makeNpc(5, 150, 100);
    _mvsprite* far = makeNpc(6, 180, 100);
    // Switched on by hand first, so that the 0 expected after the tick proves the tick turned it
    // off.
    sprite_set_head_string_show(mvsprite_sprite(far), 1);
    registry->Cycle();
    EXPECT_EQ(mvsprite_sprite(near)->headStringsShown, 1);
    EXPECT_EQ(mvsprite_sprite(far)->headStringsShown, 0) << "80 away is not below 80";
    auto* config = dynamic_cast<GameConfigEx*>(GAME_CONFIG);
    config->headStringTest = 0;
    // The tick above switched it off, so it has to be set again before checking that a tick now
    // leaves it alone.
    sprite_set_head_string_show(mvsprite_sprite(far), 1);
    registry->Cycle();
    EXPECT_EQ(mvsprite_sprite(far)->headStringsShown, 1) << "with the test off the state is kept";
}

}  // namespace

namespace {

TEST_F(GameSprites, SteeringByKeysAbandonsAChase) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    role->skipCollisionTarget = 1;
    _mvsprite* npc = makeNpc(9, 400, 100);
    ASSERT_EQ(vm_gamesprite_start_chase_sprite(&role->base.base, 10, -1, &npc->base, nullptr, 0), 1);
    // Drops whatever starting the chase sent, leaving only the command for its end.
    take();
    press(kKeyUp);
    registry->Cycle();
    EXPECT_EQ(role->base.base.chasing, 0);
    EXPECT_EQ(take(), (std::vector<Command>{{1, 10121, "obj"}})) << "the chased sprite goes with the command";
    // The chased NPC stands to the right, which would be direction 1. Direction 3 comes from the
    // up key.
    EXPECT_EQ(role->base.base.base.direction, 3);
}

}  // namespace

namespace {

TEST_F(GameSprites, KeysAndThe2468ModeChooseTheDirection) {
    showMap();
    _gamerole* role = makeRole(1, 300, 300);
    role->skipCollisionTarget = 1;
    struct Case {
        int key;        // -1: none
        bool mode2468;
        int pointed;
        int direction;  // expected; -1: unchanged
    };
    // Directions are 0 down, 1 right, 2 left and 3 up. The digits 8, 4, 6 and 2 stand for down,
    // left, right and up, but only in the 2468 mode, and a pointed direction also counts only
    // there: with the mode off, both leave the direction as it was.
    const Case cases[] = {
        {kKeyDown, false, -1, 0},   {kKeyLeft, false, -1, 2},  {kKeyRight, false, -1, 1},
        {kKeyUp, false, -1, 3},     {kKeyDigit8, true, -1, 0}, {kKeyDigit4, true, -1, 2},
        {kKeyDigit6, true, -1, 1},  {kKeyDigit2, true, -1, 3}, {kKeyDigit6, false, -1, -1},
        {-1, true, 1, 1},           {-1, false, 1, -1},        {-1, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.mode2468 << " " << c.pointed);
        // Lets go of the key from the previous case, which would otherwise still steer this one.
        releaseKeys();
        sprite_set_dir(mvsprite_sprite(&role->base), 0);
        role->base.base.base.direction = 2;
        role->mode2468 = c.mode2468;
        role->pointedDirection = c.pointed;
        if (c.key >= 0)
            press(c.key);
        registry->Cycle();
        EXPECT_EQ(role->base.base.base.direction, c.direction >= 0 ? c.direction : 2);
    }
    releaseKeys();
    // The direction is still the 2 left by the last case, so the down key, worth 0, would show if
    // it were obeyed.
    role->dirKeysValid = 0;
    press(kKeyDown);
    registry->Cycle();
    EXPECT_EQ(role->base.base.base.direction, 2) << "direction keys switched off";
}

}  // namespace

namespace {

TEST_F(GameSprites, TheOlderUnitListMakesNamedNpcsAndStopsAtACutEntry) {
    Wire w(0);
    w.u8(3);
    w.s32(1).s32(0x5101).u8(0).s16(2).u8('A').u8('b').s32(10).s32(20).s16(44).s32(0);
    w.s32(1).s32(0x5102).u8(0).s16(1).u8('C').s32(30).s32(40).s16(45).s32(0);
    // Ends after the x coordinate. The entry must be read whole before a sprite is made of it, so
    // this id stays unregistered and the return value counts only the two complete entries.
    w.s32(1).s32(0x5103).u8(0).s16(1).u8('D').s32(50);  // cut off
    _UASegment* s = UASegment_create_received(w.b.data(), static_cast<int>(w.b.size()));
    EXPECT_EQ(tools_recvMultiUnitView(s), 2);
    object_free(&s->head);
    // The picture number 44 becomes the animation file name "44.ctn", and the two letters become
    // the name "Ab", which is also the single head string.
    auto* npc = reinterpret_cast<_gamenpc*>(find(0x5101));
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(world_test::str(npc->tail.animateName), "44.ctn");
    Ref<_wstring> name(gamesprite_get_name(&npc->base.base));
    EXPECT_EQ(world_test::str(name.get()), "Ab");
    EXPECT_EQ(npc->base.base.base.x, 10);
    EXPECT_EQ(npc->tail.needCollision, 1);
    EXPECT_EQ(vector_size(npc->base.base.base.headStrings), 1);
    EXPECT_NE(find(0x5102), nullptr);
    EXPECT_EQ(find(0x5103), nullptr);
    EXPECT_EQ(vector_size(registry->spriteList()), 2) << "each listed once";
    EXPECT_EQ(take(), (std::vector<Command>{{0x5101, 10010, "null"}, {0x5102, 10010, "null"}}));
    // No bytes at all, not even the count: the reader must return 0 instead of failing.
    Wire empty(0);
    _UASegment* e = UASegment_create_received(empty.b.data(), static_cast<int>(empty.b.size()));
    EXPECT_EQ(tools_recvMultiUnitView(e), 0);
    object_free(&e->head);
}

}  // namespace
