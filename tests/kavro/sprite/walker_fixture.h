// A stand-in game sprite for the way-point, movement, registry and trail
// tests: laid out as every sprite record begins (header and operation row),
// with the few fields the game sprite's table reads, and a log of what the
// row and the table were asked to do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "config/gameconfig.h"
#include "kavro/sprite/gamespriteops.h"
#include "kavro/world/spritemethods.h"

namespace sprite_test {

inline std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

struct Walker {
    _spritehead h;
    int x = 0, y = 0;
    int direction = 0, animateDirection = 0;
    int moving = 0;
    int addOn = 0;
    int dead = 0;
    int fourWay = 1;
    int id = -1;
    int removable = 1;
    int collisionObject = 0;
    int cycles = 0;
    std::string name;

    explicit Walker(std::string n = "w", int px = 0, int py = 0) : x(px), y(py), name(std::move(n)) {
        h = {};
        // The count starts high so that the registry's references never
        // destroy the test's own object.
        h.head.count = 1000;
        h.head.tag = TAG_GAMENPC;
        h.methods.getx = [](_sprite* s) { return self(s)->x; };
        h.methods.gety = [](_sprite* s) { return self(s)->y; };
        h.methods.getInstanceId = [](_sprite* s) { return self(s)->id; };
        h.methods.processAction = [](_sprite* s, int direction, int moving, int force) {
            Walker* w = self(s);
            if (!force && w->moving == moving && w->direction == direction)
                return;
            w->direction = direction;
            w->animateDirection = direction;
            w->moving = moving;
        };
        h.methods.setAnimateDirection = [](_sprite* s, int direction) { self(s)->animateDirection = direction; };
        h.methods.cycle = [](_sprite* s) {
            ++self(s)->cycles;
            log().push_back("cycle " + self(s)->name);
        };
    }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    static Walker* self(_sprite* s) { return reinterpret_cast<Walker*>(s); }
    static Walker* self(_gamesprite* s) { return reinterpret_cast<Walker*>(s); }
    _gamesprite* sprite() { return reinterpret_cast<_gamesprite*>(this); }
};

inline void install_walker_ops() {
    GameSpriteOps ops = {};
    ops.setPosition = [](_gamesprite* s, int x, int y) {
        Walker::self(s)->x = x;
        Walker::self(s)->y = y;
    };
    ops.direction = [](_gamesprite* s) { return Walker::self(s)->direction; };
    ops.setDirection = [](_gamesprite* s, int d) { Walker::self(s)->direction = d > 3 ? 0 : d; };
    ops.fourWay = [](_gamesprite* s) { return Walker::self(s)->fourWay; };
    ops.speedAddOn = [](_gamesprite* s) { return Walker::self(s)->addOn; };
    ops.dead = [](_gamesprite* s) { return Walker::self(s)->dead; };
    ops.canRemove = [](_gamesprite* s) { return Walker::self(s)->removable; };
    ops.detach = [](_gamesprite* s) { log().push_back("detach " + Walker::self(s)->name); };
    ops.clearAnimates = [](_gamesprite* s) { log().push_back("clear " + Walker::self(s)->name); };
    ops.hasCollisionObject = [](_gamesprite* s) { return Walker::self(s)->collisionObject; };
    gamesprite_ops_install(ops);
}

// The engine configuration and clock the walks read, the walker table, and
// an empty log.
struct WalkerTest : testing::Test {
    GameConfig* config = nullptr;
    void SetUp() override {
        log().clear();
        engineclock_set(1000000);
        config = new GameConfig();
        config->startTime = 1000000;
        GAME_CONFIG = config;
        install_walker_ops();
    }
    void TearDown() override {
        gamesprite_ops_reset();
        GAME_CONFIG = nullptr;
        delete config;
        engineclock_use_real();
    }
};

}  // namespace sprite_test
