// The mini map: its record, the picture and its texture, drawing and the
// sprite marks.
#include "game/hud/minimap.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/SystemUtils.h"
#include "codec/pngimage.h"
#include "codec/rgbimage.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/waypointinfo.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "image/services.h"

namespace {

// Map coordinates are 16-bit; a shift outside 0..15 is taken as its nearest.
int to_mini(int value, int shift) { return static_cast<int16_t>(value) >> std::clamp(shift, 0, 15); }

// Both view sizes read 0 while their service slot is unset, so callers need no check of their own.
int view_width() { return WORLD_SERVICES.viewWidth ? WORLD_SERVICES.viewWidth() : 0; }
int view_height() { return WORLD_SERVICES.viewHeight ? WORLD_SERVICES.viewHeight() : 0; }

// Borrowed and possibly null: there may be no role, or no service to ask for one.
_gamesprite* role() {
    return reinterpret_cast<_gamesprite*>(WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr);
}

// The key of the mini map's map, or of the world's current map; -1 for none.
int current_map_id(_MiniMap* m) {
    // The mini map's own map data comes first; the world's current map is only the fallback when
    // that data or its map is missing.
    if (m->mapData && m->mapData->map)
        return m->mapData->map->key;
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    return world && world->map ? world->map->key : -1;
}

// A one-frame set over the picture, bound into the map pool under the
// picture's name.
_imageset* texture_of(_rgbimage* picture, _wstring* name) {
    // The extra reference is for the holder, so the caller's reference to the picture stays its
    // own.
    _pngimage* holder = pngimage_create_holding(
        reinterpret_cast<_rgbimage*>(object_addref(&picture->head)), 6);
    if (!holder)
        return nullptr;
    // The Refs drop the holder, the pool name and an unfinished set on whichever path leaves the
    // function; only the finished set is handed out by release().
    Ref<_pngimage> held(holder);
    imageset_register_kind();
    Ref<_imageset> set(reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset))));
    if (!set || !init_simple_imageset(set.get(), holder, picture->width, picture->height, 1, 1))
        return nullptr;
    Ref<_wstring> pool(string_create4("map"));
    imageset_bindTexture(set.get(), pool.get(), name, 0, 1);
    return set.release();
}

}  // namespace

// ---------------------------------------------------------------- the record

_MiniMap* MiniMap_create(_MapData* mapData) {
    // The destructor has to be registered before the first record exists, so that releasing the
    // record ends in MiniMap_free.
    minimap_register_kind();
    auto* m = reinterpret_cast<_MiniMap*>(object_create(TAG_MINIMAP, sizeof(_MiniMap)));
    if (!m)
        return nullptr;
    m->mapData = mapData;
    m->shown = 1;
    // Since this is not 255, MiniMap_takePicture makes an alpha copy of the picture by default.
    m->alpha = 175;
    // The offset is the window width plus a 5 pixel margin: in a view 800 wide x is 725 and the
    // window ends at 795. It is computed once here, so a later change of the view width does not
    // move the window.
    m->x = view_width() - 75;
    m->y = 5;
    m->width = 70;
    m->height = 70;
    m->pointSize = 4;
    // Map positions are divided by 8: map x 800 becomes 100 on the mini map.
    m->shift = 3;
    m->draw = MiniMapEx_drawMiniMap;
    // Differs from every id that loadMiniMap lets through, so the first request does not wait for
    // the retry pause.
    m->requestedMapId = -1;
    return m;
}

void MiniMap_free(_MiniMap* m) {
    if (!m)
        return;
    release_field(m->picture);
    release_field(m->pictureSet);
    release_field(m->reserved);
    Memory_Free(m);
}

// Points into the record itself: the values are live, the pointer ends with the mini map, and
// readers depend on the fields from alpha to shift staying adjacent and in order.
const int32_t* MiniMap_getConfig(_MiniMap* m) { return m ? &m->alpha : nullptr; }

// Only the presence of the flag counts; its content is not read.
_MiniMap* MiniMap_setConfig(_MiniMap* m, _object* flag) {
    if (!m || !flag)
        return m;
    MiniMap_rebuildMiniMap(m);
    return nullptr;
}

_intarr* MiniMap_getMiniMapSize(_MiniMap* m) {
    if (!m)
        return nullptr;
    _intarr* size = intarr_create(2);
    if (size) {
        size->data[0] = m->miniWidth;
        size->data[1] = m->miniHeight;
    }
    return size;
}

void initMiniMapConfig(_MiniMap*) {}

int getProperScale(_MiniMap*) { return 0; }

_MiniMap* MiniMap_of_world() {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    _MapData* md = world && world->view ? world->view->mapData : nullptr;
    // The map data holds the mini map as a plain object, so the tag is checked before the cast.
    return md && object_has_tag(md->miniMap, TAG_MINIMAP) ? reinterpret_cast<_MiniMap*>(md->miniMap) : nullptr;
}

// ---------------------------------------------------------------- centring and the picture

void MiniMap_rebuildMiniMap(_MiniMap* m) {
    // Recentres only; the picture and its texture are not reloaded.
    if (m)
        makeRoleCenter(m, m->x, m->y);
}

// Puts the role in the middle of the window, then shifts the picture so that one at least as large
// as the window leaves no gap at its edges. With left 725, width 70, shift 3 and a picture 200
// wide, role x 800 gives 725 + 35 - 100 = 660, which stays. Role x 80 gives 750, pulled back to
// 725; role x 1520 gives 570, whose right end 770 falls short of 795, so it becomes 595.
void makeRoleCenter(_MiniMap* m, int left, int top) {
    _gamesprite* r = role();
    if (!m || !r)
        return;
    int px = left + m->width / 2 - to_mini(r->base.x, m->shift);
    int py = top + m->height / 2 - to_mini(r->base.y, m->shift);
    if (px > left)
        px = left;
    else if (px + m->pictureWidth < left + m->width)
        px = left + m->width - m->pictureWidth;
    if (py > top)
        py = top;
    else if (py + m->pictureHeight < top + m->height)
        py = top + m->height - m->pictureHeight;
    m->pictureX = px;
    m->pictureY = py;
}

_wstring* MiniMap_pictureName(int mapId) {
    // The longest name, for a large negative id, has 16 characters, so it fits.
    char name[32];
    std::snprintf(name, sizeof name, "%d_%X.png", mapId >> 4, mapId & 15);
    return string_create4(name);
}

int MiniMap_takePicture(_MiniMap* m, _rgbimage* decoded) {
    if (!m || !decoded || decoded->width <= 0 || decoded->height <= 0 || !decoded->pixels)
        return 0;
    // At alpha 255 the decoded picture is shared through one more reference; otherwise a copy is
    // made with the alpha in the top byte, 175 giving 0xAFFFFFFF. The shift is done unsigned
    // because the result does not fit a positive int.
    Ref<_rgbimage> picture(m->alpha == 255
                               ? reinterpret_cast<_rgbimage*>(object_addref(&decoded->head))
                               : GraphicUtils::createAlphaImage(decoded, static_cast<int>(static_cast<uint32_t>(m->alpha) << 24 | 0xFFFFFF)));
    if (!picture)
        return 0;
    Ref<_wstring> name(MiniMap_pictureName(current_map_id(m)));
    Ref<_imageset> set(texture_of(picture.get(), name.get()));
    // The old pair is released only after the new picture exists, so a failed copy leaves the mini
    // map as it was. A missing texture does not fail the call; drawing just skips the picture.
    release_field(m->picture);
    release_field(m->pictureSet);
    m->pictureWidth = picture->width;
    m->pictureHeight = picture->height;
    m->picture = picture.release();
    m->pictureSet = set.release();
    // Has to follow the new size, which limits the picture's corner.
    makeRoleCenter(m, m->x, m->y);
    return 1;
}

void loadMiniMap(_MiniMap* m) {
    if (!m || m->picture)
        return;
    const int mapId = current_map_id(m);
    if (mapId < 0)
        return;
    const int32_t now = SystemUtils::getTimeStamp();
    // Once per map, and again only after a pause: the draw runs every frame.
    if (mapId == m->requestedMapId && now - m->requestStamp < kMiniMapRetryMs)
        return;
    // Noted before the look-up, so a picture that is missing or cannot be decoded also waits for
    // the pause: asked for at 10000, it is tried again from 12000 on.
    m->requestedMapId = mapId;
    m->requestStamp = now;
    Ref<_wstring> name(MiniMap_pictureName(mapId));
    if (WORLD_SERVICES.requestResource)
        WORLD_SERVICES.requestResource(name.get());
    // Looked up right after the request: a picture already there is taken in this same call, any
    // other on a later try.
    Ref<_bytearr> bytes(KAVRO_SERVICE(image, findResource, nullptr, name.get()));
    if (!bytes)
        return;
    Ref<_pngimage> png(pngimage_create2(bytes.get()));
    if (png)
        MiniMap_takePicture(m, png->picture);
}

// ---------------------------------------------------------------- drawing

void MiniMapEx_drawMiniMap(_MiniMap* m, _graphic* g) {
    // A hidden mini map does not load its picture either; loading starts with the first visible
    // draw.
    if (!m || !m->shown)
        return;
    // While the role stands still without an active way point, the last picture corner is kept.
    if (_gamesprite* r = role(); r && (r->moving || (r->wayPoint && r->wayPoint->active)))
        makeRoleCenter(m, m->x, m->y);
    if (!m->picture)
        loadMiniMap(m);
    // The picture is usually larger than the window, so it is cut to it.
    graphic_clip_rect(g, m->x, m->y, m->width, m->height);
    if (m->pictureSet)
        imageset_draw_frame3(m->pictureSet, g, 0, static_cast<float>(m->pictureX), static_cast<float>(m->pictureY),
                             0, 0, -1, -1);
    // Opened to the whole view again, so marks reaching over the window's edge are not cut.
    graphic_set_clip(g, 0, 0, view_width(), view_height());
    miniMap_drawSpriteInMiniMap(m, g);
    graphic_set_clip(g, 0, 0, view_width(), view_height());
    graphic_set_color(g, 0);
    // The border starts one pixel outside the window's corner, so its top and left lines do not
    // cover the map.
    graphic_draw_rect(g, m->x - 1, m->y - 1, m->width + 1, m->height + 1);
}

// ---------------------------------------------------------------- sprite marks

int calcForcePosition(int position, int start, int length, int size) {
    if (position < start)
        return start;
    if (position > start + length - size)
        return start + length - size;
    return position;
}

// A mark must fit completely: in a window from 725 to 795 a dot of 4 at x 792 already counts as
// outside.
int outOfMiniMap(_MiniMap* m, int x, int y, int w, int h) {
    return x < m->x || x > m->x + m->width - w || y < m->y || y > m->y + m->height - h;
}

void drawPoint(_MiniMap* m, _graphic* g, int mapX, int mapY, int colour, int secondColour, uint8_t keepInside) {
    // Adding the picture's corner keeps the dot on its spot of the map, and half the point size
    // centres it: map x 800 with the picture at 660 gives 100 + 660 - 2 = 758.
    int x = to_mini(mapX, m->shift) + m->pictureX - m->pointSize / 2;
    int y = to_mini(mapY, m->shift) + m->pictureY - m->pointSize / 2;
    if (keepInside) {
        x = calcForcePosition(x, m->x, m->width, m->pointSize);
        y = calcForcePosition(y, m->y, m->height, m->pointSize);
    } else if (outOfMiniMap(m, x, y, m->pointSize, m->pointSize)) {
        return;
    }
    GameMain* game = GameMain::getInstance();
    // Blinks over eight frames: the first colour for counts 0 to 4, the second for 5 to 7. As -1
    // means none, it cannot serve as a second colour.
    if (secondColour != -1 && game && game->frameCounter % 8 > 4)
        colour = secondColour;
    graphic_set_color(g, colour);
    graphic_fill_rect(g, x, y, m->pointSize, m->pointSize);
}

MiniMapServices MINIMAP_SERVICES = {};

void minimap_services_reset() { MINIMAP_SERVICES = {}; }

namespace {

// With the slot unfilled no sprite has a mark.
bool mark_of(_sprite* s, MiniMapMark* mark) { return MINIMAP_SERVICES.markOf && MINIMAP_SERVICES.markOf(s, mark); }

// The size comes from the image set's frame or the player's box, and the mark is centred on the
// sprite with it; any other kind of object draws nothing.
void draw_picture_mark(_MiniMap* m, _graphic* g, const _sprite* s, const MiniMapMark& mark, bool keepInside) {
    _object* p = mark.picture;
    int w = 0, h = 0, boxX = 0, boxY = 0;
    const bool isSet = object_has_tag(p, TAG_IMAGESET);
    if (isSet) {
        w = imageset_get_width(reinterpret_cast<_imageset*>(p), mark.frame);
        h = imageset_get_height(reinterpret_cast<_imageset*>(p), mark.frame);
    } else if (object_has_tag(p, TAG_ANIMATEPLAYER)) {
        Ref<_intarr> box(animateplayer_get_animate_box(reinterpret_cast<_animateplayer*>(p), mark.frame));
        // All four values (x, y, width, height) are read below, so a shorter box is turned away.
        if (!box || box->length < 4)
            return;
        boxX = box->data[0];
        boxY = box->data[1];
        w = box->data[2];
        h = box->data[3];
    } else {
        // A palette image only has a size; other objects have nothing to show.
        return;
    }
    int x = to_mini(s->x, m->shift) + m->pictureX - w / 2;
    int y = to_mini(s->y, m->shift) + m->pictureY - h / 2;
    if (keepInside) {
        x = calcForcePosition(x, m->x, m->width, w);
        y = calcForcePosition(y, m->y, m->height, h);
    }
    if (isSet) {
        if (x >= m->x && x <= m->x + m->pictureWidth && y >= m->y && y <= m->y + m->pictureHeight)
            imageset_draw_frame3(reinterpret_cast<_imageset*>(p), g, mark.frame, static_cast<float>(x),
                                 static_cast<float>(y), 0, 0, -1, -1);
        return;
    }
    // Taking off the box's offset puts the box, not the player's origin, at the computed corner:
    // with a box starting at -8, x 760 is passed as 768.
    if (WORLD_SERVICES.drawAnimatePlayer)
        WORLD_SERVICES.drawAnimatePlayer(p, g, x - boxX, y - boxY, 0, 0);
}

}  // namespace

void miniMap_drawSpriteInMiniMap(_MiniMap* m, _graphic* g) {
    _vector* sprites = WORLD_SERVICES.spriteList ? WORLD_SERVICES.spriteList() : nullptr;
    if (!m || !sprites)
        return;
    for (int i = 0; i < vector_size(sprites); ++i) {
        // Borrowed from the list, so it is used only within this pass.
        auto* s = reinterpret_cast<_sprite*>(vector_get_noref(sprites, i));
        // Cleared for each sprite so that nothing carries over from the one before.
        MiniMapMark mark = {};
        if (!s || !mark_of(s, &mark))
            continue;
        switch (mark.style) {
        // The sprite marks pass no second colour, so their dots do not blink.
        case 1: drawPoint(m, g, s->x, s->y, mark.colour1, -1, 0); break;
        case 2: drawPoint(m, g, s->x, s->y, mark.colour2, -1, 0); break;
        case 3: drawPoint(m, g, s->x, s->y, mark.colour1, -1, 1); break;
        case 4: draw_picture_mark(m, g, s, mark, true); break;
        case 5: draw_picture_mark(m, g, s, mark, false); break;
        default: break;
        }
    }
}

void minimap_register_kind() {
    // The static initialiser runs the registration once; later calls, one per created mini map,
    // cost only a check.
    static const bool done = [] {
        object_set_destructor(TAG_MINIMAP, [](_object* o) { MiniMap_free(reinterpret_cast<_MiniMap*>(o)); });
        return true;
    }();
    (void)done;
}
