// The record every game sprite kind begins with: the engine's game sprite
// and the game's own fields (faction, script words, standing equipment,
// mini-map mark, random script tick, pet, target), the common per-tick step
// of every kind and the equipment slots that keep standing equipment worn.
// The role, the other kinds, the target search and the system calls use it.
// Loop thread only.
#pragma once

#include <cstdint>

#include "kavro/sprite/gamesprite.h"

struct _hashtable;
struct _objectarr;
struct _animateplayer;
struct _GameWorldEx;
struct MiniMapMark;

struct _mvsprite {
    _gamesprite base;
    _object* reserved0;
    int8_t faction;  // 0 neutral (never a target); 7 a group of its own
    _object* reserved1;
    int32_t animateParam;  // 255 at creation
    uint8_t actionFlag;
    uint8_t actionFlag2;
    int32_t reservedInts[2];
    uint8_t reservedByte0;
    uint8_t forceMiniMapMark;
    _object* reserved2;
    uint8_t player;  // 1 for the role and net players
    uint8_t reservedByte1;
    _object* reserved3;
    int32_t scriptWord;
    _hashtable* table;
    int32_t state;  // bit 0 mirrors the role's moving report
    int32_t carrierValue;
    int32_t spawnWord;
    _objectarr* standing;  // counted: {key, equipment, key, equipment, ...}
    int32_t collisionMargin;
    uint8_t markStyle;
    int32_t markColour1, markColour2;
    _object* markPicture;  // counted
    int32_t markFrame;
    int8_t reservedSigned;
    int32_t randomInterval;  // ms; 0 or below: no random command
    int32_t lastRandom;
    _mvsprite* pet;  // counted
    // The target word, kept as the instance id and the record: it is used
    // only while the registry still maps that id to that record, so a
    // destroyed target is never touched. -1 for none.
    int32_t targetId;
    _mvsprite* targetSeen;
};

constexpr int kCommandImageSet = 10010;
constexpr int kCommandCarrier = 10040;
constexpr int kCommandSelected = 10100;
constexpr int kCommandChaseAbandoned = 10121;
constexpr int kCommandTouched = 10900;
constexpr int kCommandUpdate = 20110;
constexpr int kCommandHpMp = 20112;
constexpr int kCommandRemoved = 20122;
constexpr int kCommandRandom = 20123;

// ---------------------------------------------------------------- kinds
// 1 for a tag of a game sprite kind.
int mvsprite_is_game_sprite_tag(uint16_t tag);
// The game's sprite kinds, the tags every game sprite call takes.
constexpr int kGameSpriteTagCount = 9;
extern const uint16_t kGameSpriteTags[kGameSpriteTagCount];
// The game sprite behind an object, or null when it is none.
_mvsprite* mvsprite_of(_object* object);
_mvsprite* mvsprite_of_sprite(_gamesprite* sprite);

// ---------------------------------------------------------------- construction
// Allocates a zeroed record of the kind's tag and size; the kind's init runs
// on it.
_mvsprite* mvsprite_alloc(uint16_t tag, int size);
void mvsprite_init(_mvsprite* sprite, int type, int ignored, int instanceId);
void mvsprite_destroy(_mvsprite* sprite);

// ---------------------------------------------------------------- the tick
void mvsprite_cycle_common(_sprite* sprite);

// ---------------------------------------------------------------- slots
void mvsprite_equip(_sprite* sprite, _wstring* key, _wstring* equipment);
void mvsprite_unequip(_sprite* sprite, _wstring* key);
void mvsprite_animate_ok(_sprite* sprite, _wstring* key);
_animateplayer* mvsprite_getCurrentAnimatePlayer(_sprite* sprite);  // new reference or null

// ---------------------------------------------------------------- accessors
void mvsprite_setState(_mvsprite* sprite, int state);
int mvsprite_getState(_mvsprite* sprite);
void mvsprite_setFaction(_mvsprite* sprite, int faction);
int mvsprite_getFaction(_mvsprite* sprite);
_mvsprite* mvsprite_getPet(_mvsprite* sprite);  // new reference or null
void mvsprite_setPet(_mvsprite* sprite, _mvsprite* pet);
void mvsprite_set_standing(_mvsprite* sprite, _objectarr* list);
void mvsprite_set_mark_picture(_mvsprite* sprite, _object* picture, int frame);
void mvsprite_force_mini_map_show(_mvsprite* sprite, int value);
int mvsprite_get_force_mini_map_show(_mvsprite* sprite);
// New int[13]: direction, animate direction, sub-direction, moving, action
// flag, second action flag, chase mark, dead, human animation, animation
// parameter, chasing, the two reserved ints; null for null.
_intarr* vm_mvsprite_get_animate_para(_mvsprite* sprite);
int vm_mvsprite_is_human_animate(_mvsprite* sprite);
void mvsprite_callback(_mvsprite* sprite, int a, int b);
void mvsprite_set_head_string_config(_mvsprite* sprite, const int32_t settings[6]);
_intarr* mvsprite_vm_sprite_get_animate_box(_mvsprite* sprite);

// ---------------------------------------------------------------- links by checked id
// The target (borrowed) while it is still registered, else null (and the
// word is cleared).
_mvsprite* mvsprite_get_target(_mvsprite* sprite);
void mvsprite_set_target(_mvsprite* sprite, _mvsprite* target);
// The registered sprite of that id when it is that record (borrowed), else
// null.
_mvsprite* mvsprite_checked(int instanceId, const void* record);

// ---------------------------------------------------------------- what the kinds share
// The game world (borrowed) or null; its role (borrowed) or null.
_GameWorldEx* mvsprite_world();
_mvsprite* mvsprite_role();
// The registered sprite of an instance id, borrowed, or null.
_mvsprite* mvsprite_find(int instanceId);
void mvsprite_command(_mvsprite* sprite, int code, _object* data);
// Sends a boxed integer.
void mvsprite_command_int(_mvsprite* sprite, int code, int value);
// The mini-map mark of a game sprite; false for any other sprite (the mini
// map's markOf slot).
bool mvsprite_mini_map_mark(_sprite* sprite, MiniMapMark* mark);
inline _sprite* mvsprite_sprite(_mvsprite* m) { return &m->base.base; }
inline _object* mvsprite_object(_mvsprite* m) { return &m->base.base.head; }
inline _object* mvsprite_object_or_null(_mvsprite* m) { return m ? &m->base.base.head : nullptr; }
