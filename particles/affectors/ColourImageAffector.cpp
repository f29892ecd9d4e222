/*
 * Colours particles by looking up a table of RGBA entries spread over their life. _initParticle
 * and _affectParticles both go through getColourAt, with fraction 0 for a new particle and the
 * elapsed share of its life for a live one. Colouring needs the enabled flag as well as a table:
 * without the flag neither method touches a particle, and without the table getColourAt leaves the
 * colour as it was. init drops the table, so setImageValue has to come after it.
 */
#include "particles/affectors/ColourImageAffector.h"

#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"

ColourImageAffector::CmdImageAdjust ColourImageAffector::msImageCmd;

ColourImageAffector::ColourImageAffector(ParticleSystem* psys)
    : ParticleAffector(psys), mColourData(nullptr), mColourCount(0), mColouringEnabled(false) {
    mType = "ColourImage";
    if (createParamDictionary("ColourImageAffector"))
        getParamDictionary()->addParameter(ParameterDef("image", "image where the colours come from", PT_STRING),
                                           &msImageCmd);
}

ColourImageAffector::~ColourImageAffector() { delete[] mColourData; }

void ColourImageAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    delete[] mColourData;
    // Must be null after the delete: the destructor and setImageValue delete this pointer again,
    // and getColourAt takes null to mean that there is no table.
    mColourData = nullptr;
}

void ColourImageAffector::setImageValue(const float* values, int16_t count) {
    if (count <= 0 || !values)
        return;
    delete[] mColourData;
    mColourData = new ColourValue[count];
    for (int16_t i = 0; i < count; ++i)
        mColourData[i] = ColourValue(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
    mColourCount = count;
}

void ColourImageAffector::getColourAt(float t, ColourValue& out) const {
    if (!mColourData)
        return;
    const int16_t last = static_cast<int16_t>(mColourCount - 1);
    const float f = static_cast<float>(last) * t;
    // A NaN t counts as birth; TruncToInt keeps a huge one on the last entry.
    const int32_t i = Math::TruncToInt(f);
    if (i < 0 || f != f) {
        out = mColourData[0];
    } else if (i >= last) {
        // Entry i + 1 would lie past the table here, so the last colour is taken unblended.
        out = mColourData[last];
    } else {
        // With 4 entries and t = 0.5, last is 3, f is 1.5 and i is 1, so w = 0.5 mixes entries 1
        // and 2 equally.
        const float w = f - static_cast<float>(i);
        const ColourValue& a = mColourData[i];
        const ColourValue& b = mColourData[i + 1];
        out = ColourValue(a.r * (1.0f - w) + b.r * w, a.g * (1.0f - w) + b.g * w, a.b * (1.0f - w) + b.b * w,
                          a.a * (1.0f - w) + b.a * w);
    }
}

void ColourImageAffector::_initParticle(Particle* p) {
    if (mColouringEnabled)
        getColourAt(0.0f, p->colour);
}

void ColourImageAffector::_affectParticles(ParticleSystem* pSystem, float) {
    if (!mColouringEnabled)
        return;
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // A particle without a lifetime counts as just born.
        float l = p->totalTimeToLive > 0.0f ? 1.0f - p->timeToLive / p->totalTimeToLive : 0.0f;
        if (l > 1.0f)
            l = 1.0f;
        // The negated test also catches NaN, for which l < 0.0f would be false.
        if (!(l >= 0.0f))
            l = 0.0f;
        getColourAt(l, p->colour);
    }
}

std::string ColourImageAffector::CmdImageAdjust::doGet(const void*) const { return std::string(); }
void ColourImageAffector::CmdImageAdjust::doSet(void*, const std::string&) {}
