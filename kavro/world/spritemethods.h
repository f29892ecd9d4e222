// The row of operation slots that begins every sprite record (and every
// trail image), and the least of the record the map view needs: the view
// sorts and draws what it finds in the map's layer lists through the first
// four slots. The sprite module completes `_sprite` and fills the row.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _sprite;
struct _graphic;
struct _wstring;
struct _animateplayer;

struct _spritemethods {
    int (*getx)(_sprite* sprite);
    int (*gety)(_sprite* sprite);
    void (*draw)(_sprite* sprite, _graphic* graphic, int cameraX, int cameraY);
    int (*getLayerIndex)(_sprite* sprite);
    int (*getInstanceId)(_sprite* sprite);
    int (*getType)(_sprite* sprite);
    // Called by the animation cache with the record's runtime header, as it
    // calls every resource owner, so the slot takes the header.
    void (*resourceReady)(_object* sprite, _wstring* name, _object* resource);
    void (*cycle)(_sprite* sprite);
    int (*getQuestId)();
    void (*secondDraw)(_sprite* sprite, _graphic* graphic, int cameraX, int cameraY);
    void (*animateOk)(_sprite* sprite, _wstring* layerKey);
    void (*setAnimateDirection)(_sprite* sprite, int direction);
    _animateplayer* (*currentAnimatePlayer)(_sprite* sprite);
    void (*processAction)(_sprite* sprite, int direction, int moving, int force);
    void (*drawHeadIcon)(_sprite* sprite, _graphic* graphic, int x, int y, int mirror);
    void (*setCanAttack)(_sprite* sprite, uint8_t flag);
    void (*equip)(_sprite* sprite, _wstring* key, _wstring* resourceName);
    void (*unequip)(_sprite* sprite, _wstring* key);
};

// How every sprite record begins: the runtime header (its tag is the
// sprite kind's), then the row.
struct _spritehead {
    _object head;
    _spritemethods methods;
};

inline _spritemethods* sprite_methods(_sprite* sprite) { return &reinterpret_cast<_spritehead*>(sprite)->methods; }
