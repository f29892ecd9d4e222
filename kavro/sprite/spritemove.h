// The game sprites' per-tick walking: the step a speed gives each tick (in
// hundredths of a pixel carried over), and one step in a direction against
// the world's collision, sliding sideways along a wall into a free corridor.
// The game sprite's cycle walks through these; loop thread only.
#pragma once

#include <cstdint>

struct _GameWorld;

// speed x step factor x (add-on + 100) / 1000 plus the carried remainder:
// the whole pixels of this tick; the remainder (sign of the sum) is stored
// back. Marks the configuration's step as computed.
int spritemove_calculate_step(int speed, int addOn, int32_t* remainder);

// Moves (x, y) one step in the direction: straight without collision, else
// as far as the world allows and, when blocked, sideways towards the freer
// side by at most one step while that side stays open for five steps.
void spritemove_handle_move(_GameWorld* world, int32_t* x, int32_t* y, int direction, int step, bool collision);
// The earlier form of the walk: as far as the world allows whenever that is
// above 0; only when fully blocked, sideways towards the freer side by at
// most half a step, without the five-step corridor test.
void spritemove_handle_move1(_GameWorld* world, int32_t* x, int32_t* y, int direction, int step, bool collision);
