// The sprite layer's seams to the game main object, the program manager and
// the game sprites.
#include "kavro/sprite/spriteservices.h"

SpriteServices SPRITE_SERVICES = {};

void sprite_services_install(const SpriteServices& services) { SPRITE_SERVICES = services; }

void sprite_services_reset() { SPRITE_SERVICES = {}; }

int sprite_frame_counter() { return SPRITE_SERVICES.frameCounter ? SPRITE_SERVICES.frameCounter() : 0; }
