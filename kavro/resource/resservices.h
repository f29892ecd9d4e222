// The resource layer's view of the engine above it: the services table the
// game main object fills at start-up (and empties at shutdown) so that the
// resource manager, the background loader, the animation cache and the
// loading overlay can reach the world, the program manager, the scripts and
// the host without including them. Every entry may be null: the call is then
// skipped (or gives its null answer).
#pragma once

#include <cstdint>

struct _object;
struct _wstring;
struct _bytearr;
struct _objectarr;
struct _graphic;
struct _UASegment;

struct ResourceServices {
    // Folders: the private files path (selector 1) or the package path (0),
    // each ending in "/". Null entries fall back to the host's paths.
    _wstring* (*folderPath)(int selector);
    // 1 when the application package holds the entry.
    int (*existInPackage)(_wstring* name);
    // Sets the configuration's files-through-the-host flag; the old value.
    int (*setFilesThroughHost)(int value);

    // Client strings (new references or null).
    _wstring* (*uiModel)();
    _wstring* (*channelCode)();
    _wstring* (*clientVersion)();
    _wstring* (*model)();
    // Hands an outgoing segment to the connection (the caller keeps its
    // reference).
    void (*sendRequest)(_UASegment* segment);

    // Global variables of the process object.
    void (*setGlobalInt)(const char* name, int value);
    _wstring* (*getGlobalString)(const char* name);  // new reference or null

    // Consumers of arrived files by kind.
    void (*recvMap)(_bytearr* bytes);
    _objectarr* (*pveNpcImages)();  // new reference to names, or null
    void (*recvEtf)(_wstring* name, _bytearr* bytes);
    void (*recvPec)(_wstring* name, _bytearr* bytes);
    // The world script's "RevcFile" (name, version, 10007).
    void (*revcFile)(_wstring* name, int version);
    // VM events.
    void (*addEvent)(int type, int parameter);

    // Background loads that must run on the loop thread: a game-logic
    // program (its load and the world's "LoadEtfEnd1"), the world's map
    // load, and the world's discard-loads flag.
    void (*loadProgram)(_wstring* name);
    void (*loadMap)();
    // Makes the world's package from its package bytes and drops the bytes.
    void (*makeWorldPackage)();
    int (*discardLoads)();

    // Equipment sets belong to the avatar equipment module: decoding one
    // (new reference or null) and binding its textures.
    _object* (*loadEquipment)(_wstring* name, _bytearr* bytes);
    void (*bindEquipmentTextures)(_object* set, _wstring* name);

    // The animation cache mode (the configuration's word; 0 by default).
    int (*animateCacheMode)();

    // The loading overlay's input lock and the frame canvas.
    void (*setInputLock)(int locked);
    _graphic* (*systemGraphics)();
};

extern ResourceServices RES_SERVICES;

// Empties every entry (the owner's shutdown, and tests).
void resservices_reset();
