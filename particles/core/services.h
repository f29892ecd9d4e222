// The particle core's seams: what the manager needs from the libraries above
// it (the emitter and affector kinds, the script compiler). The entry bridge
// fills the table at start-up and resets it at shutdown (tests through its
// fixture).
#pragma once

#include "lib/services_table.h"

class ParticleSystemManager;

#define PARTICLE_SERVICES_SLOTS(X)                                                  \
    /* Registers the built-in emitter and affector factories with a new manager. */ \
    X(void, installPlugins, (ParticleSystemManager * manager))                      \
    /* Frees the script compiler's manager when the particle manager goes. */       \
    X(void, releaseCompiler, ())

struct ParticleServices {
    PARTICLE_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(particle, ParticleServices);
