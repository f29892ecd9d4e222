// Step arithmetic and the collision walk with sliding.
#include "kavro/sprite/spritemove.h"

#include <algorithm>

#include "image/tools.h"
#include "config/gameconfig.h"
#include "kavro/world/GameWorld.h"

namespace {

// The feet box is 8 wide and 4 high, centred under the position.
constexpr int kFeetWidth = 8;
constexpr int kFeetHeight = 4;

int dx_of(int direction, int distance) { return tools_calulate_step_with_move_matrix(0, direction, distance); }
int dy_of(int direction, int distance) { return tools_calulate_step_with_move_matrix(1, direction, distance); }

// How far the feet box at (bx, by) may go towards the direction, of distance.
int allowance(_GameWorld* world, int bx, int by, int direction, int distance) {
    return GameWorld_collisionWorld(world, bx + dx_of(direction, distance), by + dy_of(direction, distance),
                                    kFeetWidth, kFeetHeight, direction, distance, bx, by);
}

void move(int32_t* x, int32_t* y, int direction, int distance) {
    *x += dx_of(direction, distance);
    *y += dy_of(direction, distance);
}

// The side a blocked walk from the feet box (bx, by) slides towards, and the
// room there: both sides are probed i steps away for i = 1, 1 + increment,
// ... up to the configured attempts; the first i at which they differ picks
// the freer one. With the corridor test that side must also stay open for
// five more steps. -1 when both sides are closed or nothing was decided.
int slide_side(_GameWorld* world, int bx, int by, int direction, int step, bool corridor, int* room) {
    const bool vertical = direction == 0 || direction == 3;
    const int first = vertical ? 2 : 3;
    const int second = vertical ? 1 : 0;
    const int attempts = GAME_CONFIG ? GAME_CONFIG->slideAttempts : 10;
    // An increment below 1 would never end the probing.
    const int increment = std::max(1, GAME_CONFIG ? GAME_CONFIG->slideIncrement : 1);
    for (int i = 1; i <= attempts; i += increment) {
        const int64_t wide = static_cast<int64_t>(i) * step;
        if (wide > 0x3FFFFFFF)
            return -1;
        const int distance = static_cast<int>(wide);
        const int a = allowance(world, bx, by, first, distance);
        const int b = allowance(world, bx, by, second, distance);
        if (a == b) {
            if (a == 0)
                return -1;
            continue;
        }
        const int side = a > b ? first : second;
        *room = std::max(a, b);
        if (corridor) {
            const int sx = bx + dx_of(side, distance);
            const int sy = by + dy_of(side, distance);
            if (allowance(world, sx, sy, side, 5 * step) < 5 * step)
                return -1;
        }
        return side;
    }
    return -1;
}

// Steps come from speeds: a step too large for the five-step probe is not
// a walk.
bool walkable_step(int step) { return step > 0 && step <= 0x0FFFFFFF; }

}  // namespace

int spritemove_calculate_step(int speed, int addOn, int32_t* remainder) {
    int64_t factor = GAME_CONFIG ? GAME_CONFIG->stepFactor : 80;
    int64_t b = static_cast<int64_t>(speed) * factor * (static_cast<int64_t>(addOn) + 100) / 1000 + *remainder;
    if (GAME_CONFIG)
        GAME_CONFIG->stepComputed = 1;
    *remainder = static_cast<int32_t>(b % 100);
    return static_cast<int>(b / 100);
}

void spritemove_handle_move(_GameWorld* world, int32_t* x, int32_t* y, int direction, int step, bool collision) {
    if (!collision) {
        move(x, y, direction, step);
        return;
    }
    if (!walkable_step(step))
        return;
    const int bx = *x - kFeetWidth / 2;
    const int by = *y - kFeetHeight;
    int allowed = allowance(world, bx, by, direction, step);
    if (allowed >= step) {
        move(x, y, direction, allowed);
        return;
    }
    if (allowed > 0)
        move(x, y, direction, allowed);
    int room = 0;
    const int side = slide_side(world, bx, by, direction, step, true, &room);
    if (side >= 0)
        move(x, y, side, std::min(room, step));
}

void spritemove_handle_move1(_GameWorld* world, int32_t* x, int32_t* y, int direction, int step, bool collision) {
    if (!collision) {
        move(x, y, direction, step);
        return;
    }
    if (!walkable_step(step))
        return;
    const int bx = *x - kFeetWidth / 2;
    const int by = *y - kFeetHeight;
    const int allowed = allowance(world, bx, by, direction, step);
    if (allowed > 0) {
        move(x, y, direction, allowed);
        return;
    }
    int room = 0;
    const int side = slide_side(world, bx, by, direction, step, false, &room);
    if (side >= 0)
        move(x, y, side, std::min(room, step / 2));
}
