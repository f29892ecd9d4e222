// The game sprite: defaults and registration, the walk of a moving sprite,
// followers (the 26th refused, links cut when either side goes), the
// "GameCommand" channel into the owning script, chases (no view, the end
// command carrying the chase data, a target that goes away) and clearing the
// registry while sprites follow one another; selecting by the body's
// outline, and layers switched together.
#include "kavro/sprite/gamesprite.h"

#include "kavro/sprite/animateplayer.h"
#include "tests/image/animateset_fixture.h"

#include "kavro/resource/animatecache.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/sprite/waypointinfo.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/kavro/programs/program_fixture.h"
#include "tests/kavro/world/world_fixture.h"
#include "tests/kavro/sprite/gamesprite_fixture.h"

namespace {

// Both pointers are globals because the service hooks below are captureless lambdas. While g_world
// is null the sprites run without a world, which some tests rely on.
SpriteManager* g_registry = nullptr;
_GameWorld* g_world = nullptr;


// Runs real game sprites against a fresh registry, with the script manager of ProgramTest beneath
// it for tests that need a program. Initialising a sprite registers it, so a made sprite has
// several holders, and tests control which one lets go first.
class GameSpriteTest : public ProgramTest {
protected:
    SpriteManager* registry = nullptr;
    // One reference for each sprite made. Whatever a test has not let go of is given back in
    // TearDown.
    std::vector<_gamesprite*> made;

    void SetUp() override {
        ProgramTest::SetUp();
        // Set before any sprite exists, so that dropping the last reference to one destroys it
        // properly wherever that happens.
        GLOBAL->objectFreeFuncPtr = sprite_test::free_game_sprite;
        registry = new SpriteManager();
        g_registry = registry;
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
        WORLD_SERVICES.world = [] { return g_world; };
        WORLD_SERVICES.role = [] { return static_cast<_sprite*>(nullptr); };
    }
    void TearDown() override {
        // The test's references go first, while the registry is still there; the registry then
        // gives up its own, and the world goes after it. g_registry stays set during the delete,
        // so the hook still answers if a dying sprite asks for it.
        for (_gamesprite* g : made)
            object_free(&g->base.head);
        made.clear();
        delete registry;
        g_registry = nullptr;
        if (g_world)
            object_free(&g_world->head);
        g_world = nullptr;
        CGLTextureManager::destroy();
        ProgramTest::TearDown();
    }
    // The returned pointer is borrowed from `made`. gamesprite_init already puts the sprite in the
    // registry, so the position is set on a registered sprite.
    _gamesprite* make(int id, uint8_t type = 1, int x = 0, int y = 0) {
        auto* g = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
        gamesprite_init(g, type, id);
        sprite_set_position(&g->base, x, y);
        made.push_back(g);
        return g;
    }
    // Drops the test's own reference early (the registry may hold more).
    void let_go(_gamesprite* g) {
        // Taken out of the list before the reference is dropped, otherwise TearDown would drop it
        // again. The sprite must be in the list: erasing end() is undefined.
        made.erase(std::find(made.begin(), made.end(), g));
        object_free(&g->base.head);
    }
    _GTL* commands() {
        // The script writes statics 0 and 5 to 7, so the program needs eight of them.
        store("p", program_text("p", {}, sprite_test::kGameCommandExport, 8));
        EXPECT_GT(load("p", kGtlGameLogic), 0);
        // Lent: the manager keeps the program.
        _GTL* p = program("p");
        if (p)
            object_free(reinterpret_cast<_object*>(p));
        return p;
    }
};

TEST_F(GameSpriteTest, InitialisationFillsTheDefaultsAndRegisters) {
    _gamesprite* g = make(42, 200);
    EXPECT_EQ(g->speed, 45);
    EXPECT_EQ(g->working, 1);
    EXPECT_EQ(g->fourWay, 1);
    EXPECT_EQ(g->hookIndex, 255);
    EXPECT_EQ(g->mapId, -1);
    EXPECT_EQ(g->chaseTarget, -1);
    EXPECT_EQ(g->wayPointAnimate[0], 4);
    EXPECT_EQ(g->wayPointAnimate[2], 4);
    ASSERT_NE(g->name, nullptr);
    EXPECT_EQ(g->name->length, 2);
    _sprite* s = &g->base;
    EXPECT_EQ(s->methods.getInstanceId(s), 42);
    EXPECT_EQ(s->methods.getType(s), 200);
    EXPECT_EQ(s->methods.getQuestId(), -1);
    // GetSprite hands out a reference, which has to be given back before the count is read: 4 with
    // it, 3 without.
    _gamesprite* found = registry->GetSprite(42);
    EXPECT_EQ(found, g);
    object_free(&found->base.head);
    EXPECT_EQ(g->base.head.count, 3);  // ours, the list's, the table's
}

TEST_F(GameSpriteTest, AMovingSpriteWalksItsStepsEachTick) {
    _gamesprite* g = make(1, 1, 100, 50);
    // Sets the sprite walking to the right. At speed 45 it covers 18 pixels in five ticks, 3.6 on
    // average: the whole parts of 3.6, 7.2, 10.8, 14.4 and 18 are 3, 7, 10, 14 and 18, which gives
    // steps of 3, 4, 3, 4 and 4.
    gamesprite_process_action(&g->base, 1, 1, 0);
    std::vector<int> steps;
    for (int i = 0; i < 5; ++i) {
        int before = g->base.x;
        registry->Cycle();
        steps.push_back(g->base.x - before);
    }
    EXPECT_EQ(steps, (std::vector<int>{3, 4, 3, 4, 4}));

    // 45 - 100 is below zero. The sprite must then stand still, not walk backwards.
    gamesprite_set_speed_addon(g, -100);
    const int at = g->base.x;
    for (int i = 0; i < 3; ++i)
        registry->Cycle();
    EXPECT_EQ(g->base.x, at);

    // The addon goes back to 0 so that the working flag is the one thing left that can hold the
    // sprite.
    gamesprite_set_work(g, 0);
    gamesprite_set_speed_addon(g, 0);
    registry->Cycle();
    EXPECT_EQ(g->base.x, at) << "a sprite that is not working stays";
}

TEST_F(GameSpriteTest, ALeaderTakesTwentyFiveFollowersAndRefusesItsOwnLeader) {
    _gamesprite* leader = make(1);
    _gamesprite* boss = make(2);
    // With boss leading leader, the opposite link would close a ring of two, so it is refused.
    ASSERT_EQ(gamesprite_add_follower(boss, leader), 1);
    EXPECT_EQ(gamesprite_add_follower(leader, boss), 0);
    EXPECT_EQ(gamesprite_add_follower(leader, nullptr), 0);
    std::vector<_gamesprite*> f;
    // One more than a leader takes: f[0] to f[24] fill the list and f[25] finds it full.
    for (int i = 0; i < 26; ++i)
        f.push_back(make(100 + i));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(gamesprite_add_follower(leader, f[i]), 1) << i;
    EXPECT_EQ(gamesprite_add_follower(leader, f[0]), 0) << "already there";
    EXPECT_EQ(gamesprite_add_follower(leader, f[25]), 0) << "the 26th";
    EXPECT_EQ(vector_size(leader->followers), 25);

    // Moving to another leader leaves the first one's list.
    EXPECT_EQ(gamesprite_add_follower(boss, f[3]), 1);
    EXPECT_EQ(f[3]->leader, boss);
    EXPECT_EQ(vector_size(leader->followers), 24);
}

TEST_F(GameSpriteTest, RemovingEitherSideCutsTheLink) {
    _gamesprite* leader = make(1);
    _gamesprite* a = make(2);
    _gamesprite* b = make(3);
    gamesprite_add_follower(leader, a);
    gamesprite_add_follower(leader, b);

    // The registry gives up its references first, which leaves the test's as the last one, so
    // let_go really frees the sprite.
    registry->DoDestorySprite(a);
    let_go(a);  // freed here: the leader's list let go of it first
    EXPECT_EQ(vector_size(leader->followers), 1);

    registry->DoDestorySprite(leader);
    let_go(leader);
    EXPECT_EQ(b->leader, nullptr);
    // Sets the follower moving, so that the next cycle takes the path on which a stale leader
    // pointer would be read.
    gamesprite_process_action(&b->base, 1, 1, 1);
    registry->Cycle();  // nothing reads the freed leader

    // A sprite freed without the registry cuts its links too.
    _gamesprite* c = make(4);
    _gamesprite* d = make(5);
    gamesprite_add_follower(c, d);
    registry->DoDestorySprite(c);
    registry->DoDestorySprite(d);
    let_go(c);
    EXPECT_EQ(d->leader, nullptr);
}

TEST_F(GameSpriteTest, ClearingTheRegistryWhileSpritesFollow) {
    _gamesprite* leader = make(1);
    _gamesprite* a = make(2);
    gamesprite_add_follower(leader, a);
    // The request is still outstanding when Clear runs, so clearing has to cope with a sprite that
    // is both waiting to go and leading another.
    registry->RequestDestorySprite(leader);
    registry->Clear();
    EXPECT_EQ(a->leader, nullptr);
    EXPECT_EQ(vector_size(leader->followers), 0);
    let_go(leader);
    // Cycled directly, since the cleared registry no longer does it. The leader has just been
    // freed, so a link left in place would be followed into dead memory.
    gamesprite_cycle(&a->base);
    EXPECT_EQ(a->base.head.count, 1);
}

TEST_F(GameSpriteTest, CommandsReachTheOwningScriptsGameCommand) {
    _GTL* p = commands();
    ASSERT_NE(p, nullptr);
    _gamesprite* g = make(9);
    // GTL_getVM hands out a reference. The sprite keeps its own, so the test's is given back right
    // after.
    _uivm* vm = GTL_getVM(p);
    gamesprite_set_vm(g, vm);
    object_free(reinterpret_cast<_object*>(vm));

    _integer* data = integer_create(5);
    gamesprite_send_command(g, 777, &data->head);
    EXPECT_EQ(static_of(p, 0), 1);
    EXPECT_EQ(static_of(p, 6), 777);
    EXPECT_NE(static_of(p, 5), 0) << "the sprite's temporary handle";
    EXPECT_NE(static_of(p, 7), 0) << "the data's temporary handle";
    // The handles are good during the call alone: the script kept the number in static 7, but
    // nothing stands behind it any more. A script that needs the data later cannot rely on the
    // handle.
    EXPECT_EQ(uivm_followPointer(g->vm, static_of(p, 7)), nullptr) << "given back after the call";
    EXPECT_EQ(data->head.count, 1);
    EXPECT_EQ(g->base.head.count, 3);

    // Dropped: instance id -1, no VM, no sprite.
    g->instanceId = -1;
    gamesprite_send_command(g, 1, nullptr);
    // Restored so that the no-VM case further down is not dropped because of the id instead.
    g->instanceId = 9;
    gamesprite_send_command(nullptr, 1, nullptr);
    gamesprite_set_vm(g, nullptr);
    gamesprite_send_command(g, 1, nullptr);
    EXPECT_EQ(static_of(p, 0), 1);
    object_free(&data->head);
}

TEST_F(GameSpriteTest, ChasesNeedAViewAndTheEndCarriesTheChaseData) {
    _gamesprite* g = make(9, 1, 40, 40);
    _integer* data = integer_create(5);
    // No world has been made yet, so both kinds of chase answer 0 and leave the data with the
    // caller.
    EXPECT_EQ(vm_gamesprite_start_chase_position(g, 0, 200, 40, -1, &data->head, 0), 0) << "no view";
    EXPECT_EQ(vm_gamesprite_start_chase_sprite(g, 0, -1, nullptr, &data->head, 0), 0);

    g_world = world_test::world_showing(world_test::package_bytes());
    ASSERT_NE(g_world->view, nullptr);
    _GTL* p = commands();
    _uivm* vm = GTL_getVM(p);
    gamesprite_set_vm(g, vm);
    object_free(reinterpret_cast<_object*>(vm));

    ASSERT_EQ(vm_gamesprite_start_chase_position(g, 0, 200, 40, -1, &data->head, 0), 1);
    EXPECT_EQ(g->chaseSpeed, 45) << "a negative speed is the sprite's own";
    int ms = 0;
    // Time moves 40 ms a tick, since the chase is driven by the clock as well as by the cycle. The
    // cap of 200 ticks, 8 seconds, makes a chase that does not end fail below instead of hanging.
    for (int i = 0; i < 200 && g->chasing; ++i) {
        ms += 40;
        engineclock_set(1000000 + ms);
        registry->Cycle();
    }
    EXPECT_EQ(g->chasing, 0);
    EXPECT_EQ(g->base.x, 200);
    EXPECT_EQ(g->base.y, 40);
    EXPECT_EQ(static_of(p, 6), kCommandChaseEnded);
    EXPECT_NE(static_of(p, 7), 0);
    // The sprite gives up its hold on the data when the chase ends, leaving the test's reference
    // alone.
    EXPECT_EQ(g->chaseData, nullptr);
    EXPECT_EQ(data->head.count, 1);
    object_free(&data->head);
}

TEST_F(GameSpriteTest, AFollowChaseEndsWhenItsTargetGoes) {
    g_world = world_test::world_showing(world_test::package_bytes());
    _gamesprite* g = make(9, 1, 40, 40);
    _gamesprite* target = make(10, 1, 200, 60);
    ASSERT_EQ(vm_gamesprite_start_chase_sprite(g, 20, 90, target, nullptr, 1), 1);
    // The target is kept by its instance id, not by pointer, so a target that has been freed can
    // be noticed as missing.
    EXPECT_EQ(g->chaseTarget, 10);
    // One tick with the target still present, so the chase is under way when the target
    // disappears.
    registry->Cycle();
    registry->DoDestorySprite(target);
    let_go(target);
    int ms = 0;
    for (int i = 0; i < 200 && g->chasing; ++i) {
        ms += 40;
        engineclock_set(1000000 + ms);
        registry->Cycle();
    }
    EXPECT_EQ(g->chasing, 0) << "the follow chase ended with its target";
}

// A set of `animates` animates of one frame each; with an outline, rows 2-4
// from x 1 to x 6 of every animate below 5 are the sprite's.
_RukAnimateSet* layer_set(int animates, bool outline) {
    fixtures::CtnDesc d;
    d.version = 2;
    d.frames = {{{0, 0, 0, 0, 0}}};
    for (int i = 0; i < animates; ++i)
        d.animates.push_back({{0, 0, 0, 4}});
    d.imageNames = {"pieces"};
    // Animates 0 up to but not including 5, first row 2, and one span from 1 to 6 for each of the
    // three rows.
    if (outline)
        d.chunks = {{"EDGE", fixtures::chunk_edge({{0, 5, 2, {{1, 6}, {1, 6}, {1, 6}}}}, false)}};
    return animateset_test::make_set(d, nullptr);
}

// The returned player is borrowed: the sprite holds it once the test's reference is dropped, so it
// is good for as long as it stays a layer.
_animateplayer* add_layer(_gamesprite* g, const char* name, _RukAnimateSet* set) {
    _wstring* n = string_create4(name);
    _animateplayer* p = animateplayer_create(n);
    object_free(&n->head);
    animateplayer_init(p, set);
    sprite_add_animate(&g->base, p, 0);
    object_free(&p->head);
    return p;
}

TEST_F(GameSpriteTest, TheBodysOutlineSelectsWhereTheCameraShowsTheSprite) {
    _gamesprite* g = make(9, 1, 200, 100);
    EXPECT_EQ(gamesprite_get_canSelect(g, 102, 53), 0) << "no world";
    g_world = world_test::world_showing(world_test::package_bytes());
    // The sprite at (200, 100) seen from a camera at (100, 50) has its origin at (100, 50) on the
    // screen, so the point (102, 53) is (2, 3) in the outline's own coordinates.
    g_world->cameraX = 100;
    g_world->cameraY = 50;
    EXPECT_EQ(gamesprite_get_canSelect(g, 102, 53), 0) << "no body layer";
    _RukAnimateSet* plain = layer_set(1, false);
    _RukAnimateSet* outlined = layer_set(1, true);
    add_layer(g, "body", plain);
    EXPECT_EQ(gamesprite_get_canSelect(g, 102, 53), 0) << "no outline";
    _animateplayer* body = add_layer(g, "body", outlined);
    // Less the origin (100, 50), the hits are (2, 3), (6, 2) and (1, 4), so both ends of a span
    // and the first and last rows count. The misses are x 0, x 7, row 5 and row 1, each one step
    // outside.
    struct Case {
        int x, y;
        uint8_t hit;
    } cases[] = {{102, 53, 1}, {106, 52, 1}, {101, 54, 1}, {100, 53, 0}, {107, 53, 0}, {102, 55, 0}, {102, 51, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gamesprite_get_canSelect(g, c.x, c.y), c.hit) << c.x << "," << c.y;
    animateplayer_set_offset(body, 10, 0);
    EXPECT_EQ(gamesprite_get_canSelect(g, 112, 53), 1) << "the player's offset moves the outline";
    // At the end of the int range, sums with the camera or the offset could wrap round; the answer
    // must still be a miss.
    EXPECT_EQ(gamesprite_get_canSelect(g, INT32_MAX, INT32_MAX), 0);
    animateset_test::release(plain);
    animateset_test::release(outlined);
}

// The animation cache tells a sprite through its resource-ready slot, as
// it tells every owner; the set it asked for under a key becomes the
// shown layer of that name.
TEST_F(GameSpriteTest, AnAnimationTheCacheDeliversBecomesTheLayerItWasAskedFor) {
    // The cache is made just when none exists yet. Otherwise the pointer stays null, so the test
    // does not destroy a cache it did not make.
    _animatecache* cache = animatecache_instance() ? nullptr : animatecache_create();
    _gamesprite* g = make(9);
    _wstring* key = string_create4("body");
    _wstring* name = string_create4("hero.ctn");
    // The request is entered by hand, key to resource name. Without it the sprite could not tell
    // which layer the delivered set is meant for.
    hashtable_insert(g->base.requests, &key->head, &name->head);
    _RukAnimateSet* set = layer_set(1, false);
    animatecache_post_resource_ready_message(&g->base.head, name, &set->head);
    animatecache_process_animate_ready_queue();
    _animateplayer* body = sprite_get_animate_player(&g->base, key);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->animateSet, set);
    EXPECT_EQ(animateplayer_is_shown(body), 1);
    // The lookup handed out a reference, unlike add_layer's borrowed pointer.
    object_free(&body->head);
    object_free(&key->head);
    object_free(&name->head);
    animateset_test::release(set);
    animatecache_free(cache);
}

TEST_F(GameSpriteTest, WayPointAnimatesSwitchTheLayersOfTheFirstLayersCount) {
    _gamesprite* g = make(9);
    _RukAnimateSet* two = layer_set(2, false);
    _RukAnimateSet* three = layer_set(3, false);
    waypointinfo_set_way_point_animate(g->wayPoint, 1);  // no layers yet
    _animateplayer* body = add_layer(g, "body", two);
    _animateplayer* head = add_layer(g, "head", two);
    _animateplayer* cape = add_layer(g, "cape", three);
    // The first layer's set has two animates, so the switch reaches layers whose sets also have
    // two. The cape has three and keeps index 0, since the same index need not mean the same thing
    // there.
    waypointinfo_set_way_point_animate(g->wayPoint, 1);
    EXPECT_EQ(body->animateIndex, 1);
    EXPECT_EQ(head->animateIndex, 1);
    EXPECT_EQ(cape->animateIndex, 0) << "another animate count";
    g->dead = 1;
    waypointinfo_set_way_point_animate(g->wayPoint, 0);
    EXPECT_EQ(body->animateIndex, 1) << "a dead sprite keeps its layers";
    animateset_test::release(two);
    animateset_test::release(three);
}

TEST_F(GameSpriteTest, AFollowerIsSentToItsPointUnlessItStandsThere) {
    _gamesprite* f = make(9, 1, 40, 40);
    // The sprite already stands at (40, 40), so no way point is started for a walk of length zero.
    gamesprite_set_follow_position(f, 40, 40);
    EXPECT_EQ(f->wayPoint->active, 0);
    gamesprite_set_follow_position(f, 80, 40);
    EXPECT_EQ(f->wayPoint->active, 1);
    EXPECT_EQ(f->wayPoint->endX, 80);
    EXPECT_EQ(f->wayPoint->speed, f->speed);
}

}  // namespace
