// Flying strings: the texts and numbers that pop up over a sprite, queued so
// that they appear one after another, then rising, following a path or
// travelling in three phases, and calling a script back at their end. The
// sprite's cycle advances them and its draw draws them or queues them on the
// view.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _graphic;
struct _sprite;
struct _uivm;
struct FlyingTextMotion;

struct _flyingstringinfo {
    _object head;            // TAG_FLYINGSTRINGINFO
    uint8_t kind;            // 0 number, 1 text, 2 outlined text
    _wstring* text;          // counted, or null
    int32_t number;
    int32_t colour;
    int32_t rise;
    int32_t duration;
    int32_t drawMode;        // 0 normal queue, 1 with the sprite, 2 twice, 3 top queue
    int32_t tick;
    int32_t delay;
    _bytearr* path;          // counted: per tick an unsigned (dx, dy)
    int32_t pathX, pathY;
    uint8_t threePhase;
    int32_t xFactor;
    int32_t phase1Ticks;
    int32_t risePerTick;
    int32_t phase2Ticks;
    int32_t phase3Ticks;
    int32_t phase3RisePerTick;
    int32_t numberBaseFrame;
    _sprite* owner;          // not counted
    void* callbackObject;    // counted: the record may outlive its sender
    int32_t callbackId;
    _uivm* callbackVm;       // counted; a VM left without its program is not called
};

_flyingstringinfo* flyingstringinfo_create();
_flyingstringinfo* flyingstringinfo_create2(_sprite* owner, void* callbackObject, int numberBaseFrame);
void flyingstringinfo_init(_flyingstringinfo* record);
void flyingstringinfo_free(_flyingstringinfo* record);
uint8_t flyingstringinfo_equals(_flyingstringinfo* existing, _flyingstringinfo* record);

void sprite_add_flying_data(_sprite* sprite, _flyingstringinfo* record);
void sprite_add_flying_string(_sprite* sprite, int kind, _wstring* text, int number, int numberBaseFrame, int colour,
                              int rise, int duration, int drawMode, int delay, int callbackId, void* callbackObject,
                              _uivm* callbackVm, _bytearr* path, int pathX, int pathY);
void sprite_add_flying_string1(_sprite* sprite, int kind, _wstring* text, int number, int colour, int rise,
                               int duration, int drawMode, int delay);
void sprite_add_flying_string2(_sprite* sprite, int kind, _wstring* text, int number, int colour, int xFactor,
                               int phase1Ticks, int risePerTick, int phase2Ticks, int phase3Ticks,
                               int phase3RisePerTick, int drawMode, int delay, int callbackId);
// The flying-text part of a sprite's tick.
void sprite_cycle_flying_strings(_sprite* sprite);
void sprite_draw_fly_string(_sprite* sprite, _graphic* g, int x, int y, uint8_t behindPass);
void flyingstringinfo_draw_flying(_flyingstringinfo* record, _graphic* g, int x, int y, int number, int colour,
                                  int rise, int progress, int tick);
// The view's queue asks where a queued record is (1 when filled).
int flyingstringinfo_motion(_object* record, FlyingTextMotion* motion);

// Registers how TAG_FLYINGSTRINGINFO records are freed (also done on first create).
void flyingstring_register_kind();
