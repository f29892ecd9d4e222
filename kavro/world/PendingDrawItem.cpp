// Deferred draw items: see PendingDrawItem.h.
#include "kavro/world/PendingDrawItem.h"

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// Installed by pendingdrawitem_register_kind, so releasing the last reference to an item also
// gives up the object it was to draw.
void destroy_item(_object* o) { PendingDrawItem_free(reinterpret_cast<_PendingDrawItem*>(o)); }

// Returns the item so the caller can fill in the fields of its kind. The pointer is borrowed from
// the queue and goes stale when the queue is emptied. Null means nothing was queued.
_PendingDrawItem* queue_item(_GameView* view, int kind, _object* object, int x, int y, bool top) {
    if (!view || !object)
        return nullptr;
    _vector* queue = top ? view->topQueue : view->normalQueue;
    if (!queue)
        return nullptr;
    _PendingDrawItem* item = PendingDrawItem_create();
    if (!item)
        return nullptr;
    item->kind = kind;
    // The item holds its own reference, so the caller may let go of the object before the frame is
    // drawn.
    item->object = object_addref(object);
    item->x = x;
    item->y = y;
    vector_add(queue, &item->head);
    // The queue now holds the item; dropping the creation reference leaves it as the sole owner.
    object_free(&item->head);
    return item;
}

// Declared ahead because draw_queue uses it; the body is in the second unnamed namespace below.
void draw_item(_PendingDrawItem* item, CGLGraphics* canvas, _GameView* view);

// The queue is emptied even when it cannot be drawn.
void draw_queue(_GameView* view, _vector* queue, CGLGraphics* canvas) {
    if (!queue)
        return;
    if (canvas)
        for (int i = 0; i < queue->size; ++i)
            draw_item(reinterpret_cast<_PendingDrawItem*>(queue->items[i]), canvas, view);
    // Items serve for one drawing. Emptying the queue drops its references, and with them those to
    // the drawn objects.
    vector_removeall(queue);
}

void draw_flying(_PendingDrawItem* item, _graphic* g) {
    // Zeroed first, so a field the service leaves unset reads as 0.
    FlyingTextMotion f = {};
    if (!WORLD_SERVICES.flyingTextMotion || !WORLD_SERVICES.flyingTextMotion(item->object, &f) ||
        !WORLD_SERVICES.drawFlyingText)
        return;
    const int n = f.tick, e = f.phase1Ticks, v = f.risePerTick, k = f.xFactor, p = f.phase2Ticks;
    // The text climbs along a slant, holds still, then goes straight up. From (100, 200) with
    // phases of 5 and 10 ticks, rise 2, factor 1 and third-phase rise 3, tick 3 gives (106, 194),
    // tick 8 gives (110, 190) and tick 17 gives (110, 184).
    if (f.threePhase) {
        int x, y;
        if (n <= e) {
            x = item->x + k * v * n;
            y = item->y - v * n;
        } else {
            x = item->x + k * v * e;
            y = item->y - v * e;
            if (n >= e + p)
                y -= (n - e - p) * f.phase3RisePerTick;
        }
        item->x = x;
        item->y = y;
        WORLD_SERVICES.drawFlyingText(item->object, g, x, y, f.number, f.colour, 0, 0, 0);
        return;
    }
    // A flight without a duration shows no progress rather than dividing by 0.
    const int progress = f.duration > 0 ? n * 100 / f.duration : 0;
    // Here the position stays at the start and the service receives the rise and a percentage
    // instead: tick 15 of 60 is 25.
    WORLD_SERVICES.drawFlyingText(item->object, g, item->x, item->y, f.number, f.colour, f.rise, progress, n - 1);
}

}  // namespace

_PendingDrawItem* PendingDrawItem_create() {
    pendingdrawitem_register_kind();
    return reinterpret_cast<_PendingDrawItem*>(object_create(TAG_PENDINGDRAWITEM, sizeof(_PendingDrawItem)));
}

// The object is null in an item released before queue_item gave it one.
void PendingDrawItem_free(_PendingDrawItem* item) {
    if (!item)
        return;
    if (item->object)
        object_free(item->object);
    Memory_Free(item);
}

void PendingDrawItem_addPendingHeadString(_GameView* view, _wstring* text, int x, int y, int colour,
                                          int outlineColour, int anchor, uint8_t outlined, uint8_t top, int extra) {
    _PendingDrawItem* item = queue_item(view, kPendingHeadString, reinterpret_cast<_object*>(text), x, y, top != 0);
    if (!item)
        return;
    // Filling the fields after queueing is fine, as nothing is drawn until
    // PendingDrawItem_drawPendingItems runs.
    item->colour = colour;
    item->outlineColour = outlineColour;
    item->anchor = anchor;
    item->outlined = outlined;
    item->extra = extra;
}

// Flying text goes to the normal queue only, so items of the top queue cover it.
void PendingDrawItem_addPendingFlyString(_GameView* view, _object* record, int x, int y) {
    queue_item(view, kPendingFlyString, record, x, y, false);
}

void PendingDrawItem_addPendingAnimate(_GameView* view, _object* player, int x, int y, uint8_t top) {
    queue_item(view, kPendingAnimate, player, x, y, top != 0);
}

void PendingDrawItem_addPendingImage(_GameView* view, _object* imageSet, int frame, int x, int y, int anchor,
                                     uint8_t top) {
    _PendingDrawItem* item = queue_item(view, kPendingImage, imageSet, x, y, top != 0);
    if (!item)
        return;
    // An image has no colour, so the field carries the frame number, and draw_item reads it back
    // as such.
    item->colour = frame;
    item->anchor = anchor;
}

void PendingDrawItem_drawPendingItems(_GameView* view) {
    if (!view)
        return;
    CGLGraphics* canvas = WORLD_SERVICES.frameCanvas ? WORLD_SERVICES.frameCanvas() : nullptr;
    // The order sets the layering: the top queue is drawn second and lands over the normal one.
    draw_queue(view, view->normalQueue, canvas);
    draw_queue(view, view->topQueue, canvas);
}

// Draws a single item outside any queue, using the current world's view for the offsets. The item
// is neither released nor removed.
void PendingDrawItem_draw(_PendingDrawItem* item, CGLGraphics* canvas) {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    draw_item(item, canvas, GameWorld_getView(world));
}

namespace {

// Each kind draws only an object of its own type. Animations are placed by
// the offset words of the view whose queue held them.
void draw_item(_PendingDrawItem* item, CGLGraphics* canvas, _GameView* view) {
    if (!item || !item->object || !canvas)
        return;
    _graphic* g = canvas->asGraphic();
    switch (item->kind) {
    case kPendingHeadString: {
        if (item->object->tag != TAG_WSTRING)
            return;
        auto* text = reinterpret_cast<_wstring*>(item->object);
        if (item->outlined) {
            GraphicUtils::Draw3DString(g, text, item->x, item->y, item->colour, item->outlineColour, item->anchor, 0);
        } else {
            // DrawString takes no colour argument, so the colour is set on the graphic first; the
            // outlined form above passes both colours itself.
            graphic_set_color(g, item->colour);
            GraphicUtils::DrawString(g, text, item->x, item->y, item->anchor);
        }
        break;
    }
    case kPendingFlyString:
        draw_flying(item, g);
        break;
    case kPendingAnimate: {
        // The position is shifted by the view's offset, and the opposite offset is passed along:
        // an item at x 100 with offset -30 is drawn at 70 with 30. Without a view both offsets are
        // 0.
        const int ox = view ? view->offsetX : 0, oy = view ? view->offsetY : 0;
        if (WORLD_SERVICES.drawAnimatePlayer)
            WORLD_SERVICES.drawAnimatePlayer(item->object, g, item->x + ox, item->y + oy, -ox, -oy);
        break;
    }
    case kPendingImage:
        if (item->object->tag == TAG_IMAGESET)
            imageset_draw_frame3(reinterpret_cast<_imageset*>(item->object), g, item->colour,
                                 static_cast<float>(item->x), static_cast<float>(item->y), 0, item->anchor, -1.0f,
                                 -1.0f);
        break;
    default:
        break;
    }
}

}  // namespace

void pendingdrawitem_register_kind() {
    // Runs once however many items are created, and before the first one exists, because
    // PendingDrawItem_create calls this ahead of object_create.
    static const bool done = [] {
        object_set_destructor(TAG_PENDINGDRAWITEM, destroy_item);
        return true;
    }();
    (void)done;
}
