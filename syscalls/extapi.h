// The native service layer under the script system calls: one-step bridges
// to the game main object (keys, ticks, sending and queueing segments, exit),
// the resource manager (resources, sync, bundles, the private data files),
// the host (web pages, sound) and the comparator sort of vectors. It keeps no
// state. Used by the system-call libraries and the game layer.
#pragma once

#include <cstdint>

struct _uivm;
struct _wstring;
struct _bytearr;
struct _intarr;
struct _objectarr;
struct _vector;
struct _UASegment;
struct _RukAnimateSet;
struct _soundengine;
struct _gamesprite;

// Keys, time, random and exit. Without a game main object they answer 0.
void extapi_SendKeyUp(int key);
void extapi_SendKeyDown(int key);
void extapi_SendKeyPressed(int key);
void extapi_ForceKeyPressed(int key);
void extapi_ClearKeys();
int extapi_NoKeyPressed();
int extapi_KeyPressed(int key, int consume);
int extapi_multiKeyCheck();
int extapi_get_GameMain_tick();
int extapi_GetTime();
int extapi_GetSystemTick();
int extapi_IsIapConnected();
int extapi_DoIapConnect();
void extapi_DoIapTerminate();
// low + |next lrand48| mod (high - low), the span taken in 64 bits; low
// when high equals low.
int extapi_getNextRnd(int low, int high);
void extapi_ExitGame();
void extapi_OpenWapPage(_wstring* url);

// Sprites: entered into the registry under their instance id, or queued
// for removal at the registry's next cycle. Nothing without a registry.
void extapi_sprite_add_to_world(_gamesprite* sprite);
void extapi_sprite_request_destroy(_gamesprite* sprite);

// Resources and segments. New references where an object comes back.
_bytearr* extapi_find_resource(_wstring* name);
_bytearr* extapi_load_file(_wstring* name);
_RukAnimateSet* extapi_animateset_create(_objectarr* imageSets, _wstring* name);
int extapi_request_resource(_wstring* name);
int extapi_request_resource_seg(_wstring* name, int argument);
int extapi_sync_resource(int compress);
_intarr* extapi_recv_sync_resource(_UASegment* segment);
int extapi_recv_download_package(_bytearr* bytes);
int extapi_clear_whole_data();
// The request id, or -1 when nothing was sent.
int extapi_SendRequest(_UASegment* segment);
void extapi_AddSegment(_UASegment* segment);
_UASegment* extapi_GetNextSegment();

// Sound.
_soundengine* extapi_Sound_Init(_wstring* file);
int extapi_Sound_Play(_soundengine* sound, _wstring* file, int first, int x, int y, int loop);

// The private data files: name + ".dat" in the resource manager's writable
// folder, read back from there or else from the shipped folder (and the
// package). A name must be one plain component (lib/safename); any other
// name is refused: save answers 0, load null, delete does nothing.
_wstring* extapi_GetAbsolutePathToRead(_wstring* name);
_wstring* extapi_GetAbsolutePathToWrite(_wstring* name);
// 1 only once every byte is in place (written beside the file and renamed
// over it); 0 when the name is refused or the write failed.
int extapi_SaveFile(_wstring* name, _bytearr* data);
_bytearr* extapi_LoadFile(_wstring* name);
void extapi_DeleteFile(_wstring* name);

// The stable insertion sort of vector elements [start, start + count) by a
// script comparator (function id; called with an int[2] of temporaries of
// the two elements, negative when the first belongs before the second).
// Returns how many comparisons ran.
int extapi_Vector_Sort(_uivm* vm, _vector* vector, int start, int count, int functionId);
