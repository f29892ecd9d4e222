// The image library's seams: what the particle effects, the hook points of
// animation sets, the image sets and the server notification need from the
// layers above them. The entry bridge fills the table at start-up and resets
// it at shutdown (tests through its fixture).
#pragma once

#include <cstdint>

#include "lib/services_table.h"

struct _object;
struct _wstring;
struct _bytearr;
struct _graphic;
struct _intarr;

#define IMAGE_SERVICES_SLOTS(X)                                                                 \
    /* Asks the animation cache for an animation set on behalf of an owner; the cache later   \
       calls the owner's resource-ready slot. */                                              \
    X(void, requestAnimate, (_object * owner, _wstring * name))                                \
    /* Asks the resource manager for a file; an effect file arrives through                 \
       ParticleEffectManager_recvPecData. */                                                  \
    X(void, requestResource, (_wstring * name))                                                \
    /* The bytes of a named resource already here (a new reference), or null. */             \
    X(_bytearr*, findResource, (_wstring * name))                                              \
    /* What the equipment module does for hook placeholders of an animation set: draws the   \
       hook, fills box (four ints, lent for the call only), finds a particle hook point. */  \
    X(void, paintHook, (_object * painter, _graphic * g, int bodyFrame, int hook, float x, float y, uint8_t mirror)) \
    X(void, hookBox, (_object * painter, int bodyFrame, int hook, _intarr * box))              \
    X(int, findParticleHookPoint,                                                              \
      (_object * painter, int bodyFrame, int hook, _wstring * name, int* x, int* y, int* angle)) \
    /* Hands an outgoing segment to the game server's connection: the segment type and the  \
       body bytes (big-endian). */                                                            \
    X(void, sendSegment, (int type, const uint8_t* body, int length))

struct ImageServices {
    IMAGE_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(image, ImageServices);
