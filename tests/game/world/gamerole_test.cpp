// The role's script accessors over the real registry and world script: the
// target queries, the switches the tick obeys (direction keys, fire key,
// 2468 mode and pointed direction), the battle mode's value, the select
// constants, the exit under the role and the mount change's stop report.
#include <gtest/gtest.h>

#include "cpci/system/system.h"
#include "game/world/gamekinds.h"
#include "lib/string.h"
#include "tests/game/world/sprite_fixture.h"
#include "tests/game/world/wire.h"

namespace {

using game_test::Command;
using game_test::Wire;

class GameRole : public game_test::SpritesTest {
protected:
    // The returned pointer is borrowed: the creation reference is released here, so the exit lasts
    // only as long as the world holds it.
    _mvsprite* makeExit(int id, int x, int y) {
        _gameexit* e = create_gameexit(id);
        sprite_set_position(&e->base.base.base, x, y);
        object_free(mvsprite_object(&e->base));
        return &e->base;
    }
};

TEST_F(GameRole, TargetQueriesAnswerTheTargetAndNoneWithoutOne) {
    _gamerole* role = makeRole(1, 100, 100);
    EXPECT_EQ(gamerole_vm_role_get_target_instanceid(role), -1);
    EXPECT_EQ(gamerole_vm_role_get_target_id(role), -1);
    EXPECT_EQ(gamerole_vm_role_get_target_type(role), -1);
    EXPECT_EQ(gamerole_vm_role_get_target_name(role), nullptr);

    _mvsprite* npc = makeNpc(42, 120, 100);
    Ref<_wstring> name(string_create4("guard"));
    gamesprite_set_name(&npc->base, name.get());
    gamerole_change_target(role, npc);
    // Discards the commands of creation and targeting, so the later take() shows only what
    // clearing the target sends.
    take();
    EXPECT_EQ(gamerole_vm_role_get_target_instanceid(role), 42);
    EXPECT_EQ(gamerole_vm_role_get_target_id(role), 42);
    EXPECT_EQ(gamerole_vm_role_get_target_type(role), npc->base.type);
    // The getter hands out a reference, which Ref releases. The text is compared, not the pointer,
    // so either a copy or the shared string would pass.
    Ref<_wstring> got(gamerole_vm_role_get_target_name(role));
    ASSERT_NE(got.get(), nullptr);
    EXPECT_EQ(string_compare(got.get(), name.get()), 0);

    // Set to 0 first so that the 1 read afterwards proves that clearing the target turns auto
    // select back on.
    role->autoSelect = 0;
    gamerole_vm_role_clear_target(role);
    EXPECT_EQ(gamerole_vm_role_get_target_instanceid(role), -1);
    EXPECT_EQ(role->autoSelect, 1);
    EXPECT_EQ(take(), (std::vector<Command>{{42, 10100, "int 0"}}));

    gamerole_change_target(role, npc);
    // The role is still aimed at the NPC when it is destroyed, so the queries must fall back to
    // their no-target answers without the target being cleared by hand.
    registry->DoDestorySprite(&npc->base);
    EXPECT_EQ(gamerole_vm_role_get_target_instanceid(role), -1) << "a destroyed target is not answered";
    EXPECT_EQ(gamerole_vm_role_get_target_name(role), nullptr);
    EXPECT_EQ(gamerole_vm_role_get_target_id(nullptr), -1);
}

TEST_F(GameRole, TheSwitchesSteerTheTick) {
    _gamerole* role = makeRole(1, 300, 300);
    role->skipCollisionTarget = 1;
    EXPECT_EQ(gamerole_vm_sprite_get_dir_key_valid(role), 1);
    EXPECT_EQ(gamerole_vm_sprite_get_fire_key_valid(role), 1);

    gamerole_vm_sprite_set_dir_key_valid(role, 0);
    EXPECT_EQ(gamerole_vm_sprite_get_dir_key_valid(role), 0);
    // A known direction is set before the key press, so a tick that obeyed the key would show as a
    // change.
    role->base.base.base.direction = 2;
    press(kKeyDown);
    registry->Cycle();
    EXPECT_EQ(role->base.base.base.direction, 2) << "direction keys off";
    releaseKeys();
    gamerole_vm_sprite_set_dir_key_valid(role, 1);

    gamerole_vm_set_game_role_change_2468_mode(role, 1);
    gamerole_vm_game_role_point_move(role, 1);
    registry->Cycle();
    EXPECT_EQ(role->base.base.base.direction, 1) << "the pointed direction steers in the 2468 mode";
    // -1 withdraws the pointed direction, leaving the digit key as the only thing that steers the
    // next tick: 2 turns the role to direction 3.
    gamerole_vm_game_role_point_move(role, -1);
    press(kKeyDigit2);
    registry->Cycle();
    EXPECT_EQ(role->base.base.base.direction, 3);
    releaseKeys();
    gamerole_vm_set_game_role_change_2468_mode(role, 0);
    // Direction 3 is left over from the digit 2 step, so an unchanged 3 means that digit 8 was
    // ignored.
    press(kKeyDigit8);
    registry->Cycle();
    EXPECT_EQ(role->base.base.base.direction, 3) << "digits do not steer outside the mode";
    releaseKeys();

    _mvsprite* npc = makeNpc(9, 500, 500);
    mvsprite_set_target(&role->base, npc);
    take();
    gamerole_vm_sprite_set_fire_key_valid(role, 0);
    // The key stays down across both ticks. The first sends nothing with the switch off, and the
    // second sends the command without a new press once it is on.
    press(kKeyCentre);
    registry->Cycle();
    EXPECT_TRUE(take().empty()) << "fire key off";
    gamerole_vm_sprite_set_fire_key_valid(role, 1);
    registry->Cycle();
    EXPECT_EQ(take(), (std::vector<Command>{{9, 10900, "int 1"}}));

    gamerole_vm_role_set_auto_select(role, 0);
    EXPECT_EQ(role->autoSelect, 0);
    // With auto select off, this call must leave the current target in place.
    gamerole_vm_role_test_and_change_target(role);
    EXPECT_EQ(mvsprite_get_target(&role->base), npc);
    EXPECT_EQ(gamerole_is_human_animate(role), 1);
}

TEST_F(GameRole, BattleModeTakesTheConfiguredValueAndSelectConstantsAreStored) {
    // The battle values and select constants are reached through GameConfigEx, so the cast is
    // checked before use.
    auto* config = dynamic_cast<GameConfigEx*>(GAME_CONFIG);
    ASSERT_NE(config, nullptr);
    // Must be set before makeRole, because a new role already carries the normal value, 3. Each
    // mode switch then copies the matching value into the role.
    config->battleValueNormal = 3;
    config->battleValueBattle = 7;
    _gamerole* role = makeRole(1, 0, 0);
    EXPECT_EQ(role->battleValue, 3);
    gamerole_vm_game_role_set_battle_mode(role, 1);
    EXPECT_EQ(role->battleMode, 1);
    EXPECT_EQ(role->battleValue, 7);
    gamerole_vm_game_role_set_battle_mode(role, 0);
    EXPECT_EQ(role->battleMode, 0);
    EXPECT_EQ(role->battleValue, 3);

    const int32_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    gamerole_vm_game_role_set_select_const(values);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(config->selectConst[i], values[i]) << i;
    // A null array is ignored, so the constants stored just before stay: the last is still 10.
    gamerole_vm_game_role_set_select_const(nullptr);
    EXPECT_EQ(config->selectConst[9], 10);
}

TEST_F(GameRole, TheTouchedExitIsTheFirstWhoseBoxStrictlyHoldsTheRole) {
    _gamerole* role = makeRole(1, 100, 100);
    // Boxes are x, y, width and height relative to the sprite. This one spans 90 to 110 on both
    // axes and holds the role, so only its kind rules it out.
    setBox(makeNpc(20, 100, 100), -10, -10, 20, 20);  // not an exit
    _mvsprite* edge = setBox(makeExit(21, 90, 100), 0, -10, 10, 20);  // right edge at x 100
    // Exits 22 and 23 both hold the role at 100,100, and the one created earlier is expected.
    _mvsprite* first = setBox(makeExit(22, 100, 100), -5, -5, 10, 10);
    setBox(makeExit(23, 100, 100), -50, -50, 100, 100);
    // The exit comes back with a reference of its own, so each result is put in a Ref to release
    // it.
    Ref<_object> found(mvsprite_object_or_null(gamerole_get_touch_exit(role)));
    EXPECT_EQ(found.get(), mvsprite_object(first));

    struct Case {
        int x, y;
        int expected;  // instance id, -1 none
    };
    // Exit 22 spans 95 to 105 and exit 23 spans 50 to 150. At x 105 the role is on the edge of 22,
    // which does not count, so 23 answers; at x 150 it is on the edge of 23 and none does.
    const Case cases[] = {{100, 100, 22}, {104, 104, 22}, {105, 100, 23}, {150, 100, -1}, {49, 60, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        sprite_set_position(&role->base.base.base, c.x, c.y);
        Ref<_object> got(mvsprite_object_or_null(gamerole_get_touch_exit(role)));
        _mvsprite* m = mvsprite_of(got.get());
        EXPECT_EQ(m ? m->base.instanceId : -1, c.expected);
    }
    (void)edge;
    EXPECT_EQ(gamerole_get_touch_exit(nullptr), nullptr);
}

TEST_F(GameRole, AMountChangeReportsTheStopAndFacesWithoutWalking) {
    _gamerole* role = makeRole(1, 100, 100);
    role->movingAtReport = 1;
    role->base.base.moving = 1;
    role->base.base.base.direction = 1;
    GAME_CONFIG->questEventMask = 0;
    const int before = role->report.lastTime;
    // Without moving the clock, a report made now could carry the same time as the saved one and
    // the comparison below would miss it.
    engineclock_advance(40);
    Wire w(0);
    // The segment holds a single byte, so nothing left over means that the call read exactly its
    // one boolean.
    w.u8(1);
    _UASegment* s = w.segment();
    gamerole_change_horse(role, s);
    EXPECT_EQ(UASegment_available(s), 0) << "the boolean is read";
    object_free(&s->head);
    // The role started out both moving and last reported as moving. Both flags must drop, while
    // direction and position stay as they were.
    EXPECT_EQ(role->movingAtReport, 0);
    EXPECT_NE(role->report.lastTime, before) << "the stop is reported";
    EXPECT_EQ(role->base.base.moving, 0);
    EXPECT_EQ(role->base.base.base.direction, 1);
    EXPECT_EQ(role->base.base.base.x, 100);
    EXPECT_EQ(role->base.base.base.y, 100);
}

}  // namespace
