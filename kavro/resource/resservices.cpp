// The resource layer's services table; see resservices.h.
#include "kavro/resource/resservices.h"

ResourceServices RES_SERVICES = {};

void resservices_reset() { RES_SERVICES = ResourceServices{}; }
