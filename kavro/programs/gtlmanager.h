// _GTLManager: loads script programs by name (from kept images, local
// resources or the server), keeps them in one stacking order (insertion
// order, newest on top), and drives them every tick: cycles from the top
// down, the top UI program's input, segments offered from the top down,
// drawing from the topmost opaque UI program upward. The game main object
// owns the one manager; the resource manager and the background loader hand
// it images; scripts reach it through the program system calls.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _keymaker;
struct _vector;
struct _GTL;
struct _UASegment;
struct tag_sorthashtable;
class CGLGraphics;

enum GtlmState : int8_t {
    kGtlmIdle = -1,
    kGtlmLoading = 1,
};

// A request older than this many milliseconds on the engine clock is
// dropped (59,999 still counts).
constexpr int64_t kGtlmRequestLifetimeMs = 60000;

struct _GTLManager {
    int8_t state;
    tag_sorthashtable* programs;  // _integer key -> _GTL, bottom first
    // Resource name -> _objectarr {_longger request time (ms), _integer kind,
    // program name}.
    _hashtable* loading;
    _hashtable* parameters;       // program name -> parameter of GTLM_openUI
    _hashtable* keptImages;       // program name -> inflated image
    _keymaker* keyMaker;
    int32_t opaqueCount;          // shown opaque UI programs
    // Programs destroyed while their VM ran, finished at the next safe point.
    _vector* pendingDestroy;
    // Names being added right now (so link cycles are added once).
    _vector* adding;
    // Program names whose damaged stored image was dropped and asked for
    // again: a second damaged copy is refused without another request.
    _hashtable* refetched;
};

// The manager GTLM_create made last (programs take their keys from it), or
// null.
_GTLManager* gtlm_current();

// Creation and teardown. GTLM_create also creates the script heap and
// installs the manager's module lookup for linking.
_GTLManager* GTLM_create();
void GTLM_free(_GTLManager* manager);
void GTLM_closeAllGTL(_GTLManager* manager);
void GTLM_clear(_GTLManager* manager);
void GTLM_clearExclude(_GTLManager* manager, _wstring* name);

// Loading (loop thread).
int GTLM_loadVMGame(_GTLManager* manager, _wstring* name, int kind);
// The start-up's first program, loaded as a UI program.
constexpr const char* kGtlFirstProgram = "zelbar_connection";
int GTLM_loadFirstProgram(_GTLManager* manager);
int GTLM_openUI(_GTLManager* manager, _wstring* name, _object* parameter);
_object* GTLM_getVMParam(_GTLManager* manager, _wstring* name);
// Adds a program from an inflated image; its key, or 0 when the image does
// not load (nothing is stacked then).
int GTLM_addUI(_GTLManager* manager, _wstring* name, _bytearr* image, int kind);
// A downloaded (gzip) image arrived under its resource name.
void GTLM_recvEtfData(_GTLManager* manager, _wstring* resourceName, _bytearr* image);
int GTLM_checkLoading(_GTLManager* manager);
void GTLM_addVMGame(_GTLManager* manager, _GTL* program);
int GTLM_makeKey(_GTLManager* manager);

// From any thread: an image that arrived (bytes copied), or a background
// load of a program by name and kind. The next tick carries them out; a
// background load then calls the world program's "LoadEtfEnd1" with the
// name and the load's result.
void GTLM_postEtfData(const char16_t* resourceName, int nameLength, const uint8_t* bytes, int size);
void GTLM_postLoad(const char16_t* name, int nameLength, int kind);
// Loop thread: a background load, carried out: GTLM_loadVMGame, then the
// world program's "LoadEtfEnd1" with {name, result}; the result.
int GTLM_loadAndNotify(_GTLManager* manager, _wstring* name, int kind);
// Carries out what was posted (the tick does this first).
void GTLM_drainPosted(_GTLManager* manager);

// Per tick.
void GTLM_cycle(_GTLManager* manager);
void GTLM_handleSegment(_GTLManager* manager, _UASegment* segment);
void GTLM_drawAll(_GTLManager* manager, CGLGraphics* graphic);
int GTLM_isAllTransparent(_GTLManager* manager, int useCount);
// Finishes the destruction of pending programs whose VM no longer runs.
void GTLM_safePoint(_GTLManager* manager);
// GTL_destroy's deferral: takes the program out of the table and keeps it
// for the next safe point.
void gtlm_deferDestroy(_GTLManager* manager, _GTL* program);

// Queries and changes. Lookups return new references unless noted.
_GTL* GTLM_getVMGame(_GTLManager* manager, _wstring* name);
_GTL* GTLM_getLastVMGame(_GTLManager* manager, _wstring* name);
_GTL* GTLM_getVMGameByVMKey(_GTLManager* manager, int key);
// Lent.
_GTL* GTLM_getTopUIVM(_GTLManager* manager);
int GTLM_isTopUI(_GTLManager* manager, _wstring* name);
int GTLM_isUIVmExisted(_GTLManager* manager);
int GTLM_hasUI(_GTLManager* manager, _wstring* name);
void GTLM_setToTop(_GTLManager* manager, _wstring* name);
void GTLM_closeVM(_GTLManager* manager, int key);
void GTLM_closeVM2(_GTLManager* manager, _wstring* name);
void GTLM_closeAllUI(_GTLManager* manager, _GTL* program, int mode);
void GTLM_removeVMGame(_GTLManager* manager, _wstring* name);
void GTLM_deleteVMGame(_GTLManager* manager, int key);
// Number of stacked programs.
int GTLM_count(_GTLManager* manager);
