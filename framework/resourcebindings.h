// The resource layer bound to the engine: the game main object's resource
// slots (filled in gameservices.cpp's defaults), and, when the resource
// manager is made, the resource layer's own services table (client
// strings, requests, the overlay's input lock, the frame canvas, VM events)
// and the lookups the image sets and the particle effects use.
#pragma once

#include "framework/gameservices.h"

struct _wstring;
struct _bytearr;

// Slot functions.
_bytearr* resbind_find_resource(_wstring* name);
void resbind_request_resource(_wstring* name);
void resbind_drop_stored_copy(_wstring* name);
ResourceManager* resbind_create();  // installs the services, then makes it
void resbind_destroy(ResourceManager* manager);  // and empties them
void resbind_clear(ResourceManager* manager);
void resbind_reset(ResourceManager* manager);
void resbind_save_all(ResourceManager* manager);
_wstring* resbind_own_file_path(_wstring* name, int directory);
ResourceAsyncLoader* resbind_loader_create();
void resbind_loader_destroy(ResourceAsyncLoader* loader);
void resbind_loader_clear(ResourceAsyncLoader* loader);
GLoading* resbind_loading_create(int width, int height);
void resbind_loading_destroy(GLoading* overlay);
void resbind_loading_check(GLoading* overlay);
void resbind_loading_paint(GLoading* overlay);
_RukAnimateSet* resbind_load_with_group(const char* name, const char* pool);
void resbind_ready_queue();
void resbind_cache_clear();

constexpr void resourcebindings_slots(GameServices::Resources& r) {
    r.create = resbind_create;
    r.destroy = resbind_destroy;
    r.clear = resbind_clear;
    r.reset = resbind_reset;
    r.saveAllFile = resbind_save_all;
    r.getAbsoluteName = resbind_own_file_path;
    r.loaderCreate = resbind_loader_create;
    r.loaderDestroy = resbind_loader_destroy;
    r.loaderClear = resbind_loader_clear;
    r.loadingCreate = resbind_loading_create;
    r.loadingDestroy = resbind_loading_destroy;
    r.loadingCheckCycle = resbind_loading_check;
    r.loadingPaint = resbind_loading_paint;
    r.animateLoadWithGroup = resbind_load_with_group;
    r.animateReadyQueue = resbind_ready_queue;
    r.animateCacheClear = resbind_cache_clear;
}
