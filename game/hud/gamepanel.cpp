// The HUD panel, its items, their drawing records and the cooldown sweep.
#include "game/hud/gamepanel.h"

#include <algorithm>
#include <climits>

#include "render/graphic/graphic.h"
#include "game/base/objectex.h"
#include "image/GraphicUtils.h"
#include "image/MathUtils.h"
#include "image/SystemUtils.h"
#include "codec/image.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// Keeps the HUD's items in layer order; each draws a list of typed records with a cooldown shade
// on top, and on each tick turns keys, touches and a timer into script callbacks. The panel draws
// from the lowest layer up but cycles from the highest down, so the item in front gets input
// first. Key state and the last press are shared through GameMain and GAME_CONFIG, and an item
// that consumes them hides them from the items behind it. gamepanel_install has to run before
// items or records are released, as it supplies their destructors.
constexpr int kCooldownShade = static_cast<int>(0x88000000u);
constexpr int kTouchEvent = 6;

// Item and record positions are script numbers: sums saturate instead of
// overflowing.
int add_sat(int a, int b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int>(std::clamp<int64_t>(s, INT_MIN, INT_MAX));
}

_graphic* frame_canvas() {
    CGLGraphics* c = WORLD_SERVICES.frameCanvas ? WORLD_SERVICES.frameCanvas() : nullptr;
    return c ? c->asGraphic() : nullptr;
}

_intarr* int_array(_object* o) {
    return object_has_tag(o, TAG_INTARR) ? reinterpret_cast<_intarr*>(o) : nullptr;
}

// Returns 0 and leaves the value untouched when the object is not a boxed integer.
int boxed_int(_object* o, int* value) {
    if (!object_has_tag(o, TAG_INTEGER))
        return 0;
    *value = reinterpret_cast<_integer*>(o)->value;
    return 1;
}

_GamePanelItemData* record_of(_object* o) {
    return object_has_tag(o, TAG_GAMEPANELITEMDATA) ? reinterpret_cast<_GamePanelItemData*>(o) : nullptr;
}

// The darkened parts of one quarter: each row outside its cleared span, rows
// with the same span drawn as one rectangle.
void shade_quarter(_graphic* g, int qx, int qy, int hw, int hh, int angle) {
    int runStart = 0, runFrom = -1, runTo = -1;
    auto flush = [&](int end) {
        // A runFrom of -1 means no run has begun; real spans start at 0 or more, so the first
        // flush draws nothing.
        if (runFrom < 0 || end <= runStart)
            return;
        const int rows = end - runStart;
        // The dark parts lie left and right of the cleared span. With hw 20 and a span of 8 to 14,
        // they are 8 wide at qx and 6 wide at qx + 14. A fully dark row has from = to = hw and
        // needs only the left one.
        if (runFrom > 0)
            GraphicUtils::FillAlphaRect(g, kCooldownShade, qx, qy + runStart, runFrom, rows);
        if (runTo < hw)
            GraphicUtils::FillAlphaRect(g, kCooldownShade, qx + runTo, qy + runStart, hw - runTo, rows);
    };
    for (int r = 0; r < hh; ++r) {
        int from = 0, to = 0;
        gamepanel_cooldown_cleared(angle, hw, hh, r, &from, &to);
        if (from >= to)
            from = to = hw;  // nothing passed: the whole row is dark
        if (from != runFrom || to != runTo) {
            flush(r);
            runStart = r;
            runFrom = from;
            runTo = to;
        }
    }
    // No change of span follows the last run, so it is drawn here.
    flush(hh);
}

}  // namespace

// ---------------------------------------------------------------- drawing records

_GamePanelItemData* createPanelItemData(_object* object, int x, int y, int type, int parameter) {
    auto* d = reinterpret_cast<_GamePanelItemData*>(object_create(TAG_GAMEPANELITEMDATA, sizeof(_GamePanelItemData)));
    if (!d)
        return nullptr;
    // Only the low eight bits count, as a signed number: 260 becomes 4, and 200 becomes -56, which
    // drawRecord ignores.
    d->type = static_cast<int16_t>(static_cast<int8_t>(type));
    d->x = x;
    d->y = y;
    d->parameter = parameter;
    // The record keeps its own reference, which panelItemData_free gives back.
    d->object = object_addref(object);
    return d;
}

void panelItemData_free(_GamePanelItemData* data) {
    if (!data)
        return;
    release_field(data->object);
    Memory_Free(data);
}

// ---------------------------------------------------------------- items

GamePanelItem::GamePanelItem(int itemId, _intarr* props)
    : id(itemId), records(vector_create()), properties(props) {
    tag = TAG_GAMEPANELITEM;
    object_addref(reinterpret_cast<_object*>(properties));
    // Read once; addItem's ordering relies on this key staying the same for the item's life.
    sortKey = property(kPanelPropLayer);
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    // The item stays bound to the world script present when it was built, and its callbacks go
    // there even if the world later gets another.
    vm = world ? world->worldVm : nullptr;
    object_addref(reinterpret_cast<_object*>(vm));
}

GamePanelItem::~GamePanelItem() {
    release_field(records);
    release_field(movePath);
    release_field(properties);
    release_field(vm);
}

GamePanelItem* GamePanelItem::fromObject(_object* object) {
    if (!object_has_tag(object, TAG_GAMEPANELITEM))
        return nullptr;
    // The header follows the virtual-table pointer (asObject).
    return reinterpret_cast<GamePanelItem*>(reinterpret_cast<char*>(object) - sizeof(void*));
}

// A missing array or an index outside it reads as 0, so a short property list leaves touch and
// outlining off.
int GamePanelItem::property(int index) const {
    if (!properties || index < 0 || index >= properties->length)
        return 0;
    return properties->data[index];
}

void GamePanelItem::setPanelItem(int px, int py, int w, int h, int k, int p) {
    x = px;
    y = py;
    width = w;
    height = h;
    period = p;
    // A key in the high byte with nothing below binds that key without
    // taking the press away.
    if ((k & 0xFFFFFF) == 0) {
        // 0x05000000 binds key 5 without consuming it. 0xFF000000 shifts down to -1, which is no
        // key, while -2, -3 and -4 have low bits set and take the other branch unchanged.
        key = k >> 24;
        consumeKey = 0;
    } else {
        key = k;
    }
}

void GamePanelItem::addItemData(_object* object, int dx, int dy, int type, int parameter) {
    // The Ref gives up the creating reference on return, leaving the record to the list.
    Ref<_GamePanelItemData> d(createPanelItemData(object, dx, dy, type, parameter));
    if (d)
        vector_add(records, &d->head);
}

_GamePanelItemData* GamePanelItem::dataAt(int index) const {
    return record_of(vector_get_noref(records, index));
}

void GamePanelItem::setData(int index, _object* object) {
    if (_GamePanelItemData* d = dataAt(index)) {
        _object* old = d->object;
        // The new object is referenced before the old one is released, so setting the same object
        // again cannot destroy it in between.
        d->object = object_addref(object);
        if (old)
            object_free(old);
    }
}

void GamePanelItem::setSubData(int index, int parameter) {
    if (_GamePanelItemData* d = dataAt(index))
        d->parameter = parameter;
}

void GamePanelItem::setDataPosition(int index, int dx, int dy) {
    if (_GamePanelItemData* d = dataAt(index)) {
        d->x = dx;
        d->y = dy;
    }
}

void GamePanelItem::removeItemData(int index) {
    if (index >= 0 && index < vector_size(records))
        vector_remove(records, index);
}

int GamePanelItem::getItemDataCount() const { return vector_size(records); }

void GamePanelItem::setCd(int milliseconds) {
    cooldownDuration = milliseconds;
    // Stamping the start restarts a sweep already under way. A duration of 0 or less shows none,
    // since draw tests for a positive one.
    cooldownStart = SystemUtils::getTimeStamp();
}

void GamePanelItem::setMove(int direction, int step, _bytearr* path) {
    moveDirection = direction;
    moveStep = step;
    _bytearr* old = movePath;
    // Referenced before the old path is released, for the case where both are the same array.
    movePath = reinterpret_cast<_bytearr*>(object_addref(reinterpret_cast<_object*>(path)));
    if (old)
        object_free(&old->head);
}

// The record's type picks both the tag its object must have and the meaning of its parameter, such
// as a colour for shapes or a frame for image sets. An object of the wrong kind draws nothing.
void GamePanelItem::drawRecord(_graphic* g, const _GamePanelItemData* d) {
    const int px = add_sat(x, d->x), py = add_sat(y, d->y);
    _object* o = d->object;
    switch (d->type) {
    case 0:
        if (object_has_tag(o, TAG_WSTRING))
            GraphicUtils::DrawMixedText(g, reinterpret_cast<_wstring*>(o), px, py, property(kPanelPropTextColour),
                                        property(kPanelPropOutlineColour), property(kPanelPropOutlined) != 0,
                                        d->parameter);
        break;
    case 1:
        if (object_has_tag(o, TAG_IMAGE))
            image_draw(reinterpret_cast<_image*>(o), g, px, py, d->parameter, 0);
        break;
    case 2:
        if (object_has_tag(o, TAG_IMAGESET))
            imageset_draw_frame3(reinterpret_cast<_imageset*>(o), g, d->parameter & 0xFFFF, static_cast<float>(px),
                                 static_cast<float>(py), static_cast<int16_t>(d->parameter >> 16), 0, -1, -1);
        break;
    case 3:
        if (o && WORLD_SERVICES.drawAnimatePlayer)
            WORLD_SERVICES.drawAnimatePlayer(o, g, px, py, 0, 0);
        break;
    case 4:
        // Two end points, x then y, both relative to the record's position.
        if (_intarr* a = int_array(o); a && a->length >= 4) {
            graphic_set_color(g, d->parameter);
            graphic_draw_line(g, add_sat(px, a->data[0]), add_sat(py, a->data[1]), add_sat(px, a->data[2]),
                              add_sat(py, a->data[3]));
        }
        break;
    case 5:
    case 6:
    case 7:
        if (_intarr* a = int_array(o); a && a->length >= 2) {
            if (d->type == 7) {
                // The blended fill takes its colour as an argument, so it leaves before the canvas
                // colour is changed.
                GraphicUtils::FillAlphaRect(g, d->parameter, px, py, a->data[0], a->data[1]);
                break;
            }
            graphic_set_color(g, d->parameter);
            if (d->type == 5)
                graphic_draw_rect(g, px, py, a->data[0], a->data[1]);
            else
                graphic_fill_rect(g, px, py, a->data[0], a->data[1]);
        }
        break;
    case 8: {
        int spriteId = 0;
        SpriteManager* registry = SpriteManager::getInstance();
        if (!boxed_int(o, &spriteId) || !registry)
            break;
        // The record holds a sprite number, not the sprite, so it is looked up at each draw and a
        // sprite that is gone simply shows no icon. The Ref releases the reference the lookup
        // returned.
        Ref<_gamesprite> sprite(registry->GetSprite(spriteId));
        if (sprite && sprite->base.methods.drawHeadIcon)
            sprite->base.methods.drawHeadIcon(&sprite->base, g, px, py, d->parameter & 0xFF);
        break;
    }
    case 9: {
        int number = 0;
        if (boxed_int(o, &number))
            GraphicUtils::drawImageNumber(g, number, px, py, d->parameter, 0);
        break;
    }
    default:
        break;
    }
}

void GamePanelItem::drawCooldown(_graphic* g) {
    const int64_t elapsed = int64_t{SystemUtils::getTimeStamp()} - cooldownStart;
    const int a = gamepanel_cooldown_angle(elapsed, cooldownDuration);
    if (a < 0) {
        // Zeroing the duration ends the sweep, so later draws skip this call.
        cooldownDuration = 0;
        return;
    }
    // Works in halves of the capped sides, so an odd side loses a pixel: 41 gives 20 and a shade
    // 40 wide.
    const int hw = std::min(width, kCooldownMaxSide) >> 1;
    const int hh = std::min(height, kCooldownMaxSide) >> 1;
    if (hw <= 0 || hh <= 0)
        return;
    const int cx = add_sat(x, hw), cy = add_sat(y, hh);
    // The cleared part grows clockwise from the top: upper right, lower right, lower left, upper
    // left. Each branch fills the quarters not yet reached and shades the current one row by row.
    // At 200 degrees the right half is clear, the lower left is partly shaded and the upper left
    // is wholly dark.
    if (a <= 90) {
        GraphicUtils::FillAlphaRect(g, kCooldownShade, x, y, hw, hh * 2);
        GraphicUtils::FillAlphaRect(g, kCooldownShade, cx, cy, hw, hh);
        shade_quarter(g, cx, y, hw, hh, a);
    } else if (a <= 180) {
        GraphicUtils::FillAlphaRect(g, kCooldownShade, x, y, hw, hh * 2);
        shade_quarter(g, cx, cy, hw, hh, a);
    } else if (a <= 270) {
        GraphicUtils::FillAlphaRect(g, kCooldownShade, x, y, hw, hh);
        shade_quarter(g, x, cy, hw, hh, a);
    } else {
        shade_quarter(g, x, y, hw, hh, a);
    }
}

void GamePanelItem::draw() {
    // An item without records draws nothing, not even its cooldown.
    if (!shown || vector_size(records) == 0)
        return;
    _graphic* g = frame_canvas();
    // The caller's clip is saved here and put back at the end, so that this item's bounds do not
    // cut off what is drawn next.
    const int clipX = graphic_get_clip_x(g), clipY = graphic_get_clip_y(g);
    const int clipW = graphic_get_clip_width(g), clipH = graphic_get_clip_height(g);
    graphic_set_clip(g, std::max(0, x), std::max(0, y), width, height);
    // Pinned: a record's drawing never shortens the list under the walk.
    Ref<_vector> list(reinterpret_cast<_vector*>(object_addref(&records->head)));
    for (int i = 0; i < vector_size(list.get()); ++i)
        if (const _GamePanelItemData* d = record_of(vector_get_noref(list.get(), i)))
            drawRecord(g, d);
    // After the records, so that the shade lies over them.
    if (cooldownDuration > 0)
        drawCooldown(g);
    graphic_set_clip(g, clipX, clipY, clipW, clipH);
}

void GamePanelItem::callback(int functionId, int second, bool withSecond) {
    if (!vm)
        return;
    Ref<_intarr> args(intarr_create(withSecond ? 2 : 1));
    if (!args)
        return;
    // The item's id always comes first, as all items share the same script functions and the
    // script needs it to tell them apart.
    args->data[0] = id;
    if (withSecond)
        args->data[1] = second;
    Ref<_object> pinned(object_addref(reinterpret_cast<_object*>(vm)));
    uivm_callback_by_id(vm, functionId, args.get());
}

void GamePanelItem::cycle() {
    if (!shown)
        return;
    GameMain* game = GameMain::getInstance();
    _GTLManager* manager = GameMain::getGTLManagerNR();
    // While opaqueCount is above zero, an item below layer 100 stops entirely: no input, no
    // movement and no timer.
    if (manager && manager->opaqueCount > 0 && layer() < 100)
        return;
    if (game) {
        // A key of 0 or more waits for that key, -2 swallows keys without a callback, -3 and -4
        // react to any key, and -1 listens to none.
        if (key >= 0) {
            if (game->isKeyPressed(key, consumeKey)) {
                callback(GamePanel::keyFunctionId, key, true);
                // A key callback ends the tick for this item, so it neither moves nor counts
                // towards its period.
                return;
            }
        } else if (key == -2) {
            // Keys that are down while the snapshot is empty arrived after it was taken. They are
            // kept, since clearing them now would lose a press before any snapshot held it.
            const bool live = (game->keyState[0] | game->keyState[1]) != 0;
            const bool snapshot = (game->keySnapshot[0] | game->keySnapshot[1]) != 0;
            if (!(live && !snapshot))
                game->clearKeys();
        } else if (key == -3 || key == -4) {
            if (game->isAnyKeyPressed()) {
                // -4 clears the keys before the script runs, so items cycled later do not see
                // them; -3 leaves them in place.
                if (key == -4)
                    game->clearKeys();
                callback(GamePanel::keyFunctionId, key, true);
                return;
            }
        }
    }
    if (property(kPanelPropTouch) == 1 && GAME_CONFIG && GAME_CONFIG->lastPress >= 0) {
        // A press packs x in the low 15 bits and y in the next 15: 1638500 is 50 * 32768 + 100, so
        // x = 100 and y = 50. A negative value means there is no press to take.
        const int px = GAME_CONFIG->lastPress & 0x7FFF;
        const int py = (GAME_CONFIG->lastPress >> 15) & 0x7FFF;
        // All four comparisons are strict, so a press exactly on the item's edge does not count.
        if (px > x && px < add_sat(x, width) && py > y && py < add_sat(y, height)) {
            // Marked as taken before the callback, so that no item behind this one answers the
            // same press.
            GAME_CONFIG->lastPress = static_cast<int32_t>(0x80000000u);
            removeEvent(kTouchEvent);
            callback(GamePanel::touchFunctionId, 0, false);
            // Restarts the timer's count. Unlike a key, a touch does not end the tick, and
            // movement and the timer still run below.
            tickCounter = 0;
        }
    }
    if (movePath) {
        // Each tick uses one pair of steps, subtracted from the position; an odd last byte is
        // ignored.
        const int pairs = movePath->length / 2;
        if (pathIndex < pairs) {
            x = add_sat(x, -movePath->data[pathIndex * 2]);
            y = add_sat(y, -movePath->data[pathIndex * 2 + 1]);
            ++pathIndex;
        }
        // Released in the same tick as the last step, so movement by direction resumes on the next
        // one. An empty path is released at once.
        if (pathIndex >= pairs)
            release_field(movePath);
    } else {
        // 0 moves down, 1 right, 2 left and 3 up; other values stand still.
        switch (moveDirection) {
        case 0: y = add_sat(y, moveStep); break;
        case 1: x = add_sat(x, moveStep); break;
        case 2: x = add_sat(x, -moveStep); break;
        case 3: y = add_sat(y, -moveStep); break;
        default: break;
        }
    }
    // A period of 3 calls back on every third tick, 0 and 1 both on every tick, and a negative one
    // never.
    if (period >= 0 && ++tickCounter >= period) {
        tickCounter = 0;
        callback(GamePanel::callFunctionId, 0, false);
    }
}

// ---------------------------------------------------------------- the panel

uint8_t GamePanel::show = 1;
int32_t GamePanel::keyFunctionId = 0;
int32_t GamePanel::touchFunctionId = 0;
int32_t GamePanel::callFunctionId = 0;

GamePanel::GamePanel() : items(vector_create()) {}

GamePanel::~GamePanel() { release_field(items); }

int GamePanel::itemCount() const { return vector_size(items); }

GamePanelItem* GamePanel::itemAt(int index) const {
    // The loops below use the result without a null check, so nothing but panel items may be put
    // in the list.
    return GamePanelItem::fromObject(vector_get_noref(items, index));
}

void GamePanel::addItem(GamePanelItem* item) {
    if (!item || !items)
        return;
    item->shown = 1;
    // The list is kept sorted and sort keys never change, so the new item's
    // place is after every item whose key is not above its own.
    int at = vector_size(items);
    // Stops behind equal keys: adding 5 to 1, 5, 5, 9 puts it at index 3, so among equals the
    // newest is drawn on top.
    while (at > 0 && itemAt(at - 1)->sortKey > item->sortKey)
        --at;
    vector_insert(items, at, item->asObject());
}

void GamePanel::removeItem(GamePanelItem* item) {
    if (!item)
        return;
    for (int i = 0; i < vector_size(items); ++i)
        if (itemAt(i) == item) {
            // This may drop the last reference, so the item must not be used afterwards.
            vector_remove(items, i);
            return;
        }
}

void GamePanel::removeItem(int id) {
    for (int i = 0; i < vector_size(items); ++i)
        if (itemAt(i)->id == id)
            vector_remove(items, i);
}

GamePanelItem* GamePanel::getItem(int id) {
    for (int i = 0; i < vector_size(items); ++i)
        if (GamePanelItem* item = itemAt(i); item->id == id) {
            // The caller gets a reference of its own and must release it. When ids repeat, the
            // first in layer order is returned.
            object_addref(item->asObject());
            return item;
        }
    return nullptr;
}

void GamePanel::clear() { vector_removeall(items); }

void GamePanel::draw(_graphic*, int from, int to) {
    if (!show)
        return;
    for (int i = 0; i < vector_size(items); ++i) {
        GamePanelItem* item = itemAt(i);
        const int layer = item->layer();
        // The upper bound is excluded, so neighbouring ranges such as 0 to 100 and 100 to 200
        // never draw an item twice.
        if (layer >= from && layer < to)
            item->draw();
    }
}

void GamePanel::cycle(int from, int to) {
    // From the back of the list, so the topmost item is the first to take a key or a press.
    for (int i = vector_size(items) - 1; i >= 0; --i) {
        GamePanelItem* item = itemAt(i);
        const int layer = item->layer();
        if (layer >= from && layer < to) {
            // A callback may take the item off the panel.
            Ref<_object> pinned(object_addref(item->asObject()));
            item->cycle();
        }
        // A callback can shrink the list by more than one item. If it empties a list of five, i
        // becomes -1 and the loop ends.
        if (i >= vector_size(items))
            i = vector_size(items) - 1;
    }
}

void gamepanel_install() {
    // Without these two entries objectex_free would find no destructor and leave records and items
    // undestroyed when their count reaches 0.
    objectex_set_destructor(TAG_GAMEPANELITEMDATA,
                            [](_object* o) { panelItemData_free(reinterpret_cast<_GamePanelItemData*>(o)); });
    // The runtime hands over the object header, which lies inside the C++ object, so fromObject
    // has to step back to its start before delete.
    objectex_set_destructor(TAG_GAMEPANELITEM, [](_object* o) { delete GamePanelItem::fromObject(o); });
}

// ---------------------------------------------------------------- the cooldown sweep

int gamepanel_cooldown_angle(int64_t elapsed, int duration) {
    // -1 stands for no sweep at all, whether it is finished or was never set.
    if (duration <= 0 || elapsed >= duration)
        return -1;
    // A clock reading before the start counts as the very beginning, with everything still dark.
    if (elapsed < 0)
        return 0;
    // Multiplied before dividing, in 64 bits: 250 of 1000 gives 90. The result stays below 360
    // because elapsed is below duration.
    return static_cast<int>(elapsed * 360 / duration);
}

// Gives the cleared columns of row r in the quarter that angle a falls in, from included and to
// excluded. The edge is a ray from the item's centre, which sits at a different corner of each
// quarter, so the formulas differ. Sine and cosine are used only as a ratio, so their integer
// scale cancels out.
void gamepanel_cooldown_cleared(int a, int hw, int hh, int r, int* from, int* to) {
    *from = *to = 0;
    // Rows outside the quarter get an empty span, which shade_quarter takes as fully dark.
    if (hw <= 0 || r < 0 || r >= hh)
        return;
    auto t = [](int b) { return int64_t{MathUtils::sin(b)}; };
    auto c = [](int b) { return int64_t{MathUtils::cos(b)}; };
    // A steep ray leaves the quarter through its side, so the crossing is limited to the width.
    auto fit = [hw](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, hw)); };
    // The centre is at the lower left, hh - r rows below. At 45 degrees with both halves 20, row
    // 15 is cleared up to column 5. At 90 the cosine is 0 and the whole row is clear.
    if (a <= 90) {
        *to = c(a) == 0 ? hw : fit((hh - r) * t(a) / c(a));
    } else if (a <= 180) {
        // The centre is at the upper left, and b is the angle still to go. At 135 degrees row 5 is
        // cleared from column 5 on; at 180, b is 0 and the whole row is clear.
        const int b = 180 - a;
        *from = fit(r * t(b) / c(b));
        *to = hw;
    } else if (a <= 270) {
        // The centre is at the upper right. At 225 degrees with a width of 20, row 5 is cleared
        // from column 15; at 270 the zero cosine again means the whole row.
        const int b = a - 180;
        *from = c(b) == 0 ? 0 : fit(hw - r * t(b) / c(b));
        *to = hw;
    } else {
        // The centre is at the lower right, and the cleared part lies left of the ray. At 315
        // degrees with both halves 20, row 15 is cleared up to column 15.
        const int b = a - 270;
        *to = t(b) == 0 ? 0 : fit(hw - (hh - r) * c(b) / t(b));
    }
}
