// The particle core's services table and its fallbacks.
#include "particles/core/services.h"

namespace {

void no_plugins(ParticleSystemManager*) {}
void no_compiler() {}

constexpr ParticleServices kFallbacks = {no_plugins, no_compiler};

ParticleServices g_services = kFallbacks;

}  // namespace

const ParticleServices& particle_services() { return g_services; }

void particle_services_install(const ParticleServices& s) {
    if (s.installPlugins)
        g_services.installPlugins = s.installPlugins;
    if (s.releaseCompiler)
        g_services.releaseCompiler = s.releaseCompiler;
}

void particle_services_reset() { g_services = kFallbacks; }
