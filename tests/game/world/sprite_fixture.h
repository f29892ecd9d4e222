// Shared fixture of the game sprite tests: a program manager with a loaded
// world script whose "GameCommand" records every command (sprite, code and
// data) through a test call, the game's configuration, a sprite registry,
// the game world, the game's object hook and a game main object for keys.
// The leak check of the program fixture runs at the end of each test.
#pragma once

#include <string>
#include <vector>

#include "game/base/gameconfigex.h"
#include "game/world/gamekinds.h"
#include "game/gamemainex.h"
#include "game/world/gamerole.h"
#include "game/world/gameviewex.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/worldservices.h"
#include "lib/ref.h"
#include "tests/kavro/programs/program_fixture.h"
#include "tests/kavro/world/world_fixture.h"

namespace game_test {

constexpr int kCallCommand = 0x0790;  // (sprite, code, data): recorded

struct Command {
    int sprite;  // instance id
    int code;
    std::string data;  // "null", "int <v>", "segment@<available>", "obj"
    bool operator==(const Command& o) const { return sprite == o.sprite && code == o.code && data == o.data; }
};
inline std::ostream& operator<<(std::ostream& os, const Command& c) {
    return os << "{" << c.sprite << " " << c.code << " " << c.data << "}";
}

inline const char* kWorldScript = R"(
export "GameCommand" @command
func command args 3 locals 0
  PUSH_LOCAL 0
  PUSH_LOCAL 1
  PUSH_LOCAL 2
  SYSCALL 0x0790 3 0
  PUSH_BYTE 0
  RETURN_VALUE
end
)";

class SpritesTest : public ProgramTest {
protected:
    static SpritesTest* me;
    SpriteManager* registry = nullptr;
    _GameWorld* world = nullptr;
    _GameWorldEx* ex = nullptr;
    _uivm* worldVm = nullptr;
    GameMainEx* game = nullptr;
    std::vector<Command> commands;
    UivmSyscallLibraries previous{};

    // Blocks made once per process (a game main object's font image, the
    // animate box's scratch array) are made before the first leak count.
    static void SetUpTestSuite() {
        delete new GameMainEx();
        auto* s = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
        sprite_init(s);
        sprite_make_animate_box(s);
        sprite_destroy(s);
        Memory_Free(s);
    }

    void SetUp() override {
        ProgramTest::SetUp();
        me = this;
        delete GAME_CONFIG;
        GAME_CONFIG = new GameConfigEx();
        gamesprites_install();
        game = new GameMainEx();
        game->inputLocked = 1;
        game->setViewWidth(400);
        game->viewHeight = 300;
        GLOBAL->gameMain = game;
        GLOBAL->objectFreeFuncPtr = objectex_free;
        previous = uivm_set_syscall_libraries({nullptr, nullptr, library});
        store("zelbar_world", program_text("zelbar_world", {}, kWorldScript, 8));
        ASSERT_GT(load("zelbar_world", kGtlGameLogic), 0);
        _GTL* p = program("zelbar_world");
        ASSERT_NE(p, nullptr);
        worldVm = p->vm;
        object_free(&p->head);
        registry = new SpriteManager();
        world = GameWorldEx_create();
        ex = GameWorldEx_of(world);
        SPRITE_SERVICES.spriteManager = [] { return me->registry; };
        WORLD_SERVICES.world = [] { return me->world; };
        WORLD_SERVICES.worldProgramVm = [] {
            return reinterpret_cast<_uivm*>(object_addref(reinterpret_cast<_object*>(me->worldVm)));
        };
        WORLD_SERVICES.spriteList = [] { return me->registry->spriteList(); };
        gamesprite_install_ops();
    }

    void TearDown() override {
        release_field(GAME_CONFIG->collisionTarget);
        GameWorldEx_free(world);
        world = nullptr;
        registry->Clear();
        delete registry;
        registry = nullptr;
        worldservices_reset();
        SPRITE_SERVICES = SpriteServices{};
        SPRITE_GAME_OPS = SpriteGameOps{};
        gamespriteactions_reset();
        GLOBAL->gameMain = nullptr;
        delete game;
        game = nullptr;
        uivm_set_syscall_libraries(previous);
        ProgramTest::TearDown();
    }

    static int library(_uivm* vm, int number, int32_t* a) {
        if (number != kCallCommand)
            return me->previous.engine ? me->previous.engine(vm, number, a) : 0;
        _object* sprite = uivm_followPointer(vm, a[0]);
        _object* data = uivm_followPointer(vm, a[2]);
        _mvsprite* m = mvsprite_of(sprite);
        std::string d = "null";
        if (data && data->tag == TAG_INTEGER)
            d = "int " + std::to_string(reinterpret_cast<_integer*>(data)->value);
        else if (data && data->tag == TAG_UASEGMENT)
            d = "segment@" + std::to_string(UASegment_available(reinterpret_cast<_UASegment*>(data)));
        else if (data)
            d = "obj";
        me->commands.push_back({m ? m->base.instanceId : -99, a[1], d});
        return 0;
    }

    // The world's role, made the usual way (the world holds it).
    _gamerole* makeRole(int id, int x, int y) {
        _gamerole* role = gamerole_create_role(id, nullptr);
        release_field(ex->role);
        ex->role = mvsprite_object(&role->base);
        sprite_set_position(&role->base.base.base, x, y);
        sprite_set_show(&role->base.base.base, 1);
        return role;
    }
    // An NPC in the registry (borrowed), shown, with a faction.
    _mvsprite* makeNpc(int id, int x, int y, int faction = 1) {
        _gamenpc* npc = gamenpc_createGameNpc(0, id);
        sprite_set_position(&npc->base.base.base, x, y);
        sprite_set_show(&npc->base.base.base, 1);
        npc->base.faction = static_cast<int8_t>(faction);
        object_free(mvsprite_object(&npc->base));
        return &npc->base;
    }
    // Shows map 5 of a test package: the world gets a map and a game view.
    // Map 5 of package 3, 40 x 40 tiles of 32 x 16 unless told otherwise.
    void showMap(int columns = 40, int rows = 40) {
        world->targetMapKey = 53;
        _bytearr* bytes = fixtures::to_bytearr(world_test::package_bytes({}, columns, rows));
        GameWorld_recvMap(world, bytes);
        object_free(&bytes->head);
        ASSERT_NE(world->view, nullptr);
    }
    // Gives a sprite a box relative to its position; returns the sprite.
    static _mvsprite* setBox(_mvsprite* m, int dx, int dy, int w, int h) {
        _sprite* s = mvsprite_sprite(m);
        if (!s->cachedBox)
            s->cachedBox = intarr_create(4);
        const int v[4] = {dx, dy, w, h};
        for (int i = 0; i < 4; ++i)
            s->cachedBox->data[i] = v[i];
        return m;
    }
    void press(int key) {
        game->sendKeyDown(key);
        game->setKeyFlag2();
    }
    // Every key up, as the tick after a release sees it.
    void releaseKeys() {
        game->keyState[0] = game->keyState[1] = 0;
        game->setKeyFlag2();
    }
    std::vector<Command> take() {
        std::vector<Command> c;
        c.swap(commands);
        return c;
    }
};

inline SpritesTest* SpritesTest::me = nullptr;

}  // namespace game_test
