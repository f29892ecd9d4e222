// Map packages: the ".pkg" container of one map area (its stage header, the
// map-object images and animation set, the landform tile sets, and per map a
// compressed tile map and collision grid). The world parses one when an area
// arrives; the maps, grids and landform sets are taken out on demand.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _vector;
struct _hashtable;
struct _GameMap;
struct _LandformImage;
struct Refusal;

struct _GamePackage {
    _object head;               // tag TAG_GAMEPACKAGE
    int32_t a, b;               // from "0.stg"; kept, not read by the engine
    int32_t tileWidth, tileHeight;
    int32_t packageNumber;      // unsigned 16 bits; the high part of every map key
    _wstring* stageName;        // counted
    int16_t npcCount;
    _vector* npcs;              // _intarr of 4 per map NPC, or null when npcCount <= 0
    _hashtable* entries;        // name -> _bytearr (data entry) or _integer (reference entry)
    int32_t landformCount;      // entries whose name ends in ".ldf"
    _objectarr* npcAnimations;  // one _RukAnimateSet
    _objectarr* landforms;      // _LandformImage per set, or null until first asked for
    _object* spare;
    _hashtable* tables[2];      // created empty; nothing fills them
};

// ---------------------------------------------------------------- construction
// A new package, or null (a log line) when the container is damaged (a
// negative or overlong entry length, entries cut short), "0.stg" or
// "npc.anp" is missing or does not read, or the map-object set does not read.
_GamePackage* GamePackage_create(_bytearr* bytes);
// Parses the container into the package's entry table and counts the
// ".ldf" entries: 1, or 0 when the container is damaged.
int GamePackage_init(_GamePackage* package, _bytearr* bytes);
// A new name -> entry table of a container, or null when it is damaged.
_hashtable* parseOnePackage(_bytearr* bytes);
// A new reference to the entry of that name, or null.
_object* getFileFromPackage(_hashtable* table, _wstring* name);
_object* getFileFromPackageC(_hashtable* table, const char* name);

// ---------------------------------------------------------------- contents
// Map n from the entry "<n>.m": a new map with the package number << 4 ORed
// into its key, or null (the reason in *why when given) when the entry is
// missing, does not read, or passes the map limits (GameMap.h).
_GameMap* GamePackage_loadMap(_GamePackage* package, int n, Refusal* why = nullptr);
// rows _bytearr rows of columns bytes from the gzip member (a short or
// missing grid leaves the rest 0, a log line when it does not inflate); null
// for a negative size, one beyond kCollisionMaxCells, or want of memory.
_objectarr* GamePackage_loadCollision(_GamePackage* package, _bytearr* bytes, int rows, int columns);
constexpr int64_t kCollisionMaxCells = 1LL << 28;
// The tile set of entry "l<i>.ldf", or null (the reason in *why when given;
// kOutOfMemory for want of memory).
_LandformImage* GamePackage_loadLandformImage(_GamePackage* package, int i, Refusal* why = nullptr);
// A new reference to the landform set array (landform count slots, null for
// a set that does not read), made and bound into the pool "map" on first use;
// null when memory runs out.
_objectarr* GamePackage_loadAllLandformImage(_GamePackage* package);
// A new reference to the map-object animation array.
_objectarr* GamePackage_loadNPCAnimates(_GamePackage* package);

// ---------------------------------------------------------------- reference entries
// The values of the reference entries, in table order.
_intarr* GamePackage_reportRef(_GamePackage* package);
// Replaces the first entry whose name or value equals key with value.
void GamePackage_setRefFile(_GamePackage* package, _object* key, _object* value);
_hashtable* GamePackage_reportAnimateRefFiles(_GamePackage* package);
int GamePackage_check(_GamePackage* package);
void GamePackage_parseAnimatesPackage(_GamePackage* package);
void GamePackage_setAnimateRefFile(_GamePackage* package);

// The destructor of TAG_GAMEPACKAGE.
void GamePackage_free(_GamePackage* package);

// Registers how TAG_GAMEPACKAGE records are freed (also done on first create).
void gamepackage_register_kind();
