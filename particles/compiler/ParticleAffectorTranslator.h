// ParticleAffectorTranslator: turns an "affector" object into an affector of
// the particle system its enclosing object stands for, setting one parameter
// per property line.
#pragma once

#include "particles/compiler/ScriptTranslator.h"

class ParticleAffector;

class ParticleAffectorTranslator : public ScriptTranslator {
public:
    ParticleAffectorTranslator() : mAffector(nullptr) {}
    void translate(ScriptCompiler* compiler, const AbstractNodePtr& node) override;

    // The affector of the last translation (owned by its system), or null.
    ParticleAffector* getAffector() const { return mAffector; }

private:
    ParticleAffector* mAffector;
};
