// The sprite system calls' adapters: the signed type, layer tests over name
// arrays, the animate direction from the current one, turning towards a
// registered sprite, attached players kept once under their key, death.
#include "kavro/sprite/spritescript.h"

#include "framework/global.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tests/kavro/sprite/walker_fixture.h"
#include "tests/kavro/sprite/gamesprite_fixture.h"

namespace {

// The spriteManager service is installed as a lambda without captures, which cannot see the
// fixture's member, so the registry is mirrored here for it to return.
SpriteManager* g_registry = nullptr;

// Builds the globals a game sprite depends on. GLOBAL comes first because it carries the free hook
// that object_free needs for sprites made by make().
struct AdapterTest : testing::Test {
    SpriteManager* registry = nullptr;
    std::vector<_gamesprite*> made;
    void SetUp() override {
        GLOBAL = new CGlobal();
        GLOBAL->objectFreeFuncPtr = sprite_test::free_game_sprite;
        registry = new SpriteManager();
        g_registry = registry;
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
    }
    // The order matters: the sprites go while GLOBAL still holds their free hook and the registry
    // still exists, then the registry, then GLOBAL. g_registry is nulled because the service
    // lambda stays installed and would otherwise return a deleted object.
    void TearDown() override {
        for (_gamesprite* g : made)
            object_free(&g->base.head);
        delete registry;
        g_registry = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
    }
    // The fixture keeps the pointer and frees the sprite in TearDown, so a test must not free it.
    // The id given here is what the turning test looks the second sprite up by.
    _gamesprite* make(int id, uint8_t type, int x, int y) {
        auto* g = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
        gamesprite_init(g, type, id);
        sprite_set_position(&g->base, x, y);
        made.push_back(g);
        return g;
    }
};

TEST_F(AdapterTest, TypesAreSignedBytesAndDeathStopsWork) {
    // Type 200 is stored in an unsigned byte but read back as a signed one: 200 - 256 = -56.
    _gamesprite* g = make(1, 200, 0, 0);
    EXPECT_EQ(vm_gamesprite_get_type(g), -56);
    EXPECT_EQ(vm_gamesprite_get_level(nullptr), 0);
    EXPECT_EQ(vm_gamesprite_get_name(nullptr), nullptr);
    EXPECT_EQ(vm_sprite_get_pos(nullptr), nullptr);
    vm_gamesprite_set_die(g, 1);
    EXPECT_EQ(g->dead, 1);
    EXPECT_EQ(g->working, 0);
    vm_gamesprite_set_speed(nullptr, 10);
    // The speed is cut to 16 bits, not clamped: 70000 - 65536 = 4464. The null call before it has
    // no result to check; it has to return without touching a sprite.
    vm_gamesprite_set_speed(g, 70000);
    EXPECT_EQ(vm_gamesprite_get_speed(g), static_cast<int16_t>(70000));
}

TEST_F(AdapterTest, LayerTestsOverNameArrays) {
    _gamesprite* g = make(1, 1, 0, 0);
    _wstring* body = string_create4("body");
    _animateplayer* p = animateplayer_create(body);
    sprite_add_animate(&g->base, p, 1);
    _objectarr* none = objectarr_create(0);
    _objectarr* names = objectarr_create(2);
    _wstring* hair = string_create4("hair");
    objectarr_set(names, 0, &body->head);
    // Without names there is nothing to miss, so a null array and an empty one both pass. With
    // names, one that matches no player on the sprite is enough to fail the test.
    EXPECT_EQ(vm_sprite_test_animate_ok(&g->base, nullptr), 1);
    EXPECT_EQ(vm_sprite_test_animate_ok(&g->base, none), 1);
    // The same name twice is met by the one "body" player: names are looked up, not counted
    // against the players.
    objectarr_set(names, 1, &body->head);
    EXPECT_EQ(vm_sprite_test_animate_ok(&g->base, names), 1);
    objectarr_set(names, 1, &hair->head);
    EXPECT_EQ(vm_sprite_test_animate_ok(&g->base, names), 0);
    for (_object* o : {&none->head, &names->head, &hair->head, &body->head, &p->head})
        object_free(o);
}

TEST_F(AdapterTest, DirectionsAndTurningTowardsASprite) {
    _gamesprite* g = make(1, 1, 100, 100);
    _gamesprite* other = make(2, 1, 100, 20);
    vm_sprite_set_dir(&g->base, 2);
    // Written straight to the field so that the two directions differ; otherwise the -1 call could
    // do nothing and still pass.
    g->base.animateDirection = 0;
    vm_sprite_set_animate_dir(&g->base, -1);
    EXPECT_EQ(vm_sprite_get_animate_dir(&g->base), 2) << "-1 re-applies the direction";

    // The other sprite is at (100, 20) and this one at (100, 100), so the offset is (0, -80).
    // Negative y is up, which is direction 3.
    vm_gamesprite_adjust_animate_dir(g, 2, 0, 1);
    EXPECT_EQ(sprite_get_dir(&g->base), 3) << "up towards the other";
    EXPECT_EQ(g->base.animateDirection, 3);
    vm_gamesprite_adjust_animate_dir(g, 99, 1, 1);  // no such sprite
    EXPECT_EQ(sprite_get_dir(&g->base), 3);
    (void)other;

    // A moving sprite keeps its direction; the animate direction turns.
    gamesprite_process_action(&g->base, 1, 1, 1);
    // The forced action above left the sprite moving in direction 1. The same call as before now
    // changes the animate direction to 3 and leaves the walking direction alone.
    vm_gamesprite_adjust_animate_dir(g, 2, 0, 1);
    EXPECT_EQ(sprite_get_dir(&g->base), 1);
    EXPECT_EQ(g->base.animateDirection, 3);
}

TEST_F(AdapterTest, PlayingTheSamePlayerTwiceKeepsOneEntry) {
    _gamesprite* g = make(1, 1, 0, 0);
    _wstring* name = string_create4("fx");
    _animateplayer* p = animateplayer_create(name);
    const int key = vm_sprite_play_animate(&g->base, p, 192, 1);
    EXPECT_EQ(vm_sprite_play_animate(&g->base, p, 192, 1), key);
    EXPECT_EQ(hashtable_count(g->base.attached), 1);
    EXPECT_EQ(animateplayer_get_anchor(p), 192);
    // The key returned by the play call is the handle for stopping. The player is still the test's
    // to free afterwards.
    vm_sprite_stop_animate(&g->base, key);
    EXPECT_EQ(hashtable_count(g->base.attached), 0);
    object_free(&p->head);
    object_free(&name->head);
}

}  // namespace
