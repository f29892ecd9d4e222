// The HUD panel: the game world's layer of on-screen items (slots, counters,
// portraits, bars, markers) that the game scripts build from small drawing
// records, each item with an optional cooldown sweep. The world draws it
// after the map every frame; the game's system calls build and change it.
//
// Sections: drawing records, items, the panel, the cooldown sweep.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _graphic;
struct _uivm;
struct _vector;

// ---------------------------------------------------------------- drawing records
// Record types: 0 text, 1 picture, 2 image-set frame, 3 animation player,
// 4 line, 5 rectangle outline, 6 filled rectangle, 7 translucent rectangle,
// 8 sprite head icon, 9 image number.
struct _GamePanelItemData {
    _object head;  // tag TAG_GAMEPANELITEMDATA
    int16_t type;
    int32_t x, y;  // offsets from the item's corner
    int32_t parameter;
    _object* object;  // counted, any runtime value
};

// A new record (the object is referenced); null when out of memory.
_GamePanelItemData* createPanelItemData(_object* object, int x, int y, int type, int parameter);
// The destructor the game's object hook runs: releases the object, frees the record.
void panelItemData_free(_GamePanelItemData* data);

// ---------------------------------------------------------------- items
// Property array elements (the script's int array, read live).
constexpr int kPanelPropLayer = 0;
constexpr int kPanelPropTouch = 1;
constexpr int kPanelPropTextColour = 2;
constexpr int kPanelPropOutlineColour = 3;
constexpr int kPanelPropOutlined = 4;

// The overlay of a cooldown is drawn over at most this many pixels on either
// side of the box: a script's box size must not drive the work of a frame.
constexpr int kCooldownMaxSide = 2048;

class GamePanelItem : public BaseObject {
public:
    // properties may be null (every property then reads 0); it is referenced.
    // The item notes the world script's VM of this moment (counted).
    GamePanelItem(int id, _intarr* properties);
    ~GamePanelItem() override;

    // The runtime header of the item: containers and script handles hold
    // the item through it, and object_free ends it through the game's hook.
    _object* asObject() { return reinterpret_cast<_object*>(&count); }
    // The item behind a runtime header; null for anything else.
    static GamePanelItem* fromObject(_object* object);

    void setPanelItem(int x, int y, int width, int height, int key, int period);
    void addItemData(_object* object, int x, int y, int type, int parameter);
    // Record operations with an index outside the records change nothing.
    void setData(int index, _object* object);
    void setSubData(int index, int parameter);
    void setDataPosition(int index, int x, int y);
    void removeItemData(int index);
    int getItemDataCount() const;
    // The record at index (borrowed), or null.
    _GamePanelItemData* dataAt(int index) const;
    // A cooldown of that many milliseconds from now; 0 or less is none.
    void setCd(int milliseconds);
    // A path (pairs of signed bytes dx, dy; referenced) takes precedence.
    void setMove(int direction, int step, _bytearr* path);

    // Property i of the script's array now; 0 when it has no such element.
    int property(int index) const;
    int layer() const { return property(kPanelPropLayer); }

    // On the frame canvas.
    void draw();
    void cycle();

    int32_t id;
    int32_t sortKey;
    uint8_t shown = 0;
    int32_t key = -1;
    int32_t x = 0, y = 0, width = 0, height = 0;
    _vector* records;
    int32_t moveDirection = -1;
    int32_t moveStep = 0;
    _bytearr* movePath = nullptr;  // counted
    _intarr* properties;           // counted
    int32_t period = -1;
    _uivm* vm;  // counted: a callback never reaches a freed VM
    uint8_t consumeKey = 1;
    int32_t cooldownDuration = 0;
    int32_t cooldownStart = 0;
    int32_t pathIndex = 0;
    int32_t tickCounter = 0;

private:
    void drawRecord(_graphic* g, const _GamePanelItemData* data);
    void drawCooldown(_graphic* g);
    void callback(int functionId, int second, bool withSecond);
};

// ---------------------------------------------------------------- the panel
class GamePanel : public BaseObject {
public:
    GamePanel();
    ~GamePanel() override;

    // Shows the item and puts it after the items of its sort key.
    void addItem(GamePanelItem* item);
    void removeItem(GamePanelItem* item);
    // From the front; after a removal the walk goes on at the next position.
    void removeItem(int id);
    // The first item with that id as a new reference, or null.
    GamePanelItem* getItem(int id);
    void clear();
    int itemCount() const;
    // The item at index (borrowed), or null.
    GamePanelItem* itemAt(int index) const;
    // The items whose layer lies in from <= layer < to, in list order, on the
    // frame canvas (the graphic argument is not used).
    void draw(_graphic* g, int from, int to);
    void cycle(int from, int to);

    static uint8_t show;
    static int32_t keyFunctionId;
    static int32_t touchFunctionId;
    static int32_t callFunctionId;

    _vector* items;
};

// Registers the destructors of items and records with the game's object hook.
void gamepanel_install();

// ---------------------------------------------------------------- the cooldown sweep
// The sweep angle of a cooldown e milliseconds into d (0 to 359); -1 once it
// has run out (e >= d) or when there is none (d <= 0).
int gamepanel_cooldown_angle(int64_t elapsed, int duration);
// The part of row r (0 at the top) of the quarter being swept at angle a that
// the hand has passed, as pixels [*from, *to) of a quarter hw wide and hh
// high; an empty span when nothing of the row is passed.
void gamepanel_cooldown_cleared(int angle, int hw, int hh, int row, int* from, int* to);
