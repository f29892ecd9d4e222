// The built-in emitter kinds' factories, registered with a new manager.
#pragma once

class ParticleSystemManager;

// Registers "Point", "Box", "Ellipsoid", "Cylinder", "Ring",
// "HollowEllipsoid" and "Polar", in that order.
void installEmitterFactories(ParticleSystemManager* manager);
