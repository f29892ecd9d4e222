// The game's world: the engine's world with the player's role, the NPC
// records of the last NPC message, the farm view's state and the table of
// particle template files already imported; the server's sprite messages
// arrive in its packet slot after the engine's own segments. Made once by
// the game main object; the game's system calls and the engine reach it
// through GameMain::getWorldNR.
//
// Sections: construction, the world's slots, the sprite messages and their
// readers, map-load clearing, particle files and NPC images.
#pragma once

#include <cstdint>
#include <vector>

#include "kavro/world/GameWorld.h"

struct _vector;
struct _hashtable;
struct _UASegment;
struct _gamesprite;
class GamePanel;

struct GameFarmState {
    int32_t farmCount;
    uint8_t showFarms;
};

struct _GameWorldEx {
    _GameWorld base;  // tag TAG_GAMEWORLDEX
    _object* role;    // counted: the player's role sprite
    GamePanel* panel;  // the HUD panel, made with the world and deleted with it
    _object* samplePet;
    GameFarmState* farm;
    _vector* npcRecords;  // _intarr of 8 per NPC of the last NPC message
    uint8_t created;
    // The farm made last, as an instance id looked up on use: a farm that
    // is destroyed leaves nothing dangling. -1 for none.
    int32_t lastFarmId;
    _hashtable* particleFiles;
    // A map load on the loader thread leaves the sprite clearing and the
    // role's placement to the loop's next cycle: the loop thread owns the
    // registry and the role. pendingLoad is set last (and taken first)
    // with release and acquire order; the other fields are its payload.
    int32_t pendingLoad;
    int32_t pendingHasMap, pendingMapKey;
    int32_t pendingPlace, pendingMapId, pendingInstance, pendingX, pendingY;
};

// ---------------------------------------------------------------- records read from segments
// In wire order: int instance id, int A, byte kind, int B, short image,
// int C, int x, int y.
struct GameNpcRecord {
    int32_t instanceId, valueA, kind, valueB, image, valueC, x, y;
};
constexpr int kGameNpcRecordBytes = 27;

struct GameSpriteMove {
    int32_t id;
    int32_t x, y;
};
constexpr int kGameSpriteMoveBytes = 8;

// Kind 1 carries crop type, crop byte, growth and an ignored int; other
// kinds leave the three at -1.
struct GameFarmEntry {
    int32_t landPosition, kind, cropType, cropByte, growth;
};

// Readers of the sprite messages. Each reads whole records only: a count
// from the server drives the loop, which stops when less than one whole
// record remains (what was read is kept). The result is the number of
// records read; the segment's read position stands after the last one.
// One NPC message: a short (ignored), a signed short n, n records.
int gameseg_read_npc_message(_UASegment* segment, std::vector<GameNpcRecord>* out);
// count records {int id, short x, short y}.
int gameseg_read_moves(_UASegment* segment, int count, std::vector<GameSpriteMove>* out);
// count ints.
int gameseg_read_ids(_UASegment* segment, int count, std::vector<int32_t>* out);
// One entry of the farm message (after its int count): 1 when a whole
// entry was read.
int gameseg_read_farm(_UASegment* segment, GameFarmEntry* out);

// ---------------------------------------------------------------- what the messages do to sprites
// The sprite kinds fill these; a null slot skips its step. Sprites come
// back borrowed (the registry holds them).
struct GameSpriteActions {
    _object* (*createNpc)(const GameNpcRecord& record);
    _object* (*createFarm)(const GameFarmEntry& entry);
    void (*command)(_object* sprite, int code, _object* data);
    void (*move)(int id, int x, int y);
    void (*remove)(int id);
    void (*update)(int id, _UASegment* segment);
    void (*updateHpMp)(int id, int hp, int mp);
    // The registered sprite of that instance id (borrowed) or null.
    _object* (*find)(int id);
    // Destroys at once (map-load clearing).
    void (*destroyNow)(_object* sprite);
    void (*clearRoleTarget)();
    // Map load: stop the role's chase, give it the map id and instance,
    // clear its target and place it.
    void (*placeRole)(int mapId, int instance, int x, int y);
    // The animation cache's forced release of waiting animations (type 1).
    void (*releasePendingAnimations)();
};
extern GameSpriteActions GAME_SPRITE_ACTIONS;
void gamespriteactions_reset();

// ---------------------------------------------------------------- construction
_GameWorld* GameWorldEx_create();
void GameWorldEx_free(_GameWorld* world);
// The game world, or null when the world is not the game's.
_GameWorldEx* GameWorldEx_of(_GameWorld* world);
// The game world's HUD panel (borrowed), or null.
GamePanel* gamepanel_of_world();

// ---------------------------------------------------------------- the world's slots
void GameWorldEx_cycle(_GameWorld* world);
void GameWorldEx_draw(_GameWorld* world, int viewWidth, int viewHeight);
_GameView* GameWorldEx_createView(_GameWorld* world, _GameMap* map);
int GameWorldEx_processPacket(_GameWorld* world, _UASegment* segment);
void GameWorldEx_clearSprite(_GameWorld* world);
void GameWorldEx_loadMap(_GameWorld* world);
// Runs what a map load left to the loop thread (the world's cycle calls it).
void GameWorldEx_finishLoad(_GameWorld* world);

// ---------------------------------------------------------------- message handlers
void GameWorldEx_createSpite(_GameWorldEx* world, _UASegment* segment);
void GameWorldEx_createFarm(_GameWorldEx* world, _UASegment* segment);
void GameWorldEx_Spriteupdate(_UASegment* segment);
// The farm made last (borrowed) or null.
_object* GameWorldEx_lastFarm(_GameWorldEx* world);
void GameWorldEx_setFarmShow(_GameWorldEx* world, int flag);
void GameWorldEx_isCreated(_GameWorldEx* world, int flag);
_GameView* GameWorldEx_getView(_GameWorld* world);
// The first registered sprite whose animate box holds the screen point, taken
// into the map by the view's scale and the camera (new reference), or null.
_gamesprite* getTouchedSprite(int x, int y);
// Clears the game sprites and asks for the package of the map key that
// starts the segment's byte block.
void GameWorldEx_loadPkg(_UASegment* segment);

// ---------------------------------------------------------------- map-load clearing
// Whether clearing removes a sprite of that type and instance id: net
// players always; NPCs, gather points, exits, pets and farms unless there
// is no current map or id >> 12 is the current map's key; others never.
int GameWorldEx_clearsSprite(int type, int instanceId, int hasMap, int mapKey);

// ---------------------------------------------------------------- particle files and NPC images
void GameWorldEx_addParticle(_GameWorldEx* world, _wstring* name);
int GameWorldEx_isExistParticle(_GameWorldEx* world, _wstring* name);
// One "<image id>.ctn" per NPC entry of the current package (a new vector).
_vector* GameWorldEx_getPveNpcImages(_GameWorld* world);
// NPCs of the current package's list (record null) or of one record {instance
// id, x, y, image id}: each made, placed, given its animation set from the
// "map" texture group playing animation 0 and its head strings shown. The
// sprite registry keeps them.
void GameWorldEx_createPveNpc(_GameWorld* world, _object* record);
