// Avatar equipment: equipment sets read from ".ep" resources, the per-entry
// animation maps they hang on a body's hooks, and the equipment record an
// avatar layer installs as its set's hook painter. The animation cache and
// the loader make sets; animation players and sprites wear them.
//
// Sections: equipment sets and their reader; animation maps; equipment
// records; the hook painter.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _graphic;
struct _hashtable;
struct _RukAnimateSet;
struct _InputStream;

struct _equipmentset {
    _object head;              // TAG_EQUIPMENTSET
    _wstring* name;            // counted
    _objectarr* bodyNames;     // _wstring per entry
    _intarr* hookIds;          // per entry
    _objectarr* animateMaps;   // _equipmentanimatemap per entry
};

struct _equipmentanimatemap {
    _object head;              // TAG_EQUIPMENTANIMATEMAP
    _RukAnimateSet* animateSet;  // counted, or null (an entry block before any set)
    _bytearr* frameTable;      // body frame -> animate, 255 = nothing
};

struct _equipments {
    _object head;              // TAG_EQUIPMENTS
    _RukAnimateSet* bodySet;   // not counted: the set holds this record as its painter
    _objectarr* hookMaps;      // _equipmentanimatemap per hook index, or null
    _objectarr* hookSprites;   // sprite per hook index (counted), or null
    _hashtable* keys;          // key -> _equipmentset or sprite
    uint32_t changes;          // bumped by every change of what the hooks hold
};

// Entry arrays hold at most this many entries per item of the file.
constexpr int kEquipmentEntriesPerItem = 10;

// ---------------------------------------------------------------- equipment sets
_equipmentset* equipmentset_create();
void equipmentset_free(_equipmentset* set);
// Reads an ".ep" file into the set: 1, or 0 (set unchanged, a log line)
// for a file that is truncated, has more entries than the arrays hold, or
// an item that does not decode. The name is taken by reference.
int equipmentset_load(_equipmentset* set, _wstring* name, _bytearr* bytes);
// A new loaded set, or null (the resource layer's maker).
_object* equipmentset_load_new(_wstring* name, _bytearr* bytes);
// Binds image slot j of entry i's animation set into the "role" pool as
// name + "_" + i + "_" + j + ".ruk" (the animation cache calls it).
void equipmentset_bind_textures(_object* set, _wstring* name);

// ---------------------------------------------------------------- animation maps
_equipmentanimatemap* equipmentanimatemap_create();
void equipmentanimatemap_free(_equipmentanimatemap* map);
void equipmentanimatemap_paint_hook(_equipmentanimatemap* map, _graphic* g, int bodyFrame, float x, float y,
                                    uint8_t mirror);
void equipmentanimatemap_get_box(_equipmentanimatemap* map, int bodyFrame, _intarr* box);
int equipmentanimatemap_findParticleHookPoint(_equipmentanimatemap* map, int bodyFrame, _wstring* name, int* x,
                                              int* y, int* angle);

// ---------------------------------------------------------------- equipment records
_equipments* equipments_create(_RukAnimateSet* bodySet);
void equipments_free(_equipments* record);
// Each returns what the key held before when that was a set (new
// reference), else null.
_equipmentset* equipments_equip(_equipments* record, _wstring* key, _equipmentset* set);
_equipmentset* equipments_equip_sprite(_equipments* record, _wstring* key, int hookId, _object* sprite);
_equipmentset* equipments_unequip(_equipments* record, _wstring* key);
uint8_t equipments_is_equiped(_equipments* record, _wstring* key);
void equipments_release(_equipments* record, _object* owner);
_wstring* equipments_getKeyName(_equipments* record, _wstring* setName);

// ---------------------------------------------------------------- the hook painter
// The image library's hook slots (image/services.h); the sprite draw of a hung
// sprite goes through equipments_set_sprite_drawer (the sprite model fills it).
void equipments_paint_hook(_object* record, _graphic* g, int bodyFrame, int hook, float x, float y, uint8_t mirror);
void equipments_get_box(_object* record, int bodyFrame, int hook, _intarr* box);
int equipments_findParticleHookPoint(_object* record, int bodyFrame, int hook, _wstring* name, int* x, int* y,
                                     int* angle);
struct EquipmentSpriteOps {
    void (*draw)(_object* sprite, _graphic* g, int x, int y);  // the sprite's layers at the hook point
    void (*getBox)(_object* sprite, _intarr* box);            // its world box
};
extern EquipmentSpriteOps EQUIPMENT_SPRITE_OPS;

// Registers how TAG_EQUIPMENTSET/TAG_EQUIPMENTANIMATEMAP/TAG_EQUIPMENTS records are freed (also done on first create).
void equipments_register_kinds();
