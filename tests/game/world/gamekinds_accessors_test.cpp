// The NPC and farm plot accessors over real sprites: quest id, need
// collision, image ids and animation names shared with the sprite kinds'
// own setters, the animation count of the named layer, position, layer and
// the Y-order drawing that skips a sprite hooked onto another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/gamekinds.h"
#include "image/RukAnimateSet.h"
#include "kavro/sprite/animateplayer.h"
#include "lib/string.h"
#include "tests/game/world/sprite_fixture.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"

namespace {

using game_test::Command;

// Takes over the reference it is given and releases it after copying the characters, so pass only
// strings the caller owns, such as a getter's fresh result. A null string gives "", which an
// expectation cannot tell from an empty name.
std::string text(_wstring* s) {
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    if (s)
        object_free(&s->head);
    return r;
}

// Sits at file scope because the draw hook is a lambda without captures and can reach nothing
// local. Each round of drawing clears it first.
std::vector<std::string> g_draws;

class NpcAccessors : public game_test::SpritesTest {
public:
    // The creation reference is dropped before returning, so the pointer is borrowed: callers must
    // not release it, and it stays usable only while the world still holds the sprite. farm()
    // follows the same rule.
    _mvsprite* npc(int id) {
        _gamenpc* n = gamenpc_createGameNpc(0, id);
        object_free(mvsprite_object(&n->base));
        return &n->base;
    }
    _mvsprite* farm(int id) {
        _gamefarm* f = gamefarm_createGameFarm(0, id);
        object_free(mvsprite_object(&f->base));
        return &f->base;
    }
};

TEST_F(NpcAccessors, NpcsAndFarmsShareTheTailAccessors) {
    // One row per kind, so both run through the same checks. The maker is a member pointer because
    // npc() and farm() belong to the fixture, hence the this->* call in the loop.
    struct Kind {
        const char* what;
        _mvsprite* (NpcAccessors::*make)(int);
        void (*setImage)(_mvsprite*, int);
        void (*setName)(_mvsprite*, _wstring*);
        _wstring* (*getName)(_mvsprite*);
        void (*setCollision)(_mvsprite*, int);
    };
    const Kind kinds[] = {
        {"npc", &NpcAccessors::npc, vm_game_set_npc_image_id, gamenpc_setAnimateName, vm_game_npc_get_animate_name,
         vm_game_npc_set_need_collision},
        {"farm", &NpcAccessors::farm, vm_game_set_farm_image_id, gamefarm_setAnimateName,
         vm_game_farm_get_animate_name, vm_game_farm_set_need_collision},
    };
    int id = 40;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        _mvsprite* m = (this->*k.make)(++id);
        // Drops whatever creation queued, so the take() after setImage sees that call's command
        // alone.
        take();
        EXPECT_EQ(vm_game_get_npc_quest_id(m), -2);
        vm_game_set_npc_quest_id(m, 17);
        EXPECT_EQ(vm_game_get_npc_quest_id(m), 17);
        k.setCollision(m, 1);
        // The tail is read through gamenpc_tail for the farm too, so both kinds must keep these
        // fields in the same layout.
        EXPECT_EQ(gamenpc_tail(mvsprite_object(m))->needCollision, 1);

        // The image id becomes the animation name, 305 giving "305.ctn", and one command carrying
        // the sprite's own id (41, then 42) is queued.
        k.setImage(m, 305);
        EXPECT_EQ(text(k.getName(m)), "305.ctn");
        EXPECT_EQ(take(), (std::vector<Command>{{id, 10010, "null"}}));
        // A name without the extension gets ".ctn" appended, while one that already ends in it, as
        // below, is kept and not doubled.
        Ref<_wstring> plain(string_create4("tree"));
        k.setName(m, plain.get());
        EXPECT_EQ(text(k.getName(m)), "tree.ctn");
        Ref<_wstring> full(string_create4("rock.ctn"));
        k.setName(m, full.get());
        EXPECT_EQ(text(k.getName(m)), "rock.ctn");
    }
    // No take() comes between the farm's two setName calls and this one, so the single expected
    // command also shows that naming a farm and creating farm 50 queue nothing.
    gamefarm_setImageId(farm(50), 7);
    EXPECT_EQ(take(), (std::vector<Command>{{50, 10010, "null"}}));

    // Other kinds are left alone.
    _gameexit* exit = create_gameexit(60);
    object_free(mvsprite_object(&exit->base));
    // The write is ignored for an exit: the id still reads -2, the same answer an NPC gives before
    // one is set.
    vm_game_set_npc_quest_id(&exit->base, 3);
    EXPECT_EQ(vm_game_get_npc_quest_id(&exit->base), -2);
    EXPECT_EQ(vm_game_npc_get_animate_name(&exit->base), nullptr);
    EXPECT_EQ(vm_game_npc_get_animate_name(nullptr), nullptr);
}

TEST_F(NpcAccessors, TheAnimationCountIsThatOfTheNamedLayersPlayer) {
    _mvsprite* m = npc(70);
    EXPECT_EQ(vm_game_npc_get_animate_count(m), 0) << "no name";
    Ref<_wstring> name(string_create4("hut.ctn"));
    gamenpc_setAnimateName(m, name.get());
    EXPECT_EQ(vm_game_npc_get_animate_count(m), 0) << "no player for the layer";

    fixtures::CtnDesc d;
    // One frame but three animations, so a result of 3 can only come from the animation list.
    d.frames = {{fixtures::CtnPiece{}}};
    d.animates = {{fixtures::CtnEntry{}}, {fixtures::CtnEntry{}}, {fixtures::CtnEntry{}}};
    d.imageNames = {"a.ruk"};
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(d));
    Ref<_RukAnimateSet> set(RukAnimateSet_create(bytes));
    // Released before the null check, since a failed ASSERT leaves the test at once and would leak
    // the bytes.
    object_free(&bytes->head);
    ASSERT_NE(set.get(), nullptr);
    // This player holds the same three animations under a name other than "hut.ctn", so the 0
    // below shows that the name picks the player.
    Ref<_wstring> body(string_create4("body"));
    Ref<_animateplayer> other(animateplayer_create(body.get()));
    animateplayer_init(other.get(), set.get());
    sprite_add_animate(mvsprite_sprite(m), other.get(), 1);
    EXPECT_EQ(vm_game_npc_get_animate_count(m), 0) << "another layer's player";
    Ref<_animateplayer> player(animateplayer_create(name.get()));
    animateplayer_init(player.get(), set.get());
    sprite_add_animate(mvsprite_sprite(m), player.get(), 0);
    EXPECT_EQ(vm_game_npc_get_animate_count(m), 3);
    EXPECT_EQ(vm_game_farm_get_animate_count(nullptr), 0);
}

TEST_F(NpcAccessors, PositionLayerAndYOrderDrawing) {
    GAME_CONFIG->farmNpcLayer = 4;
    _mvsprite* n = npc(80);
    _mvsprite* f = farm(81);
    _gameexit* e = create_gameexit(82);
    object_free(mvsprite_object(&e->base));
    sprite_set_position(mvsprite_sprite(n), 12, 34);
    sprite_set_position(mvsprite_sprite(f), 56, 78);
    EXPECT_EQ(gamenpc_getX(mvsprite_sprite(n)), 12);
    EXPECT_EQ(gamenpc_getY(mvsprite_sprite(n)), 34);
    EXPECT_EQ(gamefarm_getX(mvsprite_sprite(f)), 56);
    EXPECT_EQ(gamefarm_getY(mvsprite_sprite(f)), 78);
    EXPECT_EQ(gamenpc_getLayerIndex(mvsprite_sprite(n)), 4);
    EXPECT_EQ(gamefarm_getLayerIndex(mvsprite_sprite(f)), 4);
    EXPECT_EQ(gamenpc_getDirtyBox(mvsprite_sprite(n)), nullptr);
    EXPECT_EQ(gamefarm_getDirtyBox(mvsprite_sprite(f)), nullptr);

    g_draws.clear();
    // Stands in for the sprite's own draw and writes "id@x,y". It casts the sprite to _gamesprite
    // to read the id, so install it only on game sprites.
    auto record = [](_sprite* s, _graphic*, int x, int y) {
        g_draws.push_back(std::to_string(reinterpret_cast<_gamesprite*>(s)->instanceId) + "@" + std::to_string(x) +
                          "," + std::to_string(y));
    };
    for (_mvsprite* m : {n, f, &e->base})
        mvsprite_sprite(m)->methods.draw = record;
    // The coordinates passed in reach the draw unchanged: NPC 80 stands at 12,34 yet is recorded
    // as "80@1,2".
    gamenpc_drawYorder(mvsprite_sprite(n), nullptr, 1, 2);
    gamefarm_drawYorder(mvsprite_sprite(f), nullptr, 3, 4);
    gameexit_drawYorder(mvsprite_sprite(&e->base), nullptr, 5, 6);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"80@1,2", "81@3,4", "82@5,6"}));

    // Hook index 0 already counts as hooked, so it must not be used to mean "none". The exit
    // ignores the index and still draws.
    g_draws.clear();
    for (_mvsprite* m : {n, f, &e->base})
        m->base.hookIndex = 0;
    gamenpc_drawYorder(mvsprite_sprite(n), nullptr, 1, 2);
    gamefarm_drawYorder(mvsprite_sprite(f), nullptr, 3, 4);
    gameexit_drawYorder(mvsprite_sprite(&e->base), nullptr, 5, 6);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"82@5,6"})) << "hooked NPCs and farms are drawn by their carrier";
    for (_mvsprite* m : {n, f, &e->base})
        m->base.hookIndex = 255;
}

}  // namespace
