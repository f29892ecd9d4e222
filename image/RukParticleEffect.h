// 2D particle effects: effect files (".pec") of effects made of particle
// sets, each emitting waves of particles that follow precomputed motion
// paths while showing an animate of one animation set; the players that
// replay them tick by tick; and the manager the game main object owns,
// which starts plays by name (waiting for files that have not arrived),
// advances them every tick and draws them every frame.
//
// Sections: services; records; manager; effect sets; players.
#pragma once

#include <cstdint>

#include "image/animateplayer.h"
#include "lib/object.h"
#include "lib/reason.h"

struct _wstring;
struct _vector;
struct _hashtable;
struct _keymaker;
struct _graphic;
struct _InputStream;
struct _RukAnimateSet;
class RukParticlePath;

// What the effects need from the resource layer above (the animation cache
// and the resource manager) comes through the image library's services
// table (image/services.h).

// ---------------------------------------------------------------- records

// The operation row that begins every record the animation cache calls
// back, laid out like the sprites' row: the cache calls the seventh slot.
typedef void (*ResourceOwnerSlot)();
typedef void (*ResourceReadyFn)(_object* owner, _wstring* name, _object* resource);
struct _resourceownerrow {
    ResourceOwnerSlot before[6];
    ResourceReadyFn resourceReady;
    ResourceOwnerSlot after[11];
};

struct _RukParticleEffectSet {
    _object head;  // TAG_RUKPARTICLEEFFECTSET
    _resourceownerrow methods;
    uint8_t version;
    _wstring* name;            // counted: the file's resource name
    _wstring* animationName;   // counted
    _RukAnimateSet* animateSet;  // counted, or null until it arrives
    _vector* effects;          // counted: _RukParticleEffect in file order
    uint8_t effectCount;
    uint8_t ready;             // the animation set has arrived
};

struct _RukParticleEffect {
    _object head;  // TAG_RUKPARTICLEEFFECT
    int32_t startTick;
    int32_t endTick;           // -1 for none
    _vector* sets;             // counted: _RukParticleSet
};

struct _RukParticleSet {
    _object head;  // TAG_RUKPARTICLESET
    int32_t firstStart;
    int32_t countPerWave;
    int32_t countRange;
    int32_t waveInterval;
    int32_t waves;
    int32_t x, y;
    int32_t xRange, yRange;
    int32_t animateIndex;
    int32_t pathLength;
    int32_t pathLengthRange;
    RukParticlePath* path;     // owned; null when the file names no known kind
};

struct _RukParticle {
    _object head;  // TAG_RUKPARTICLE
    int32_t startTick;
    int32_t animateIndex;
    _objectarr* points;        // counted: _intarr {x, y} per tick of its life
};

struct _RukParticleEffectPlayer {
    _animateplayer base;       // head tag TAG_RUKPARTICLEEFFECTPLAYER; uses key, tick, start stamp
    _vector* particles;        // counted: every particle, sorted by start tick
    int32_t currentEnd;        // the end tick taken at every rewind; -1 for none
    int32_t startTick;
    int32_t endTick;
    int32_t nextParticle;      // first particle not yet started
    _vector* live;             // counted: started and not finished, in start order
    int32_t totalFrame;        // largest start tick + point count
    int32_t x, y;              // where the manager's play put it
    // Counted: a player handed to a script may outlive the manager that
    // loaded its set.
    _RukParticleEffectSet* set;
};

struct _PlayerList {
    _object head;  // TAG_PLAYERLIST
    _wstring* name;            // counted
    int32_t effectIndex;
    int32_t x, y;
    int32_t key;
};

struct _RukParticleEffectManager {
    _object head;  // TAG_RUKPARTICLEEFFECTMANAGER
    _hashtable* requested;     // name -> name: asked for, not arrived
    _hashtable* loaded;        // name -> _RukParticleEffectSet
    _vector* pending;          // _PlayerList, oldest first
    _vector* players;          // live _RukParticleEffectPlayer, newest first
    _keymaker* keys;           // play keys 1, 2, 3, ...
};

// Bounds on what one file may ask for, whatever its counts say: ticks of one
// particle's life, particles one particle set may emit, and points one
// player may hold in all.
constexpr int kPecMaxPathPoints = 4096;
constexpr int kPecMaxSetParticles = 4096;
constexpr int kPecMaxPlayerPoints = 1 << 18;

// ---------------------------------------------------------------- manager
_RukParticleEffectManager* RukParticleEffectManager_create();
void ParticleEffectManager_loadParticleEffect(_RukParticleEffectManager* manager, _wstring* name);
void ParticleEffectManager_recvPecData(_RukParticleEffectManager* manager, _wstring* name, _bytearr* bytes);
// The play key; the play waits while its file has not arrived.
int ParticleEffectManager_play(_RukParticleEffectManager* manager, _wstring* name, int effectIndex, int x, int y);
// A new player for the caller, outside the live players; null when the
// file is not here or the index names no effect.
_RukParticleEffectPlayer* ParticleEffectManager_getPlayer(_RukParticleEffectManager* manager, _wstring* name,
                                                          int effectIndex);
void ParticleEffectManager_stop(_RukParticleEffectManager* manager, int key);
void ParticleEffectManager_cycle(_RukParticleEffectManager* manager);
void ParticleEffectManager_drawAll(_RukParticleEffectManager* manager, _graphic* g);
void RukParticleEffectManager_free(_RukParticleEffectManager* manager);
_PlayerList* PlayerList_create(_wstring* name, int effectIndex, int x, int y, int key);
void PlayerList_free(_PlayerList* play);

// ---------------------------------------------------------------- effect sets
// A new set read from the bytes of an effect file, which has asked the
// animation cache for its animation set; null (and a log line) when the
// file is truncated or asks for more than the bounds above, the rule that
// refused then in *why when given.
_RukParticleEffectSet* RukParticleEffectSet_create(_wstring* name, _bytearr* bytes, Refusal* why = nullptr);
// 1 when the file was read whole into the set; 0 with the rule in *why.
int RukParticleEffectSet_load(_RukParticleEffectSet* set, _InputStream* stream, Refusal* why = nullptr);
void RukParticleEffectSet_animateReady(_object* set, _wstring* name, _object* animateSet);
_RukParticleEffectPlayer* RukParticleEffectSet_getPlayer(_RukParticleEffectSet* set, int effectIndex);
_RukParticleEffect* RukParticleEffectSet_getEffect(_RukParticleEffectSet* set, int index);
int RukParticleEffectSet_getEffectIndex(_RukParticleEffectSet* set, _RukParticleEffect* effect);
void RukParticleEffectSet_free(_RukParticleEffectSet* set);

_RukParticleEffect* RukParticleEffect_create();
_vector* RukParticleEffect_generateParticles(_RukParticleEffect* effect);
void RukParticleEffect_free(_RukParticleEffect* effect);
_RukParticleSet* RukParticleSet_create();
void RukParticleSet_free(_RukParticleSet* set);
_RukParticle* RukParticle_create(int startTick, int animateIndex, _objectarr* points);
void RukParticle_free(_RukParticle* particle);

// ---------------------------------------------------------------- players
_RukParticleEffectPlayer* RukParticleEffectPlayer_create(_RukParticleEffectSet* set, _vector* particles,
                                                         int startTick, int endTick);
void RukParticleEffectPlayer_reinit(_RukParticleEffectPlayer* player);
// Starts and retires particles at the player's tick; the caller advances
// the tick first.
void RukParticleEffectPlayer_cycle(_RukParticleEffectPlayer* player);
void RukParticleEffectPlayer_draw(_RukParticleEffectPlayer* player, _graphic* g, int x, int y);
uint8_t RukParticleEffectPlayer_play_end(_RukParticleEffectPlayer* player);
int RukParticleEffectPlayer_getTotalFrame(_RukParticleEffectPlayer* player);
int RukParticleEffectPlayer_getAnimateCount(_RukParticleEffectPlayer* player);
void RukParticleEffectPlayer_free(_RukParticleEffectPlayer* player);

// Registers how TAG_RUKPARTICLEEFFECTSET/TAG_RUKPARTICLEEFFECTPLAYER/TAG_RUKPARTICLEEFFECTMANAGER/TAG_RUKPARTICLE/TAG_RUKPARTICLEEFFECT/TAG_PLAYERLIST/TAG_RUKPARTICLESET records are freed (also done on first create).
void rukparticleeffect_register_kinds();
