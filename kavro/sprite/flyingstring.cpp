// Flying strings: the per-sprite queue, the flight and the drawing.
#include "kavro/sprite/flyingstring.h"

#include <cstring>

#include "image/GraphicUtils.h"
#include "config/gameconfig.h"
#include "kavro/sprite/sprite.h"
#include "vm/uivm.h"
#include "kavro/world/GameView.h"
#include "kavro/world/PendingDrawItem.h"
#include "kavro/world/worldservices.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Makes texts and numbers fly from a sprite, from the request to the drawing. New records wait in
// a queue on the sprite; each cycle call ages the flying ones, runs the callback of those that
// finished, then lets at most the first waiting one take off. Drawing reads the tick that cycling
// advanced and either paints at once or hands the record to the view's queues. The sprite's two
// lists hold the records by reference, so creators drop theirs after adding.
_object* obj(void* p) { return static_cast<_object*>(p); }

void release(void* p) {
    if (p)
        object_free(static_cast<_object*>(p));
}

void destroy_record(_object* o) { flyingstringinfo_free(reinterpret_cast<_flyingstringinfo*>(o)); }

_flyingstringinfo* record_at(_vector* v, int i) {
    return reinterpret_cast<_flyingstringinfo*>(vector_get_noref(v, i));
}

// Two bytes make one step of the path; an odd last byte is ignored, so 7 bytes give 3 steps.
int pair_count(_flyingstringinfo* r) { return r->path ? r->path->length / 2 : 0; }

bool flight_over(_flyingstringinfo* r) {
    // A path flight is over one tick after its last step: 3 steps end at tick 4. A plain flight of
    // duration 10 ends at tick 10.
    return r->path ? r->tick > pair_count(r) : r->tick >= r->duration;
}

// The callback VM and object are held so that neither can go before the
// record: a record outliving its VM's program only calls a VM with no owner,
// which is skipped.
void call_back(_flyingstringinfo* r) {
    if (r->callbackId <= 0 || !r->callbackVm)
        return;
    if (!r->callbackVm->owner)
        return;
    _intarr* args = intarr_create(2);
    if (!args)
        return;
    args->data[0] = -1;
    args->data[1] = uivm_makeTempObject(r->callbackVm, static_cast<_object*>(r->callbackObject));
    uivm_callback_by_id(r->callbackVm, r->callbackId, args);
    release(args);
}

// The view queues flying texts on its normal queue; a top one moves over.
void queue(_GameView* view, _flyingstringinfo* r, int x, int y, bool top) {
    if (!view)
        return;
    PendingDrawItem_addPendingFlyString(view, obj(r), x, y);
    const int n = vector_size(view->normalQueue);
    if (!top || n == 0 || !view->topQueue)
        return;
    // Takes a reference, so the item survives leaving the first queue before the second holds it.
    _object* item = vector_get(view->normalQueue, n - 1);
    vector_remove(view->normalQueue, n - 1);
    vector_add(view->topQueue, item);
    release(item);
}

}  // namespace

_flyingstringinfo* flyingstringinfo_create() {
    flyingstring_register_kind();
    return reinterpret_cast<_flyingstringinfo*>(object_create(TAG_FLYINGSTRINGINFO, sizeof(_flyingstringinfo)));
}

_flyingstringinfo* flyingstringinfo_create2(_sprite* owner, void* callbackObject, int numberBaseFrame) {
    _flyingstringinfo* r = flyingstringinfo_create();
    if (!r)
        return nullptr;
    // owner is stored without a reference: the sprite's lists hold the record, and counting back
    // would keep both alive. callbackObject is counted and released with the record.
    r->owner = owner;
    r->callbackObject = object_addref(static_cast<_object*>(callbackObject));
    r->numberBaseFrame = numberBaseFrame;
    return r;
}

void flyingstringinfo_init(_flyingstringinfo* r) {
    if (!r)
        return;
    release(r->text);
    release(r->path);
    release(r->callbackObject);
    release(r->callbackVm);
    // Clears everything after the head, so the kind and reference count stay intact. The releases
    // come first because this wipes the pointers.
    std::memset(reinterpret_cast<char*>(r) + sizeof(_object), 0, sizeof(_flyingstringinfo) - sizeof(_object));
}

void flyingstringinfo_free(_flyingstringinfo* r) {
    if (!r)
        return;
    release(r->text);
    release(r->path);
    release(r->callbackObject);
    release(r->callbackVm);
    Memory_Free(r);
}

uint8_t flyingstringinfo_equals(_flyingstringinfo* a, _flyingstringinfo* b) {
    // Numbers, kind 0, are never equal here, so two records of 50 both fly. Texts are equal when
    // wording, kind and colour match.
    if (!a || !b || b->kind == 0 || a->kind != b->kind || !a->text)
        return 0;
    return object_equals(obj(a->text), obj(b->text)) && a->colour == b->colour ? 1 : 0;
}

void sprite_add_flying_data(_sprite* s, _flyingstringinfo* r) {
    if (!s || !r || !s->flyingTexts || !s->queuedFlyingTexts)
        return;
    for (int i = 0; i < vector_size(s->flyingTexts); ++i)
        if (flyingstringinfo_equals(record_at(s->flyingTexts, i), r))
            return;
    for (int i = 0; i < vector_size(s->queuedFlyingTexts); ++i) {
        auto* pair = reinterpret_cast<_objectarr*>(vector_get_noref(s->queuedFlyingTexts, i));
        if (pair && flyingstringinfo_equals(reinterpret_cast<_flyingstringinfo*>(pair->data[0]), r))
            return;
    }
    _objectarr* pair = objectarr_create(2);
    _integer* wait = integer_create(GAME_CONFIG ? GAME_CONFIG->flyingTextSetting : 0);
    if (pair && wait) {
        objectarr_set(pair, 0, obj(r));
        objectarr_set(pair, 1, obj(wait));
        vector_add(s->queuedFlyingTexts, obj(pair));
    }
    release(wait);
    release(pair);
}

void sprite_add_flying_string(_sprite* s, int kind, _wstring* text, int number, int numberBaseFrame, int colour,
                              int rise, int duration, int drawMode, int delay, int callbackId, void* callbackObject,
                              _uivm* callbackVm, _bytearr* path, int pathX, int pathY) {
    _flyingstringinfo* r = flyingstringinfo_create2(s, callbackObject, numberBaseFrame);
    if (!r)
        return;
    r->kind = static_cast<uint8_t>(kind);
    if (kind != 0)
        r->text = reinterpret_cast<_wstring*>(object_addref(obj(text)));
    else
        r->number = number;
    r->colour = colour;
    r->rise = rise;
    r->duration = duration;
    r->drawMode = drawMode;
    r->delay = delay;
    r->callbackId = callbackId;
    r->callbackVm = reinterpret_cast<_uivm*>(object_addref(obj(callbackVm)));
    r->path = reinterpret_cast<_bytearr*>(object_addref(obj(path)));
    r->pathX = pathX;
    r->pathY = pathY;
    sprite_add_flying_data(s, r);
    // The queued pair holds its own reference. When the record was turned away as a duplicate,
    // this release frees it.
    release(r);
}

void sprite_add_flying_string1(_sprite* s, int kind, _wstring* text, int number, int colour, int rise, int duration,
                               int drawMode, int delay) {
    sprite_add_flying_string(s, kind, text, number, 0, colour, rise, duration, drawMode, delay, 0, nullptr, nullptr,
                             nullptr, 0, 0);
}

void sprite_add_flying_string2(_sprite* s, int kind, _wstring* text, int number, int colour, int xFactor,
                               int phase1Ticks, int risePerTick, int phase2Ticks, int phase3Ticks,
                               int phase3RisePerTick, int drawMode, int delay, int callbackId) {
    _flyingstringinfo* r = flyingstringinfo_create2(s, nullptr, 0);
    if (!r)
        return;
    r->kind = static_cast<uint8_t>(kind);
    if (kind != 0)
        r->text = reinterpret_cast<_wstring*>(object_addref(obj(text)));
    else
        r->number = number;
    r->colour = colour;
    r->threePhase = 1;
    r->xFactor = xFactor;
    r->phase1Ticks = phase1Ticks;
    r->risePerTick = risePerTick;
    r->phase2Ticks = phase2Ticks;
    r->phase3Ticks = phase3Ticks;
    r->phase3RisePerTick = phase3RisePerTick;
    r->duration = phase1Ticks + phase2Ticks + phase3Ticks;
    r->drawMode = drawMode;
    r->delay = delay;
    r->callbackId = callbackId;
    sprite_add_flying_data(s, r);
    release(r);
}

void sprite_cycle_flying_strings(_sprite* s) {
    if (!s || !s->flyingTexts || !s->queuedFlyingTexts)
        return;
    for (int i = 0; i < vector_size(s->flyingTexts);) {
        _flyingstringinfo* r = record_at(s->flyingTexts, i);
        if (!r) {
            vector_remove(s->flyingTexts, i);
            continue;
        }
        // The delay runs out before the flight starts: with delay 3, the fourth call makes tick 1.
        if (r->delay > 0) {
            --r->delay;
            ++i;
            continue;
        }
        ++r->tick;
        if (!flight_over(r)) {
            ++i;
            continue;
        }
        // The list may hold the last reference, so one is taken before the removal. The callback
        // runs once the record is off the list, and i stays because the next element has moved
        // into its place.
        object_addref(obj(r));
        vector_remove_element(s->flyingTexts, obj(r));
        call_back(r);
        release(r);
    }
    if (vector_size(s->queuedFlyingTexts) > 0) {
        auto* pair = reinterpret_cast<_objectarr*>(vector_get_noref(s->queuedFlyingTexts, 0));
        auto* wait = pair ? reinterpret_cast<_integer*>(pair->data[1]) : nullptr;
        // Only the first pair counts down, which spaces the texts: two queued together with a wait
        // of 5 start on the fifth and tenth call. This comes after the ageing loop, so a new
        // flight is not aged in the call that starts it.
        if (!wait || --wait->value <= 0) {
            if (pair && pair->data[0])
                vector_add(s->flyingTexts, pair->data[0]);
            vector_remove(s->queuedFlyingTexts, 0);
        }
    }
}

void sprite_draw_fly_string(_sprite* s, _graphic* g, int x, int y, uint8_t behind) {
    if (!s || !s->flyingTexts)
        return;
    const int y0 = y - 20;
    for (int i = 0; i < vector_size(s->flyingTexts);) {
        _flyingstringinfo* r = record_at(s->flyingTexts, i);
        if (!r || r->delay > 0 || (behind ? r->drawMode != 2 : false)) {
            ++i;
            continue;
        }
        // Modes 0 and 3 go to the view's queues, 3 to the top one; other modes are painted right
        // here.
        if (!behind && (r->drawMode == 0 || r->drawMode == 3)) {
            queue(sprite_view(), r, x, y0, r->drawMode == 3);
        } else if (r->threePhase) {
            const int t = r->tick;
            // The rise grows in phase 1, holds in phase 2 and grows at its own rate in phase 3.
            // With phases of 10 and 20 ticks, risePerTick 3 and phase3RisePerTick 2, tick 5 is 15
            // up, tick 25 is 30 and tick 34 is 30 + 4 * 2 = 38. The sideways shift follows the
            // phase 1 part and stops with it.
            const int up = (t <= r->phase1Ticks ? t : r->phase1Ticks) * r->risePerTick;
            int py = y0 - up;
            if (t - r->phase1Ticks >= r->phase2Ticks)
                py -= (t - r->phase1Ticks - r->phase2Ticks) * r->phase3RisePerTick;
            flyingstringinfo_draw_flying(r, g, x + up * r->xFactor, py, r->number, r->colour, 0, 0, 0);
        } else {
            // Percent of the flight: tick 5 of 20 gives 25. The test avoids a division by zero.
            const int progress = r->duration > 0 ? r->tick * 100 / r->duration : 0;
            flyingstringinfo_draw_flying(r, g, x, y0, r->number, r->colour, r->rise, progress, r->tick);
        }
        if (r->tick >= r->duration && !behind)
            vector_remove(s->flyingTexts, i);
        else
            ++i;
    }
}

void flyingstringinfo_draw_flying(_flyingstringinfo* r, _graphic* g, int x, int y, int number, int, int rise,
                                  int progress, int tick) {
    if (!r)
        return;
    if (r->path) {
        // Step k is used at tick k + 1, so tick 1 reads bytes 0 and 1. The bytes count as 0 to 255
        // and the sums are subtracted below, so steps lead left and up.
        const int k = r->tick - 1;
        if (r->tick >= 1 && k < pair_count(r)) {
            r->pathX += static_cast<uint8_t>(r->path->data[2 * k]);
            r->pathY += static_cast<uint8_t>(r->path->data[2 * k + 1]);
        }
        x -= r->pathX;
        y -= r->pathY;
        // The path supplies all movement, so the drawing call gets no rise of its own.
        rise = 0;
        progress = 100;
    }
    switch (r->kind) {
    case 1:
    case 2:
        GraphicUtils::DrawFlyingString(g, x, y, r->text, r->colour, rise, progress, tick, r->kind == 2);
        break;
    case 0:
        if (r->numberBaseFrame != 0)
            GraphicUtils::DrawFlyingNumber(g, x, y, number, r->numberBaseFrame, r->colour, rise, progress, tick);
        else
            GraphicUtils::DrawFlyingNumber(g, x, y, number, r->colour, rise, progress, tick);
        break;
    default:
        break;
    }
}

int flyingstringinfo_motion(_object* o, FlyingTextMotion* m) {
    if (!object_has_tag(o, TAG_FLYINGSTRINGINFO) || !m)
        return 0;
    auto* r = reinterpret_cast<_flyingstringinfo*>(o);
    m->tick = r->tick;
    m->duration = r->duration;
    m->rise = r->rise;
    m->number = r->number;
    m->colour = r->colour;
    m->threePhase = r->threePhase;
    m->xFactor = r->xFactor;
    m->phase1Ticks = r->phase1Ticks;
    m->risePerTick = r->risePerTick;
    m->phase2Ticks = r->phase2Ticks;
    // The length of phase 3 is not copied; for a three-phase flight it is duration less phases 1
    // and 2, such as 40 - 10 - 20 = 10.
    m->phase3RisePerTick = r->phase3RisePerTick;
    return 1;
}

void flyingstring_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_FLYINGSTRINGINFO, destroy_record);
        return true;
    }();
    (void)done;
}
