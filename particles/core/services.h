// The particle core's seams: what the manager needs from the libraries above
// it (the emitter and affector kinds, the script compiler). The fallbacks do
// nothing; the entry bridge fills the table at start-up and resets it at
// shutdown, and the test fixture in tests/support fills the same set.
#pragma once

class ParticleSystemManager;

struct ParticleServices {
    // Registers the built-in emitter and affector factories with a new manager.
    void (*installPlugins)(ParticleSystemManager* manager);
    // Frees the script compiler's manager when the particle manager goes.
    void (*releaseCompiler)();
};

// The table in use; its slots are never null.
const ParticleServices& particle_services();
// Installs the slots that are not null (the others keep their fallbacks).
void particle_services_install(const ParticleServices& services);
// Back to the fallbacks.
void particle_services_reset();
