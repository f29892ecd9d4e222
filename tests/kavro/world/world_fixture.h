// Shared pieces of the world tests: stand-in sprites laid out as every
// sprite record begins (header and operation row) that log their draws,
// a world services table of recording fakes, and map packages made by the
// map package writer.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace world_test {

using fixtures::Bytes;

inline void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

inline std::string str(_wstring* s) {
    if (!s)
        return "(null)";
    char* utf8 = string_to_char(s);
    std::string out = utf8 ? utf8 : "";
    Memory_Free(utf8);
    return out;
}

// What the fakes saw, in order.
inline std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

// A sprite stand-in. Its count starts high so the lists' references never
// destroy it; the test owns it. Drawing logs "draw <name>" and, with a
// colour, fills a 6 x 6 square centred on its point.
struct FakeSprite {
    _spritehead h;
    int x, y, layer;
    uint32_t colour;  // 0xAARRGGBB, 0 for none
    const char* name;

    FakeSprite(const char* n, int px, int py, int l, uint32_t c = 0) : x(px), y(py), layer(l), colour(c), name(n) {
        h = {};
        h.head.count = 1000;
        h.head.tag = TAG_GAMENPC;
        h.methods.getx = [](_sprite* s) { return self(s)->x; };
        h.methods.gety = [](_sprite* s) { return self(s)->y; };
        h.methods.getLayerIndex = [](_sprite* s) { return self(s)->layer; };
        h.methods.draw = [](_sprite* s, _graphic* g, int cx, int cy) {
            FakeSprite* f = self(s);
            log().push_back(std::string("draw ") + f->name + " " + std::to_string(cx) + "," + std::to_string(cy));
            CGLGraphics* canvas = CGLGraphics::fromObject(reinterpret_cast<_object*>(g));
            if (canvas && f->colour) {
                canvas->setColor(static_cast<int>(f->colour));
                canvas->fillRect(f->x - cx - 3, f->y - cy - 3, 6, 6);
            }
        };
    }
    static FakeSprite* self(_sprite* s) { return reinterpret_cast<FakeSprite*>(s); }
    _sprite* sprite() { return reinterpret_cast<_sprite*>(this); }
    _object* object() { return &h.head; }
};

// Sprites that the lists may still hold until the test's tear-down: they
// go after the world and the registry list are released.
inline std::deque<FakeSprite>& sprite_pool() {
    static std::deque<FakeSprite> pool;
    return pool;
}
inline FakeSprite& make_sprite(const char* name, int x, int y, int layer, uint32_t colour = 0) {
    sprite_pool().emplace_back(name, x, y, layer, colour);
    return sprite_pool().back();
}

// The state the fake services read.
struct Fakes {
    _GameWorld* world = nullptr;
    FakeSprite* role = nullptr;
    FakeSprite* ride = nullptr;
    _vector* sprites = nullptr;  // the registry's list
    CGLGraphics* canvas = nullptr;
    int viewWidth = 128, viewHeight = 48;
    _bytearr* collisionObject = nullptr;  // every sprite's
};

inline Fakes& fakes() {
    static Fakes f;
    return f;
}

// Every slot a recording fake over fakes().
inline void install_fakes() {
    fakes() = Fakes();
    log().clear();
    worldservices_reset();
    WorldServices& w = WORLD_SERVICES;
    w.world = [] { return fakes().world; };
    w.role = []() -> _sprite* { return fakes().role ? fakes().role->sprite() : nullptr; };
    w.rideOf = [](_sprite*) -> _sprite* { return fakes().ride ? fakes().ride->sprite() : nullptr; };
    w.frameCanvas = [] { return fakes().canvas; };
    w.viewWidth = [] { return fakes().viewWidth; };
    w.viewHeight = [] { return fakes().viewHeight; };
    w.spriteList = [] { return fakes().sprites; };
    w.spritesCycle = [] { log().push_back("sprites cycle"); };
    w.tracksCycle = [] { log().push_back("tracks cycle"); };
    w.questCycle = [] { log().push_back("quest cycle"); };
    w.setSpritePosition = [](_sprite* s, int x, int y) {
        FakeSprite::self(s)->x = x;
        FakeSprite::self(s)->y = y;
        log().push_back("place " + std::string(FakeSprite::self(s)->name) + " " + std::to_string(x) + "," +
                        std::to_string(y));
    };
    w.spriteCommand = [](_sprite* s, int code, _object* value) {
        const int v = value && value->tag == TAG_INTEGER ? reinterpret_cast<_integer*>(value)->value : -1;
        log().push_back("command " + std::string(FakeSprite::self(s)->name) + " " + std::to_string(code) + " " +
                        std::to_string(v));
    };
    w.spriteCollisionObject = [](_sprite*) { return fakes().collisionObject; };
    w.requestResource = [](_wstring* name) { log().push_back("request " + str(name)); };
    w.receiveResource = [](_UASegment* s) {
        log().push_back("resource");
        s->handled = 1;
    };
    w.receiveSegResource = [](_UASegment* s) {
        log().push_back("resource part");
        s->handled = 1;
    };
    // Outside-map slots: shown while the map object holds a non-zero int.
    w.outMapShown = [](_object* m) { return reinterpret_cast<_intarr*>(m)->data[0]; };
    w.outMapRecvResPointInfo = [](_object*, _UASegment*) { log().push_back("resource points"); };
    w.outMapCycle = [](_object*) { log().push_back("outside map cycle"); };
    w.outMapDraw = [](_object*, CGLGraphics*) { log().push_back("outside map draw"); };
    w.outMapPointerPressed = [](_object*, int x, int y) {
        log().push_back("outside press " + std::to_string(x) + "," + std::to_string(y));
    };
    w.outMapGetScale = [](_object*) { return 2.0f; };
}

// Map package 3: tiles of 32 x 16, a map-object set whose animation a
// lasts a + 1 ticks, map 5 (key 53) with the given layers and an open
// collision grid, and map 6 (key 54) of 2 x 2 tiles.
inline fixtures::MapDesc open_map(int key, int columns, int rows,
                                  std::vector<std::vector<fixtures::MapObjectDesc>> layers = {}) {
    fixtures::MapDesc m;
    m.key = key;
    m.width = 32 * columns;
    m.height = 16 * rows;
    m.terrain = true;
    m.landform = 0;
    m.terrainRows = std::vector<Bytes>(static_cast<size_t>(rows), Bytes(static_cast<size_t>(columns), 0));
    layers.resize(7);
    m.layers = std::move(layers);
    return m;
}

inline Bytes package_bytes(std::vector<std::vector<fixtures::MapObjectDesc>> layers = {}, int columns = 8,
                           int rows = 6) {
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 32;
    d.stage.tileHeight = 16;
    d.stage.packageNumber = 3;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(5);
    d.landforms = {fixtures::ldf_write(fixtures::ldf_tiles_image(1, 4, 4), {{0, 1}})};
    d.maps = {{5, open_map(5, columns, rows, std::move(layers))}, {6, open_map(6, 2, 2)}};
    d.collisions = {{5, fixtures::collision_write(std::vector<Bytes>(static_cast<size_t>(rows * 2),
                                                                     Bytes(static_cast<size_t>(columns * 2), 2)))}};
    return fixtures::map_package_write(d);
}

// A world made and installed as the game main object's, showing map 5 of
// package 3 (or another map number) from the given bytes.
inline _GameWorld* world_showing(const Bytes& package, int key = 53) {
    _GameWorld* world = GameWorld_create();
    fakes().world = world;
    world->targetMapKey = key;
    _bytearr* bytes = fixtures::to_bytearr(package);
    GameWorld_recvMap(world, bytes);
    release(bytes);
    return world;
}

struct WorldTest : testing::Test {
    void SetUp() override { install_fakes(); }
    void TearDown() override {
        release(fakes().world);
        release(fakes().sprites);
        release(fakes().collisionObject);
        fakes() = Fakes();
        sprite_pool().clear();
        worldservices_reset();
        CGLTextureManager::destroy();
    }
};

// The objects of a layer as "x,y" for map objects and the name for sprites.
inline std::vector<std::string> layer_order(_GameView* view, int layer) {
    std::vector<std::string> out;
    _vector* list = reinterpret_cast<_vector*>(view->mapData->map->layers->data[layer]);
    for (int i = 0; i < list->size; ++i) {
        _object* e = list->items[i];
        if (e->tag == TAG_SHORTARR) {
            auto* r = reinterpret_cast<_shortarr*>(e);
            out.push_back(std::to_string(r->data[1]) + "," + std::to_string(r->data[2]));
        } else {
            out.push_back(reinterpret_cast<FakeSprite*>(e)->name);
        }
    }
    return out;
}

}  // namespace world_test
