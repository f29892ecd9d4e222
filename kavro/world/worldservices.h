// What the world, the map view and the deferred draw items need from the
// modules above them (the game main object, the sprite registry, sprites,
// flying texts, animation players, quests, the game layer's outside map and
// the program manager). jni/entry/services.cpp fills the table
// at start-up; a null slot means that module is absent and its step is
// skipped (or gives the default noted).
#pragma once

#include <cstdint>

struct _object;
struct _sprite;
struct _vector;
struct _bytearr;
struct _graphic;
struct _wstring;
struct _uivm;
struct _UASegment;
struct _GameWorld;
class CGLGraphics;

// What the pending queue needs to place a queued flying text.
struct FlyingTextMotion {
    int tick;
    int duration;
    int rise;
    int number;
    int colour;
    uint8_t threePhase;
    int xFactor;
    int phase1Ticks;
    int risePerTick;
    int phase2Ticks;
    int phase3RisePerTick;
};

struct WorldServices {
    // The game main object: its world (borrowed), the role and the sprite it
    // rides (borrowed, or null), the frame canvas, the logical view size.
    _GameWorld* (*world)();
    _sprite* (*role)();
    _sprite* (*rideOf)(_sprite* sprite);
    CGLGraphics* (*frameCanvas)();
    int (*viewWidth)();
    int (*viewHeight)();
    // The VM of the loaded program "zelbar_world" (a new reference) or null.
    _uivm* (*worldProgramVm)();

    // The sprite registry's list (borrowed), its tick, the trail images'
    // tick, and the sprite operations the world uses.
    _vector* (*spriteList)();
    void (*spritesCycle)();
    void (*tracksCycle)();
    void (*setSpritePosition)(_sprite* sprite, int x, int y);
    void (*spriteCommand)(_sprite* sprite, int code, _object* value);
    // The sprite's collision object {dx, dy, width, height} (borrowed) or null.
    _bytearr* (*spriteCollisionObject)(_sprite* sprite);

    // Deferred items drawn by their own modules.
    int (*flyingTextMotion)(_object* record, FlyingTextMotion* motion);
    void (*drawFlyingText)(_object* record, _graphic* graphic, int x, int y, int number, int colour, int rise,
                           int progress, int tick);
    void (*drawAnimatePlayer)(_object* player, _graphic* graphic, int x, int y, int offsetX, int offsetY);

    void (*questCycle)();

    // The resource manager: a request by name, and the whole and part
    // resource segments.
    void (*requestResource)(_wstring* name);
    void (*receiveResource)(_UASegment* segment);
    void (*receiveSegResource)(_UASegment* segment);

    // The game layer's outside world map.
    int (*outMapShown)(_object* outMap);
    void (*outMapCycle)(_object* outMap);
    void (*outMapDraw)(_object* outMap, CGLGraphics* canvas);
    void (*outMapPointerPressed)(_object* outMap, int x, int y);
    void (*outMapPointerDragged)(_object* outMap, int x, int y);
    void (*outMapPointerReleased)(_object* outMap, int x, int y);
    float (*outMapGetScale)(_object* outMap);
    void (*outMapSetScale)(_object* outMap, float scale, int flag);
    void (*outMapSetScalable)(_object* outMap, int flag);
    void (*outMapRecvResPointInfo)(_object* outMap, _UASegment* segment);

    // The particle template files loaded so far belong to the world that
    // loaded them: each new world has them forgotten, so it reads them again.
    void (*forgetParticleFiles)();
};

extern WorldServices WORLD_SERVICES;
// Clears every slot.
void worldservices_reset();
