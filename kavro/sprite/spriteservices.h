// What the sprite layer needs from the layers above it: the game main
// object's frame counter, an owner program's VM and the game sprite's
// script callback. Filled in jni/entry/services.cpp; a null slot
// reads as frame 0, no VM, no game sprite.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _GTL;
struct _uivm;
class SpriteManager;

struct SpriteServices {
    int (*frameCounter)();
    // New reference to the program's VM, or null once it has none.
    _uivm* (*programVm)(_GTL* program);
    // Delivers an end callback to the game sprite held as callback data.
    void (*spriteCallback)(void* sprite, int callbackId, int key, _object* callbackObject);
    // The game main object's sprite registry (lent), or null.
    SpriteManager* (*spriteManager)();
};

extern SpriteServices SPRITE_SERVICES;

void sprite_services_install(const SpriteServices& services);
void sprite_services_reset();
// The frame counter, 0 without the slot.
int sprite_frame_counter();
