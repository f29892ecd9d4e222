// The built-in affector kinds' factories, registered with a new manager.
#pragma once

class ParticleSystemManager;

// Registers the factories of the affector types with the manager, in the
// order of their type names: "LinearForce", "ColourFader", "ColourFader2",
// "ColourImage", "ColourInterpolator", "Scaler", "Rotator",
// "DirectionRandomiser", "DeflectorPlane", "ColourFading", "Movement",
// "Revolution", "ScaleInterpolator". Each type adds its factory here as it
// is built.
void installAffectorFactories(ParticleSystemManager* manager);
