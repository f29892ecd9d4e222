// Deferred draw items: what a sprite wants above every map layer (head
// texts, flying texts, attached animations, image frames) is queued on the
// map view while the layers draw, and drawn after the last layer: the whole
// normal queue, then the whole top queue, each in the order of queuing.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _GameView;
class CGLGraphics;

enum PendingDrawKind {
    kPendingHeadString = 0,
    kPendingFlyString = 1,
    kPendingAnimate = 2,
    kPendingImage = 3,
};

struct _PendingDrawItem {
    _object head;  // tag TAG_PENDINGDRAWITEM
    int32_t kind;
    _object* object;  // counted: text, flying text, animation player or image set
    int32_t x, y;     // canvas coordinates at queuing time
    int32_t colour;   // head text colour, or the image frame
    int32_t outlineColour;
    uint8_t outlined;
    int32_t anchor;
    int32_t extra;  // kept with a head text, not drawn
};

_PendingDrawItem* PendingDrawItem_create();
void PendingDrawItem_free(_PendingDrawItem* item);

// Each add takes a reference to the object; null view or object adds nothing.
void PendingDrawItem_addPendingHeadString(_GameView* view, _wstring* text, int x, int y, int colour,
                                          int outlineColour, int anchor, uint8_t outlined, uint8_t top, int extra);
void PendingDrawItem_addPendingFlyString(_GameView* view, _object* record, int x, int y);
void PendingDrawItem_addPendingAnimate(_GameView* view, _object* player, int x, int y, uint8_t top);
void PendingDrawItem_addPendingImage(_GameView* view, _object* imageSet, int frame, int x, int y, int anchor,
                                     uint8_t top);

// Draws and empties both queues on the frame canvas (emptied without one).
void PendingDrawItem_drawPendingItems(_GameView* view);
void PendingDrawItem_draw(_PendingDrawItem* item, CGLGraphics* canvas);

// Registers how TAG_PENDINGDRAWITEM records are freed (also done on first create).
void pendingdrawitem_register_kind();
