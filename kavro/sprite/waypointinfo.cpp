// Timed way points of the game sprites: adding, timing, walking, finishing.
#include "kavro/sprite/waypointinfo.h"

#include <climits>

#include "image/MathUtils.h"
#include "image/SystemUtils.h"
#include "image/tools.h"
#include "config/gameconfig.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamespriteops.h"
#include "kavro/sprite/sprite.h"
#include "kavro/world/spritemethods.h"
#include "lib/vector.h"

namespace {

// Moves a game sprite along a straight line by the clock rather than by steps. Adding a way point
// stores the sprite's present position and the end, then times the walk; each processing tick
// works out the place from the time passed, and finishing either starts a stored second leg or
// faces and stops the sprite. All of this works on one record, whose active flag says whether a
// tick has anything to do. The sprite is reached through its method row and the GAMESPRITE_OPS
// hooks, and a hook that is not set is skipped or given a default.
_spritemethods* row(_waypointinfo* info) { return sprite_methods(reinterpret_cast<_sprite*>(info->sprite)); }

int sprite_x(_waypointinfo* info) { return row(info)->getx(reinterpret_cast<_sprite*>(info->sprite)); }
int sprite_y(_waypointinfo* info) { return row(info)->gety(reinterpret_cast<_sprite*>(info->sprite)); }

// Without the hook the sprite counts as alive.
bool sprite_dead(_waypointinfo* info) { return GAMESPRITE_OPS.dead && GAMESPRITE_OPS.dead(info->sprite); }

void put(_waypointinfo* info, int x, int y) {
    if (GAMESPRITE_OPS.setPosition)
        GAMESPRITE_OPS.setPosition(info->sprite, x, y);
}

void process_action(_waypointinfo* info, int direction, int moving) {
    _spritemethods* m = row(info);
    if (m->processAction)
        m->processAction(reinterpret_cast<_sprite*>(info->sprite), direction, moving, 0);
}

// Time stamps are 32-bit milliseconds; a walk longer than they reach ends at
// their last value instead of wrapping into the past.
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

void destroy_info(_object* o) { waypointinfo_free(reinterpret_cast<_waypointinfo*>(o)); }

}  // namespace

_waypointinfo* waypointinfo_create(_gamesprite* sprite) {
    waypointinfo_register_kind();
    auto* info = reinterpret_cast<_waypointinfo*>(object_create(TAG_WAYPOINTINFO, sizeof(_waypointinfo)));
    if (!info)
        return nullptr;
    // Stored without adding a reference: the sprite owns this record, and a counted pointer back
    // would keep both alive.
    info->sprite = sprite;
    return info;
}

void waypointinfo_free(_waypointinfo* info) {
    if (info)
        Memory_Free(info);
}

int waypointinfo_normalise_angle(int angle) {
    // The remainder keeps the sign of the angle, so negative results are lifted by a full turn:
    // -450 leaves -90, which becomes 270, and 720 becomes 0.
    int64_t r = static_cast<int64_t>(angle) % 360;
    return static_cast<int>(r < 0 ? r + 360 : r);
}

int waypointinfo_effective_speed(_waypointinfo* info) {
    int addOn = GAMESPRITE_OPS.speedAddOn ? GAMESPRITE_OPS.speedAddOn(info->sprite) : 0;
    if (info->speed == 0 || addOn < -99)
        return 0;
    // The add-on is a percentage: speed 150 with add-on 20 gives 180, with -50 gives 75. Integer
    // division can end at 0, as speed 1 with -50 does, and a negative speed also counts as 0.
    int64_t speed = static_cast<int64_t>(info->speed) * (addOn + 100) / 100;
    return speed > 0 ? saturate(speed) : 0;
}

void waypointinfo_add_way_point2(_waypointinfo* info, int x, int y, uint8_t, int angle, int, int speed,
                                 uint8_t faceAtEnd, int packedEnd) {
    if (!info || !info->sprite || sprite_dead(info))
        return;
    // The walk begins where the sprite stands now, even in the middle of an earlier walk, which
    // this one replaces.
    info->startX = sprite_x(info);
    info->startY = sprite_y(info);
    if (packedEnd > 0) {
        // The packed form overrides x and y: 0x00640032 means (100, 50). The low half is read
        // without a sign, 0 to 65535.
        info->endX = packedEnd >> 16;
        info->endY = packedEnd & 0xFFFF;
    } else {
        info->endX = x;
        info->endY = y;
    }
    // A new order cancels a second leg still waiting from the old one.
    info->secondLeg = 0;
    info->speed = speed;
    info->faceAtEnd = faceAtEnd ? 1 : 0;
    if (faceAtEnd)
        info->faceAngle = waypointinfo_normalise_angle(angle);
    info->active = 1;
    // The walk is timed first, because that call also yields the direction the moving action
    // needs.
    process_action(info, waypointinfo_start_way_point(info), 1);
}

void waypointinfo_add_way_point1(_waypointinfo* info, int x, int y, int speed) {
    // The -1 turns the packed end off, so x and y are used; the sprite gets no facing at the end.
    waypointinfo_add_way_point2(info, x, y, 0, 0, 0, speed, 0, -1);
}

int waypointinfo_start_way_point(_waypointinfo* info) {
    if (!info || !info->sprite)
        return 0;
    info->distance = MathUtils::distance(info->startX, info->startY, info->endX, info->endY);
    // Without the hook the sprite counts as four-way.
    int fourWay = GAMESPRITE_OPS.fourWay ? GAMESPRITE_OPS.fourWay(info->sprite) : 1;
    int direction = tools_calulate_dir(info->startX, info->startY, info->endX, info->endY, fourWay ? 1 : 0);
    // A walk of no length keeps the old time stamps; waypointinfo_process_way_point ends it by
    // position instead.
    if (info->distance <= 0)
        return direction;
    info->startTime = info->endTime = SystemUtils::getTimeStamp();
    int speed = waypointinfo_effective_speed(info);
    // 300 pixels at 150 per second end 2000 ms after the start.
    if (speed > 0)
        info->endTime = saturate(info->startTime + static_cast<int64_t>(info->distance) * 1000 / speed);
    return direction;
}

void waypointinfo_process_way_point(_waypointinfo* info) {
    if (!info || !info->sprite || !info->active)
        return;
    int now = SystemUtils::getTimeStamp();
    int x = sprite_x(info);
    int y = sprite_y(info);
    // Near means the same 5-pixel cell on both axes, not a distance: 12 and 14 share cell 2, while
    // 14 and 15 do not match.
    bool near = x / 5 == info->endX / 5 && y / 5 == info->endY / 5;
    // A walk at no effective speed (speed 0, an add-on of -100 or below, a
    // speed the add-on rounds to 0) keeps its end time at its start, so it
    // snaps to its end here on the next tick: the server's move still
    // places a rooted sprite.
    if (now > info->endTime || sprite_dead(info) || near) {
        put(info, info->endX, info->endY);
        waypointinfo_finish_way_point(info, 1);
        return;
    }
    // Guards the divisions by distance below. The walk stays active here; once the sprite stands
    // on the end, the next tick finds it near and finishes.
    if (info->distance <= 0) {
        put(info, info->endX, info->endY);
        return;
    }
    // The walk runs 100 ms ahead of the clock.
    int64_t travelled = static_cast<int64_t>(waypointinfo_effective_speed(info)) *
                        (static_cast<int64_t>(now) - info->startTime + 100) / 1000;
    // The place is the start plus the travelled share of each axis. From (0, 0) to (300, 400),
    // distance 500, at speed 100 and 900 ms after the start, travelled is 100 and the sprite goes
    // to (60, 80).
    int64_t nx = info->startX + travelled * (static_cast<int64_t>(info->endX) - info->startX) / info->distance;
    int64_t ny = info->startY + travelled * (static_cast<int64_t>(info->endY) - info->startY) / info->distance;
    put(info, saturate(nx), saturate(ny));
}

void waypointinfo_finish_way_point(_waypointinfo* info, uint8_t stop) {
    if (!info || !info->sprite)
        return;
    // A stored second leg starts from where the sprite is now. Its flag is cleared so that the
    // next finish really ends the walk, and stop is ignored because the sprite keeps moving.
    if (info->secondLeg) {
        info->startX = sprite_x(info);
        info->startY = sprite_y(info);
        info->endX = info->legX;
        info->endY = info->legY;
        info->speed = info->legSpeed;
        info->secondLeg = 0;
        info->active = 1;
        process_action(info, waypointinfo_start_way_point(info), 1);
        return;
    }
    info->active = 0;
    _sprite* sprite = reinterpret_cast<_sprite*>(info->sprite);
    if (info->faceAtEnd) {
        // The angle becomes a direction by way of a point: one is placed wayPointSetting away from
        // the sprite at that angle, and the direction towards it is taken.
        int64_t length = GAME_CONFIG ? GAME_CONFIG->wayPointSetting : 0;
        int x = sprite_x(info);
        int y = sprite_y(info);
        int64_t tx = x + MathUtils::cos(info->faceAngle) * length / 10000;
        int64_t ty = y + MathUtils::sin(info->faceAngle) * length / 10000;
        int direction = tools_calulate_dir(x, y, saturate(tx), saturate(ty), 1);
        if (GAMESPRITE_OPS.setDirection)
            GAMESPRITE_OPS.setDirection(info->sprite, direction);
        if (row(info)->setAnimateDirection)
            row(info)->setAnimateDirection(sprite, direction);
    }
    if (stop) {
        // Reads the direction back from the sprite, so the facing above must be set first for the
        // standing action to show it.
        int direction = GAMESPRITE_OPS.direction ? GAMESPRITE_OPS.direction(info->sprite) : 0;
        process_action(info, direction, 0);
    }
}

void waypointinfo_set_way_point_animate(_waypointinfo* info, int index) {
    if (!info || !info->sprite || (GAMESPRITE_OPS.dead && GAMESPRITE_OPS.dead(info->sprite)))
        return;
    // Every game sprite begins with the sprite record.
    _vector* layers = reinterpret_cast<_sprite*>(info->sprite)->layerPlayers;
    // An empty list, or one whose first entry is null, leaves nothing to compare with, so no layer
    // is changed.
    const int n = vector_size(layers);
    auto* first = n > 0 ? reinterpret_cast<_animateplayer*>(vector_get_noref(layers, 0)) : nullptr;
    if (!first)
        return;
    // Layers with another animate count are left alone, since the index is chosen for the first
    // layer's set.
    const int count = animateplayer_get_animate_count(first);
    for (int i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<_animateplayer*>(vector_get_noref(layers, i));
        if (p && animateplayer_get_animate_count(p) == count)
            animateplayer_set_animate_by_index(p, index);
    }
}

void waypointinfo_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_WAYPOINTINFO, destroy_info);
        return true;
    }();
    (void)done;
}
