// The world's services table: see worldservices.h.
#include "kavro/world/worldservices.h"

WorldServices WORLD_SERVICES = {};

void worldservices_reset() { WORLD_SERVICES = {}; }
