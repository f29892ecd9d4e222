// Registration of the built-in affector kinds.
#include "particles/affectors/AffectorFactories.h"

#include "particles/affectors/ColourFaderAffector.h"
#include "particles/affectors/ColourFaderAffector2.h"
#include "particles/affectors/ColourFadingAffector.h"
#include "particles/affectors/ColourImageAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "particles/affectors/DeflectorPlaneAffector.h"
#include "particles/affectors/DirectionRandomiserAffector.h"
#include "particles/affectors/LinearForceAffector.h"
#include "particles/affectors/MovementAffector.h"
#include "particles/affectors/RevolutionAffector.h"
#include "particles/affectors/RotationAffector.h"
#include "particles/affectors/ScaleAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"
#include "particles/core/ParticleSystemManager.h"

// Each factory is created here with new and handed over as a raw pointer. Nothing in this function
// keeps or frees it, so from then on its lifetime is in the manager's hands. The manager is used
// without a null check and must exist. A second call on the same manager would hand it a second
// set of factories with the same names. A new affector kind needs its header included above and
// its own line here.
void installAffectorFactories(ParticleSystemManager* manager) {
    manager->addAffectorFactory(new LinearForceAffectorFactory());
    manager->addAffectorFactory(new ColourFaderAffectorFactory());
    // The type name this factory gives is "ColourFader2", although the class carries its 2 after
    // "Factory".
    manager->addAffectorFactory(new ColourFaderAffectorFactory2());
    manager->addAffectorFactory(new ColourImageAffectorFactory());
    manager->addAffectorFactory(new ColourInterpolatorAffectorFactory());
    manager->addAffectorFactory(new ScaleAffectorFactory());
    manager->addAffectorFactory(new RotationAffectorFactory());
    manager->addAffectorFactory(new DirectionRandomiserAffectorFactory());
    manager->addAffectorFactory(new DeflectorPlaneAffectorFactory());
    manager->addAffectorFactory(new ColourFadingAffectorFactory());
    manager->addAffectorFactory(new MovementAffectorFactory());
    manager->addAffectorFactory(new RevolutionAffectorFactory());
    manager->addAffectorFactory(new ScaleInterpolatorAffectorFactory());
}
