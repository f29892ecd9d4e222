// The managers the game main object creates, ticks and frees, seen through
// one table of function slots. framework/gameservices.cpp binds each
// slot to the manager's real function; a slot left null means "that manager
// does not exist", which the start-up, the tick and the shutdown treat as
// the manager's absence. Tests put recording fakes in the slots.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _intarr;
struct _uivm;
struct _UASegment;
struct _GTLManager;
struct _GTL;
struct _GameWorld;
struct _RukParticleEffectManager;
struct _RukAnimateSet;
struct _animateplayer;
class CUAStack;
class ResourceManager;
class ResourceAsyncLoader;
class SpriteManager;
class GLoading;
class CGLGraphics;

struct GameServices {
    // Connection stack and segments.
    struct Net {
        CUAStack* (*create)();
        void (*destroy)(CUAStack* stack);
        bool (*isConnected)(CUAStack* stack);
        void (*sendNextSegment)(CUAStack* stack);
        // The segment's request id (-1 for one made without).
        int (*writeSegment)(CUAStack* stack, _UASegment* segment);
        void (*connect)(CUAStack* stack, _uivm* waiting, _wstring* address);
        void (*disconnect)(CUAStack* stack);
        // A new outgoing segment of the type, without a request id.
        _UASegment* (*segmentCreate)(int type);
        void (*segmentWriteInt)(_UASegment* segment, int value);
        int (*segmentReadInt)(_UASegment* segment);
        int (*segmentType)(_UASegment* segment);
        bool (*segmentHandled)(_UASegment* segment);
        // Read position back to just after the type.
        void (*segmentReset)(_UASegment* segment);
        // At shutdown, before disconnecting: the exit segment goes out
        // (a bounded wait).
        void (*sendExit)(CUAStack* stack);
        // Resumes the scripts whose downloads ended (once per tick).
        void (*cycleDownloads)();
    } net;

    // Resource manager, background loader, loading overlay, animation cache.
    struct Resources {
        ResourceManager* (*create)();
        void (*destroy)(ResourceManager* manager);
        void (*clear)(ResourceManager* manager);  // saves the resource information
        void (*reset)(ResourceManager* manager);
        void (*saveAllFile)(ResourceManager* manager);
        // A new path of the name in a folder (1: the writable private one).
        _wstring* (*getAbsoluteName)(_wstring* name, int directory);
        // Drops the "BaseWhite.png" name the resource lookup keeps.
        void (*releaseBaseWhite)();
        // The stored bytes of a resource at hand locally (new reference) or
        // null; asking the server for one.
        _bytearr* (*findResource)(_wstring* name);
        void (*requestResource)(_wstring* name);
        // Forgets the local copy of a damaged resource (the next request
        // asks the server).
        void (*dropStoredCopy)(_wstring* name);
        ResourceAsyncLoader* (*loaderCreate)();  // starts its thread
        void (*loaderDestroy)(ResourceAsyncLoader* loader);  // joins it
        void (*loaderClear)(ResourceAsyncLoader* loader);
        GLoading* (*loadingCreate)(int width, int height);
        void (*loadingDestroy)(GLoading* overlay);
        void (*loadingCheckCycle)(GLoading* overlay);
        void (*loadingPaint)(GLoading* overlay);
        // A new reference to the set loaded into the texture pool, or null.
        _RukAnimateSet* (*animateLoadWithGroup)(const char* name, const char* pool);
        void (*animateReadyQueue)();
        void (*animateCacheClear)();
    } res;

    // Script programs, VM events, quests.
    struct Programs {
        _GTLManager* (*create)();
        void (*free)(_GTLManager* manager);
        // Loads a program by name (kind 0 game logic, 1 UI): its key, or 0
        // when its image must be downloaded first.
        int (*loadVMGame)(_GTLManager* manager, _wstring* name, int kind);
        void (*cycle)(_GTLManager* manager);
        void (*handleSegment)(_GTLManager* manager, _UASegment* segment);
        void (*drawAll)(_GTLManager* manager, CGLGraphics* canvas);
        bool (*isAllTransparent)(_GTLManager* manager);
        bool (*isUIVmExisted)(_GTLManager* manager);
        // The loaded program of that name as a new reference, or null.
        _GTL* (*getVMGame)(_GTLManager* manager, _wstring* name);
        // The program's VM as a new reference.
        _uivm* (*getVM)(_GTL* program);
        void (*closeAll)(_GTLManager* manager);
        void (*clear)(_GTLManager* manager);
        // Calls the script function of that name; its int result.
        int (*callback)(_uivm* vm, _wstring* name, _intarr* arguments);
        void (*eventCycle)();
        void (*eventClear)();
        void (*questClear)();
        void (*freeRuntime)();
    } progs;

    // The world (its own slots serve cycle, draw and packets).
    struct World {
        void (*cycle)(_GameWorld* world);
        void (*moveMap)(_GameWorld* world);
        void (*draw)(_GameWorld* world, int width, int height);
        void (*processPacket)(_GameWorld* world, _UASegment* segment);
        void (*destroy)(_GameWorld* world);  // empties it for a reset
        bool (*hasCurrentMap)(_GameWorld* world);
        // The engine's own world, when the game layer makes none.
        _GameWorld* (*create)();
    } world;

    // Sprites and 2D effects.
    struct Sprites {
        SpriteManager* (*create)();
        void (*destroy)(SpriteManager* manager);
        void (*clear)(SpriteManager* manager);
        // The 2D effect manager is a runtime object released with object_free.
        _RukParticleEffectManager* (*effectsCreate)();
        void (*effectsCycle)(_RukParticleEffectManager* manager);
        void (*effectsDrawAll)(_RukParticleEffectManager* manager, CGLGraphics* canvas);
    } sprites;

    // The tap feedback's animation player.
    struct Animation {
        _animateplayer* (*playerCreate)(_wstring* name, _RukAnimateSet* set);
        void (*cycle)(_animateplayer* player);
        bool (*playEnd)(_animateplayer* player);
        void (*setShown)(_animateplayer* player, bool shown);
        void (*draw)(_animateplayer* player, CGLGraphics* canvas, int x, int y);
        // Every non-null tick player of the configuration goes through this.
        void (*cycleObject)(_object* player);
    } anim;

    // The GUI singleton.
    struct Gui {
        void (*setGraphicContext)(CGLGraphics* canvas);
        void (*setScreenDimension)(int width, int height);
        void (*gatherInput)(int type, int a, int b);
        void (*clearInputQueue)();
        void (*free)();
    } gui;

    // Steps whose modules exist; bound to them, replaceable by tests.
    struct Engine {
        void (*soundCycle)();
        void (*soundStopAll)();
        void (*particlesUpdate)(float seconds);
        void (*particlesFree)();
        void (*cleanCacheFolder)();
    } engine;
};

extern GameServices g_gameServices;

// The table starts bound to what the engine has (the rest null); this puts
// those bindings back, as tests do after installing fakes.
void gameservices_reset();
