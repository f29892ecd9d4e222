// The game's calls for configuration, role, map view, sprites and panel,
// entered as the engine enters them (the game's block with a script VM and
// argument words): every number with null, stale and wrong-kind handles,
// the numbers outside the tables, and the calls whose results other parts
// rely on (map scale, camera path, the role's creation and references,
// panel items replaced by id, the role's target).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>

#include "game/hud/gamepanel.h"
#include "image/imageset.h"
#include "game/syscalls/syscall_config_sprites.h"
#include "game/syscalls/syscallex.h"
#include "lib/keymaker.h"
#include "lib/vector.h"
#include "tests/game/world/sprite_fixture.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using game_test::Command;

// The numbers expected to be served. The first test also uses this list in reverse: a number
// between 0x5001 and 0x5233 that is absent here must return 0, so a newly served call has to be
// added to the table.
const int kNumbers[] = {
    0x5001, 0x5004, 0x5005, 0x5006, 0x5007, 0x500D, 0x5012, 0x5013, 0x5015, 0x5016, 0x5020, 0x5070, 0x5077,
    0x5078, 0x507D, 0x507F, 0x5081, 0x5082, 0x5083, 0x50AB, 0x50C5, 0x5203, 0x5094, 0x5095, 0x5096, 0x509B,
    0x509C, 0x509D, 0x50D3, 0x50D8, 0x50D9, 0x50DA, 0x51FE, 0x51FF, 0x5097, 0x5098, 0x5099, 0x509A, 0x50AC,
    0x50CC, 0x50CD, 0x50CE, 0x50D0, 0x50D1, 0x50D2, 0x50D5, 0x50D6, 0x50D7, 0x5201, 0x5204, 0x5205, 0x5206,
    0x5207, 0x5208, 0x5209, 0x520A, 0x520B, 0x520C, 0x520E, 0x5215, 0x5216, 0x5217, 0x5223, 0x5224, 0x5225,
    0x5226, 0x5231, 0x5232, 0x5233, 0x5101, 0x5102, 0x5103, 0x5104, 0x5105, 0x5110, 0x5111, 0x5112, 0x5113,
    0x5114, 0x5115, 0x5116, 0x5117, 0x5118, 0x5119, 0x511A,
};

class GameCalls : public game_test::SpritesTest {
protected:
    void TearDown() override {
        game_test::SpritesTest::TearDown();
        CGLTextureManager::destroy();
    }
    int call(int number, std::initializer_list<int32_t> words = {}) {
        // Arguments that are left out read as 0, which is the null handle; call(n) alone is
        // therefore the all-null case. The array holds 16 words and the copy below has no bounds
        // check, so no call may pass more.
        int32_t a[16] = {};
        int i = 0;
        for (int32_t w : words)
            a[i++] = w;
        return syscall_ex(worldVm, number, a);
    }
    // The handle is temporary: later temporaries push it out of the ring, so a test that makes
    // many of them must take a fresh one.
    int handle(_object* o) { return uivm_makeTempObject(worldVm, o); }
    _object* follow(int h) { return uivm_followPointer(worldVm, h); }
    _intarr* ints(std::initializer_list<int32_t> values) {
        _intarr* a = intarr_create(static_cast<int>(values.size()));
        int i = 0;
        for (int32_t v : values)
            a->data[i++] = v;
        return a;
    }
    // A temporary handle to a new int array (the ring holds it).
    int intsHandle(std::initializer_list<int32_t> values) {
        _intarr* a = ints(values);
        const int h = handle(&a->head);
        object_free(&a->head);
        return h;
    }
    // Copies the values out of the array behind a handle. A null or stale handle or another kind
    // of object gives an empty vector, so the comparison fails cleanly instead of reading foreign
    // memory.
    std::vector<int> pairAt(int h) {
        auto* a = reinterpret_cast<_intarr*>(follow(h));
        if (!a || a->head.tag != TAG_INTARR)
            return {};
        return std::vector<int>(a->data, a->data + a->length);
    }
};

TEST_F(GameCalls, EveryNumberWithNullOrWrongKindHandlesGivesNothing) {
    // Calls that answer without any object: a new key maker, the camera,
    // the scale pair, a new panel item, and -1 for the key type of no map.
    const std::set<int> makers = {0x5012, 0x507F, 0x509D, 0x5110};
    for (int n : kNumbers) {
        SCOPED_TRACE(n);
        // With no words given, each argument is a null handle.
        const int r = call(n);
        if (makers.count(n))
            EXPECT_NE(r, 0);
        else
            EXPECT_EQ(r, n == 0x5096 ? -1 : 0);
    }
    // A key maker where sprites, strings, arrays, players and items are
    // asked for.
    _keymaker* maker = keymaker_create();
    const int wrong = handle(reinterpret_cast<_object*>(maker));
    // The ring's reference now keeps the key maker alive for the loop below.
    object_free(reinterpret_cast<_object*>(maker));
    for (int n : kNumbers) {
        SCOPED_TRACE(n);
        const int r = call(n, {wrong, wrong, wrong, wrong, wrong, wrong, wrong, wrong, wrong});
        // 0x5013 gave 0 for a null handle but answers here, since a key maker is the kind it
        // accepts; for the others the same handle is of the wrong kind.
        if (makers.count(n) || n == 0x5013)
            EXPECT_NE(r, 0);
        else
            EXPECT_EQ(r, n == 0x5096 ? -1 : 0);
    }
    EXPECT_EQ(vector_size(registry->spriteList()), 0) << "nothing was made: no role, no track";
    EXPECT_EQ(ex->role, nullptr);

    // Numbers of the range missing from the tables.
    const std::set<int> served(std::begin(kNumbers), std::end(kNumbers));
    // Walks the whole range, gaps included, with small non-zero words, so a 0 cannot be put down
    // to null arguments.
    for (int n = 0x5001; n <= 0x5233; ++n) {
        if (!served.count(n)) {
            EXPECT_EQ(call(n, {1, 2, 3, 4}), 0) << n;
        }
    }
}

TEST_F(GameCalls, SpriteCallsCheckTheHandleKindAndStaleHandlesGiveNothing) {
    _mvsprite* npc = makeNpc(5, 10, 20, 3);
    const int h = handle(mvsprite_object(npc));
    EXPECT_EQ(call(0x520A, {h}), 3);
    // Only the low byte is kept: 0x1FF becomes 0xFF, which reads back as -1.
    call(0x520B, {h, 0x1FF});
    EXPECT_EQ(call(0x520A, {h}), -1) << "the faction is a signed byte";
    call(0x5208, {h, 1234});
    EXPECT_EQ(call(0x5209, {h}), 1234);
    // A live sprite that rides nothing gives 255, which keeps it apart from the 0 that a wrong
    // handle gives further down.
    EXPECT_EQ(call(0x5224, {h}), 255);
    EXPECT_EQ(call(0x520C, {h}), 0);
    EXPECT_EQ(call(0x5020, {h}), -2);
    call(0x5216, {h, 1});
    EXPECT_EQ(call(0x5215, {h}), 1);
    EXPECT_EQ(npc->base.working, 0);
    // The flag is 1 at this point, so the 0 read next shows that a value other than 1 clears it
    // and does not merely leave it alone.
    call(0x5216, {h, 2});
    EXPECT_EQ(call(0x5215, {h}), 0) << "only 1 sets the flag";
    // Looks a sprite up by its id: 5 is the one made above, 6 does not exist.
    EXPECT_EQ(follow(call(0x50AC, {5})), mvsprite_object(npc));
    EXPECT_EQ(call(0x50AC, {6}), 0);

    // A sprite handle that is an image set, an int array, a string.
    // An empty image set record: enough to be handed round and released.
    _imageset* set = reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
    // Clears everything behind the object header. The header must keep the tag and count that
    // object_create gave it, while the zeroed members leave the release nothing to follow.
    std::memset(reinterpret_cast<char*>(set) + sizeof(_object), 0, sizeof(_imageset) - sizeof(_object));
    const int wrong = handle(reinterpret_cast<_object*>(set));
    object_free(reinterpret_cast<_object*>(set));
    EXPECT_EQ(call(0x5206, {wrong, 9}), 0);
    EXPECT_EQ(call(0x5224, {wrong}), 0);
    EXPECT_EQ(call(0x5097, {intsHandle({1}), 4}), 0);

    // The mark picture takes only pictures; the standing list only an
    // object array.
    call(0x50D7, {h, wrong, 3});
    EXPECT_NE(npc->markPicture, nullptr);
    EXPECT_EQ(npc->markFrame, 3);
    // An int array is refused as a whole: the frame stays 3 and does not become 4.
    call(0x50D7, {h, intsHandle({1}), 4});
    EXPECT_EQ(npc->markFrame, 3);
    call(0x5201, {h, intsHandle({1, 2})});
    EXPECT_EQ(npc->standing, nullptr);

    // After 32 more temporaries the handle is stale.
    const int early = handle(mvsprite_object(npc));
    for (int i = 0; i < 40; ++i)
        intsHandle({i});
    EXPECT_EQ(call(0x520A, {early}), 0);
}

TEST_F(GameCalls, TheMapScaleTravelsAsAFractionAndAZeroDenominatorChangesNothing) {
    showMap();
    // The scale goes in as numerator and denominator and comes back over a fixed 1000000: 3/2 is
    // 1.5, read as 1500000 over 1000000.
    call(0x509C, {3, 2});
    EXPECT_EQ(pairAt(call(0x509D)), (std::vector<int>{1500000, 1000000}));
    call(0x509C, {5, 0});
    EXPECT_EQ(pairAt(call(0x509D)), (std::vector<int>{1500000, 1000000}));
    // A valid fraction after the refused one shows the call still works: 5/4 gives 1250000.
    call(0x509C, {5, 4});
    EXPECT_EQ(pairAt(call(0x509D)), (std::vector<int>{1250000, 1000000}));
    EXPECT_EQ(call(0x5096), world->map->key);
    _wstring* name = reinterpret_cast<_wstring*>(follow(call(0x50DA)));
    EXPECT_EQ(name, world->map->name);
}

TEST_F(GameCalls, TheCameraPathTotalsTheDurationsBeforeTheLastPoint) {
    showMap();
    auto* v = reinterpret_cast<_GameViewEx*>(world->view);
    ASSERT_EQ(v->base.head.tag, TAG_GAMEVIEWEX);
    // Two points lasting 50 each total 50, because the last point's duration is not counted.
    call(0x51FF, {intsHandle({0, 10}), intsHandle({0, 10}), intsHandle({50, 50}), 3});
    EXPECT_EQ(v->pathTotal, 50);
    // 100 + 200 makes 300; the final 7 is dropped and stored as 0. A total carried over from the
    // path before would have given 350.
    call(0x51FF, {intsHandle({0, 10, 20}), intsHandle({0, 10, 20}), intsHandle({100, 200, 7}), 4});
    EXPECT_EQ(v->pathActive, 1);
    EXPECT_EQ(v->pathTotal, 300) << "also after an earlier path";
    EXPECT_EQ(v->pathCount, 3);
    EXPECT_EQ(v->pathCallback, 4);
    EXPECT_EQ(v->pathPoints[2].duration, 0);
    // Short companions and an empty path start nothing.
    call(0x51FE);
    EXPECT_EQ(v->pathActive, 0);
    // Three x values against two y values: the arrays must be long enough for each point.
    call(0x51FF, {intsHandle({0, 10, 20}), intsHandle({0, 10}), intsHandle({1, 2, 3}), 4});
    call(0x51FF, {intsHandle({}), intsHandle({}), intsHandle({}), 4});
    EXPECT_EQ(v->pathActive, 0);
    EXPECT_EQ(v->pathPoints, nullptr);
}

TEST_F(GameCalls, CreatingTheRoleLeavesOneReferenceWithTheWorldAndOneInTheRing) {
    Ref<_wstring> name(string_create4("hero"));
    const int nameHandle = handle(&name->head);
    const int h = call(0x50C5, {77, nameHandle});
    _object* role = follow(h);
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->tag, TAG_GAMEROLE);
    EXPECT_EQ(ex->role, role);
    EXPECT_EQ(role->count, 4) << "the world, the ring, the registry's list and its table";
    // Asking for the role makes another temporary handle, and each one holds a reference of its
    // own while it is in the ring.
    EXPECT_EQ(follow(call(0x50AB)), role);
    EXPECT_EQ(role->count, 5) << "one more temporary";
    EXPECT_EQ(call(0x50C5, {78, 0}), 0) << "a role needs a name";
    // Replacing the role drops only the world's reference. Of the five, the two temporaries and
    // the registry's list and table remain, which makes 4.
    const int second = call(0x50C5, {78, nameHandle});
    EXPECT_NE(follow(second), role);
    EXPECT_EQ(role->count, 4) << "the world let the old role go";
    EXPECT_EQ(reinterpret_cast<_gamerole*>(follow(second))->base.base.instanceId, 78);
}

TEST_F(GameCalls, NewPanelItemsReplaceTheItemOfTheirIdOnlyWhenAdded) {
    GamePanel* panel = gamepanel_of_world();
    ASSERT_NE(panel, nullptr);
    const int props = intsHandle({0, 0, 0, 0, 20});
    const int first = call(0x5110, {7, props});
    call(0x5101, {first});
    EXPECT_EQ(follow(call(0x5103, {7})), follow(first));
    // Creating an item already removes the panel's item with the same id, before the new one is
    // added. A script that creates without adding is left with no item 7.
    const int second = call(0x5110, {7, props});
    EXPECT_EQ(call(0x5103, {7}), 0) << "the old item left the panel, the new one is not on it";
    call(0x5101, {second});
    EXPECT_EQ(follow(call(0x5103, {7})), follow(second));
    EXPECT_EQ(GamePanelItem::fromObject(follow(second))->shown, 1);
    // The ids are static members of GamePanel, so they belong to the class and not to one panel.
    // The first word becomes the key function and the third the call function.
    call(0x5104, {11, 12, 13});
    EXPECT_EQ(GamePanel::keyFunctionId, 11);
    EXPECT_EQ(GamePanel::callFunctionId, 13);
    // A sprite where an item is asked for.
    _mvsprite* npc = makeNpc(5, 0, 0);
    EXPECT_EQ(call(0x5119, {handle(mvsprite_object(npc))}), 0);
    // Empties the panel, so the lookup of item 7 finds nothing afterwards.
    call(0x5105);
    EXPECT_EQ(call(0x5103, {7}), 0);
}

TEST_F(GameCalls, TheRoleTargetCalls) {
    showMap();
    _gamerole* role = makeRole(1, 100, 100);
    // The sprite stands 20 to the right of the role at the same height, which is the distance
    // 0x5077 reports below.
    _mvsprite* npc = makeNpc(9, 120, 100);
    _gamepet* pet = gamepet_create(0, 10);
    sprite_set_show(&pet->base.base.base, 1);
    mvsprite_setPet(&role->base, &pet->base);
    // The role keeps its own reference to the pet, so the creating one can go; the pet is used
    // again further down.
    object_free(mvsprite_object(&pet->base));

    call(0x5082, {9});
    EXPECT_EQ(follow(call(0x5070)), mvsprite_object(npc));
    EXPECT_EQ(call(0x5077), 20);
    // The argument is the reverse of the flag: 1 turns autoSelect off and 0 turns it on.
    call(0x507D, {1});
    EXPECT_EQ(role->autoSelect, 0);
    call(0x507D, {0});
    EXPECT_EQ(role->autoSelect, 1);
    // Throws away the commands sent so far, so the next take holds just what 0x5081 sends.
    take();
    // Letting the target go sends command 10100 with 0 to sprite 9 and clears the target, but
    // leaves autoSelect as it was.
    call(0x5081);
    EXPECT_EQ(take(), (std::vector<Command>{{9, 10100, "int 0"}}));
    EXPECT_EQ(role->autoSelect, 1);
    EXPECT_EQ(call(0x5070), 0);

    // While the target is the role's own pet the flag stays.
    mvsprite_set_target(&role->base, &pet->base);
    role->autoSelect = 1;
    // With an ordinary target this call would clear the flag, as it did above; the pet as target
    // is the exception.
    call(0x507D, {1});
    EXPECT_EQ(role->autoSelect, 1);
    EXPECT_EQ(follow(call(0x520E, {handle(mvsprite_object(&role->base))})), mvsprite_object(&pet->base));

    // The pet is still the target here, so the 0 that follows proves an unknown id clears it.
    call(0x5082, {12345});
    EXPECT_EQ(call(0x5070), 0) << "no such sprite: the target is cleared";
    call(0x5203, {1});
    EXPECT_EQ(role->stillReport, 1);
    // Only the low byte of 0x101 is stored, which is 1.
    call(0x5078, {0x101});
    EXPECT_EQ(role->skipCollisionTarget, 1) << "a byte";
}

TEST_F(GameCalls, BoardingAndLeavingACarrier) {
    _gamecarrier* carrier = gameCarrier_createGameCarrier(0, 30);
    object_free(mvsprite_object(&carrier->base));
    _mvsprite* rider = makeNpc(31, 0, 0);
    Ref<_wstring> seat(string_create4("body_0"));
    const int c = handle(mvsprite_object(&carrier->base));
    const int r = handle(mvsprite_object(rider));
    // The arguments are carrier, rider, seat name. Here the first two are swapped, and the rider
    // keeps 255, the value for no seat.
    call(0x50D0, {r, c, handle(&seat->head), 0});
    EXPECT_EQ(rider->base.hookIndex, 255) << "the first argument must be a carrier";
    // In the right order the rider gets seat index 0, and one command, 10040, goes out for sprite
    // 31.
    call(0x50D0, {c, r, handle(&seat->head), 0});
    EXPECT_EQ(rider->base.hookIndex, 0);
    EXPECT_EQ(take(), (std::vector<Command>{{31, 10040, "int 2"}}));
    // Leaving needs only the rider and puts the index back to 255.
    call(0x50D1, {r});
    EXPECT_EQ(rider->base.hookIndex, 255);
    EXPECT_EQ(call(0x5226, {r}), -1);
}

}  // namespace

namespace {

// The single point is also the last one, so its duration of 500 is not counted and the total is 0.
// The path still outlives a frame drawn at the same instant: it ends once time has moved on.
TEST_F(GameCalls, AOnePointPathEndsWithItsCallbackAtTheFirstFrameAfterAMillisecond) {
    showMap();
    // Makes the calling script the world's script, the one that receives the path's callback. The
    // 0 at the end of the test takes it out again.
    call(0x500D, {1});
    ASSERT_EQ(world->worldVm, worldVm);
    call(0x51FF, {intsHandle({30}), intsHandle({40}), intsHandle({500}), 2});
    auto* v = reinterpret_cast<_GameViewEx*>(world->view);
    EXPECT_EQ(v->pathTotal, 0);
    trace_.clear();
    world->view->draw(world->view, nullptr, 0, 0);
    EXPECT_EQ(v->pathActive, 1) << "no time has passed";
    engineclock_advance(1);
    world->view->draw(world->view, nullptr, 0, 0);
    // A further frame after the end, so that a callback fired twice would show in the trace.
    world->view->draw(world->view, nullptr, 0, 0);
    EXPECT_EQ(v->pathActive, 0);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"zelbar_world", 2}})) << "the world script was called once";
    call(0x500D, {0});
    EXPECT_EQ(world->worldVm, nullptr);
}

}  // namespace
