// The particle core's services table.
#include "particles/core/services.h"

KAVRO_SERVICES_DEFINE(particle, ParticleServices, PARTICLE_SERVICES_SLOTS)
