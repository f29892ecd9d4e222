// The game's sprite kinds besides the role: other players, NPCs (also
// buildings), exits, pets, carriers that others ride on, gather points,
// tracks that fly to a sprite and report to the script, and farm plots.
// Server messages, system calls and the world's handlers create them; the
// registry owns them. gamesprites_install registers their destructors with
// the game's object hook and binds the world's sprite actions to them.
#pragma once

#include <cstdint>

#include "game/world/mvsprite.h"

struct _vector;
struct _shortarr;
struct _RukAnimateSet;
struct _UASegment;
struct GameNpcRecord;
struct GameFarmEntry;

constexpr int kSpriteTypeRole = 0;
constexpr int kSpriteTypeNetPlayer = 1;
constexpr int kSpriteTypeNpc = 2;
constexpr int kSpriteTypeGather = 7;
constexpr int kSpriteTypeExit = 8;
constexpr int kSpriteTypePet = 33;
constexpr int kSpriteTypeCarrier = 35;
constexpr int kSpriteTypeTrack = 110;

// What NPCs and farm plots share after the game sprite base.
struct GameNpcTail {
    _wstring* animateName;  // counted
    int32_t questId;        // -2 at creation
    uint8_t needCollision;
    uint8_t secondByte;
    _object* reserved0;
    _object* reserved1;
    int32_t spare;
    int16_t imageValue;
};

struct _gamenetplayer {
    _mvsprite base;
};

struct _gamenpc {
    _mvsprite base;
    GameNpcTail tail;
    int32_t valueA;
    int32_t valueC;
    int32_t spare2;
    int32_t buildValue;
    uint8_t buildFlag;
    int32_t buildingState;
    int32_t buildingAnimateIndex;
};

struct _gameexit {
    _mvsprite base;
};

struct _gamepet {
    _mvsprite base;
    uint8_t masterIsRole;
    // The master, used only while the registry still has it (see
    // mvsprite_checked).
    int32_t masterId;
    _mvsprite* masterSeen;
};

struct _gamecarrier {
    _mvsprite base;
    _vector* pending;  // groups of four {_integer seat, layer, equipment, rider}
    _vector* riders;
    uint8_t mode;
};

struct _gamegather {
    _mvsprite base;
    _shortarr* quests;  // quest ids; -1 counts as any
};

struct _gamefarm {
    _mvsprite base;
    GameNpcTail tail;
    int32_t landPosition, landKind, cropType, cropByte, growth;
    int32_t buildingState;
    int32_t cellX, cellY;
    int32_t halfWidth, halfHeight;
    int32_t centreX, centreY;
    int32_t animateIndex;
};

struct _gametrack {
    _mvsprite base;
    uint8_t aimOffset;
    uint8_t alive;
    int32_t callbackId;
    int32_t firstAnimate;
    int32_t frame;
    int32_t spacingSum;
    _RukAnimateSet* animates;  // counted
    _intarr* callbackArgument;
    _intarr* points;    // 4 × {x, y}, the head first
    _intarr* spacings;  // 3
};

// ---------------------------------------------------------------- installation
// Registers the kinds' destructors and binds the world's sprite actions.
void gamesprites_install();

// ---------------------------------------------------------------- net players
_gamenetplayer* gamenetplayer_create(int type, int instanceId);
_gamenetplayer* gamenetplayer_create_netplayer(int instanceId);

// ---------------------------------------------------------------- NPCs
_gamenpc* gamenpc_create(int type, int ignored, int instanceId);
_gamenpc* gamenpc_createGameNpc(int ignored, int instanceId);
// The tail of an NPC or a farm, or null for any other object.
GameNpcTail* gamenpc_tail(_object* sprite);
void gamenpc_setImageId(_mvsprite* npcOrFarm, int id);
void gamenpc_setAnimateName(_mvsprite* npcOrFarm, _wstring* name);
void gamenpc_setCanAttack(_sprite* sprite, uint8_t flag);
void gamenpc_setBuildingPlayerIndex(_gamenpc* npc, int ignored, int type, int flag);
void gamenpc_recBuildInfo(_gamenpc* npc, _UASegment* segment);
// The world's NPC from a server record: tail fields, spawn word 0,
// position, head strings shown (borrowed; the registry holds it).
_mvsprite* gamenpc_from_record(const GameNpcRecord& record);

// ---------------------------------------------------------------- exits, pets, gather points
_gameexit* gameexit_create(int type, int ignored, int instanceId);
_gameexit* create_gameexit(int instanceId);
_gamepet* gamepet_create(int ignored, int instanceId);
void gamepet_set_master(_gamepet* pet, _mvsprite* master);
_mvsprite* gamepet_get_master(_gamepet* pet);  // borrowed or null
_gamegather* gamegather_create(int type, int ignored, int instanceId);

// ---------------------------------------------------------------- carriers
_gamecarrier* gameCarrier_create(int type, int ignored, int instanceId);
_gamecarrier* gameCarrier_createGameCarrier(int ignored, int instanceId);
_gamecarrier* gamecarrier_of(_object* object);
void gameCarrier_up(_gamecarrier* carrier, _mvsprite* rider, _wstring* seatName, int seat);
void carrier_equip_sprite(_gamecarrier* carrier, _wstring* seatName, int seat, _mvsprite* rider);
void gameCarrier_down(_mvsprite* rider);
void gameCarrier_make_down(_gamecarrier* carrier, int seat);

// ---------------------------------------------------------------- farm plots
_gamefarm* gamefarm_create(int type, int ignored, int instanceId);
_gamefarm* gamefarm_createGameFarm(int ignored, int instanceId);
_gamefarm* gamefarm_of(_object* object);
// The cell of a land position 1-49; 0 for any other position.
int gamefarm_land_cell(int position, int* cellX, int* cellY);
void gamefarm_setLandPos(_gamefarm* farm, int position);
int gamefarm_setLandPlayerIndex(_gamefarm* farm, int kind, int cropType, int growth);
void gamefarm_init(_gamefarm* farm, int position, int kind, int cropType, int cropByte, int growth);
// The world's farm from a farm message entry (borrowed).
_mvsprite* gamefarm_from_entry(const GameFarmEntry& entry);

// ---------------------------------------------------------------- tracks
_gametrack* gametrack_create(_mvsprite* target, int x, int y, int aimOffset, int speed, _RukAnimateSet* animates,
                             int callbackId, _intarr* callbackArgument);
void gametrack_cycle(_sprite* track);
void gametrack_draw(_sprite* track, _graphic* g, int cameraX, int cameraY);

// ---------------------------------------------------------------- NPC and farm accessors
// These take an NPC or a farm plot (anything else is left alone, or gives
// -2, null or 0).
void vm_game_set_npc_quest_id(_mvsprite* npcOrFarm, int questId);
int vm_game_get_npc_quest_id(_mvsprite* npcOrFarm);
void vm_game_npc_set_need_collision(_mvsprite* npc, int value);
void vm_game_farm_set_need_collision(_mvsprite* farm, int value);
void gamefarm_setImageId(_mvsprite* farm, int id);
void vm_game_set_npc_image_id(_mvsprite* npc, int id);
void vm_game_set_farm_image_id(_mvsprite* farm, int id);
void gamefarm_setAnimateName(_mvsprite* farm, _wstring* name);
// The animation name (new reference) or null.
_wstring* vm_game_npc_get_animate_name(_mvsprite* npc);
_wstring* vm_game_farm_get_animate_name(_mvsprite* farm);
// The animation count of the sprite's player for the layer named by the
// animation name; 0 without a name or such a player.
int vm_game_npc_get_animate_count(_mvsprite* npc);
int vm_game_farm_get_animate_count(_mvsprite* farm);
void gamefarm_setCanAttack(_sprite* farm, uint8_t flag);
int gamenpc_getX(_sprite* npc);
int gamenpc_getY(_sprite* npc);
int gamefarm_getX(_sprite* farm);
int gamefarm_getY(_sprite* farm);
// The configuration's NPC layer.
int gamenpc_getLayerIndex(_sprite* npc);
int gamefarm_getLayerIndex(_sprite* farm);
// No dirty box: null.
_intarr* gamenpc_getDirtyBox(_sprite* npc);
_intarr* gamefarm_getDirtyBox(_sprite* farm);
void gamenpc_updateYorder(_sprite* npc);
void gamefarm_updateYorder(_sprite* farm);
void gamefarm_recBuildInfo(_gamefarm* farm, _UASegment* segment);
void gamepet_setImageId(_gamepet* pet, int id);
// Draw through the sprite's draw slot: NPCs and farms only while not
// hooked onto another sprite, exits always.
void gamenpc_drawYorder(_sprite* npc, _graphic* g, int x, int y);
void gamefarm_drawYorder(_sprite* farm, _graphic* g, int x, int y);
void gameexit_drawYorder(_sprite* exit, _graphic* g, int x, int y);
