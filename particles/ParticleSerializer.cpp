// The particle template file reader and writer. Each record kind is
// described once, by a visitor that walks its fields in file order; the
// same visitor reads a record (through ReadFields) and writes it (through
// WriteFields), so the two can never disagree on the layout.
#include "lib/log.h"
#include "particles/ParticleSerializer.h"


#include <cmath>
#include <memory>

#include "image/imageset.h"
#include "lib/gzip.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/safename.h"
#include "lib/saturate.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "particles/affectors/ColourFaderAffector.h"
#include "particles/affectors/ColourFaderAffector2.h"
#include "particles/affectors/ColourFadingAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "particles/affectors/DeflectorPlaneAffector.h"
#include "particles/affectors/DirectionRandomiserAffector.h"
#include "particles/emitters/HollowEllipsoidEmitter.h"
#include "particles/affectors/LinearForceAffector.h"
#include "particles/affectors/MovementAffector.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/emitters/PolarEmitter.h"
#include "particles/affectors/RevolutionAffector.h"
#include "particles/emitters/RingEmitter.h"
#include "particles/affectors/RotationAffector.h"
#include "particles/affectors/ScaleAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"

// All three hooks start out null, and the code below tests each one before calling it. Without
// findResource, ImportFile refuses every name and a picture can come only from a cache.
ParticleResourceServices PARTICLE_RESOURCE_SERVICES = {nullptr, nullptr, nullptr};
// Owns the implementations: clearImpls deletes them. The map is ordered by version, so its last
// entry is the newest layout, which export picks when no version is named.
std::map<uint16_t, ParticleSerializerImpl*> ParticleSerializer::_version2serializerImpl;

namespace {

// The registered objects go with the process (after the map's own
// definition above, so before the map itself).
struct ReleaseImplsAtExit {
    ~ReleaseImplsAtExit() { ParticleSerializer::clearImpls(); }
} g_releaseImplsAtExit;

}  // namespace

namespace {

// ---------------------------------------------------------------- field visitors

// Reading: each call fills its value from the file and returns true, so
// the caller applies it.
struct ReadFields {
    TemplateReader& in;
    float scale;
    bool real(float& v) {
        // Reals are stored as 32-bit integers multiplied by the scale: with a scale of 1000, a
        // stored 1500 reads as 1.5. The integer becomes a float before the division, so beyond 24
        // bits the lowest digits are rounded away. A failed reader supplies 0 here.
        v = static_cast<float>(in.s32()) / scale;
        return true;
    }
    // An angle is stored as the plain real of its radians, the same number that WriteFields takes
    // from valueRadians.
    bool radian(Radian& v) {
        float f;
        real(f);
        v = Radian(f);
        return true;
    }
    bool vec(Vector3& v) {
        real(v.x);
        real(v.y);
        real(v.z);
        return true;
    }
    bool colour(ColourValue& c) {
        real(c.r);
        real(c.g);
        real(c.b);
        real(c.a);
        return true;
    }
    bool flag(bool& b) {
        b = in.boolean();
        return true;
    }
    bool integer(int32_t& v) {
        v = in.s32();
        return true;
    }
    // The stage count in the file; stages from 6 on are read and dropped.
    int stages() {
        // A negative count, like the 0 that a failed reader returns, means no stages, so the loop
        // in stageFields does not run.
        const int n = in.s8();
        return n > 0 ? n : 0;
    }
};

// Writing: each call writes its value and returns false, so nothing is set.
struct WriteFields {
    _OutputStream* out;
    float scale;
    // Takes a reference only to match ReadFields; the value is left as it was. That lets
    // affectorFields pass an affector's own members straight in.
    bool real(float& v) {
        // Truncated toward zero in single precision; held inside int.
        const float scaled = v * scale;
        // With a scale of 100, -2.567 is written as -256 and reads back as -2.56: whatever is
        // finer than one part of the scale is lost in a round trip.
        OutputStream_Write_Int(out, saturate_to_int(scaled));
        return false;
    }
    bool radian(Radian& v) {
        float f = v.valueRadians();
        return real(f);
    }
    bool vec(Vector3& v) {
        real(v.x);
        real(v.y);
        return real(v.z);
    }
    bool colour(ColourValue& c) {
        real(c.r);
        real(c.g);
        real(c.b);
        return real(c.a);
    }
    bool flag(bool& b) {
        OutputStream_Write_Boolean(out, b ? 1 : 0);
        return false;
    }
    bool integer(int32_t& v) {
        OutputStream_Write_Int(out, v);
        return false;
    }
    int stages() {
        // The writer puts out the full number of stages whether or not an affector uses them all,
        // and stageFields then writes exactly as many pairs as this count announces.
        OutputStream_Write_Byte(out, static_cast<int>(kAffectorStages));
        return static_cast<int>(kAffectorStages);
    }
};

// Each block loads the current value into a local and hands it to the visitor. A reader overwrites
// the local and returns true, so the setter runs; a writer stores it and returns false, so the
// setter is skipped. The order of the blocks is the file layout, so moving, adding or dropping one
// makes existing files unreadable.
template <class IO>
void baseEmitterFields(ParticleEmitter* e, IO& io) {
    Vector3 position = e->getPosition();
    if (io.vec(position))
        e->setPosition(position);
    float rate = e->getEmissionRate();
    if (io.real(rate))
        e->setEmissionRate(rate);
    Vector3 direction = e->getDirection();
    if (io.vec(direction))
        e->setDirection(direction);
    Radian angle = e->getAngle();
    if (io.radian(angle))
        e->setAngle(angle);
    // A range has one setter for both ends, so the result of the first call is ignored and the
    // pair is applied once the second value is in. The later ranges work the same way.
    float lo = e->getMinParticleVelocity(), hi = e->getMaxParticleVelocity();
    io.real(lo);
    if (io.real(hi))
        e->setParticleVelocity(lo, hi);
    lo = e->getMinTimeToLive();
    hi = e->getMaxTimeToLive();
    io.real(lo);
    if (io.real(hi))
        e->setTimeToLive(lo, hi);
    ColourValue start = e->getColourRangeStart(), end = e->getColourRangeEnd();
    io.colour(start);
    if (io.colour(end))
        e->setColour(start, end);
    float startTime = e->getStartTime();
    if (io.real(startTime))
        e->setStartTime(startTime);
    lo = e->getMinDuration();
    hi = e->getMaxDuration();
    io.real(lo);
    if (io.real(hi))
        e->setDuration(lo, hi);
    lo = e->getMinRepeatDelay();
    hi = e->getMaxRepeatDelay();
    io.real(lo);
    if (io.real(hi))
        e->setRepeatDelay(lo, hi);
}

// Follows the base fields in the record. Width, height and depth travel as one vector of three
// reals, 12 bytes in the file.
template <class IO>
void areaFields(AreaEmitter* e, IO& io) {
    Vector3 size(e->getWidth(), e->getHeight(), e->getDepth());
    if (io.vec(size))
        e->setSize(size);
}

// Follows the area fields in the record, so the outer size has already been set when the inner one
// is applied.
template <class IO>
void hollowFields(HollowEllipsoidEmitter* e, IO& io) {
    Vector3 inner(e->getInnerSizeX(), e->getInnerSizeY(), e->getInnerSizeZ());
    if (io.vec(inner))
        e->setInnerSize(inner.x, inner.y, inner.z);
}

// A ring stores two inner sizes, not the three of a hollow ellipsoid, so the two records differ in
// length by one real.
template <class IO>
void ringFields(RingEmitter* e, IO& io) {
    float x = e->getInnerSizeX(), y = e->getInnerSizeY();
    io.real(x);
    if (io.real(y))
        e->setInnerSize(x, y);
}

template <class IO>
void polarFields(PolarEmitter* e, IO& io) {
    // Minimum, maximum and step for radius, then theta, then phi. This is the file order, and the
    // setters below pick the values out by the same positions.
    float v[9] = {e->getRadiusMin(), e->getRadiusMax(), e->getRadiusStep(), e->getThetaMin(), e->getThetaMax(),
                  e->getThetaStep(), e->getPhiMin(),    e->getPhiMax(),    e->getPhiStep()};
    // A visitor gives the same answer on every call, so the answer to the last of the nine tells
    // whether the whole array was read or written.
    bool reading = false;
    for (float& f : v)
        reading = io.real(f);
    if (reading) {
        e->setRadiusMin(v[0]);
        e->setRadiusMax(v[1]);
        e->setRadiusStep(v[2]);
        e->setThetaMin(v[3]);
        e->setThetaMax(v[4]);
        e->setThetaStep(v[5]);
        e->setPhiMin(v[6]);
        e->setPhiMax(v[7]);
        e->setPhiStep(v[8]);
    }
    // The local is loaded anew from the matching getter before each flag. A writer stores what the
    // local holds, so a stale value would end up in the file.
    bool b = e->getUsePolarStep();
    if (io.flag(b))
        e->setUsePolarStep(b);
    b = e->getFlipYZAxis();
    if (io.flag(b))
        e->setFlipYZAxis(b);
    int32_t count = e->getResetRadiusCount();  // a plain int, not scaled
    if (io.integer(count))
        e->setResetRadiusCount(count);
    b = e->getResetRadius();
    if (io.flag(b))
        e->setResetRadius(b);
}

// Stage lists: a count, then (time, value) per stage; stages from 6 on do
// not exist, so their values are read and dropped.
template <class IO, class A, class V, class GetV, class SetV>
void stageFields(A* a, IO& io, GetV getValue, SetV setValue, bool (IO::*field)(V&)) {
    // Two colour stages take 41 bytes: one for the count, then 4 for the time and 16 for the
    // colour, twice. The getters and setters below are called for every index up to the count in
    // the file, so an affector class used here must tolerate an index past its last stage.
    const int n = io.stages();
    for (int i = 0; i < n; ++i) {
        const unsigned u = static_cast<unsigned>(i);
        float t = a->getTimeAdjust(u);
        V v = getValue(a, u);
        io.real(t);
        // The member pointer selects the encoding of the stage value: colour, real or vec. Time
        // and value are both taken from the file before either is applied, and a writer applies
        // neither.
        if ((io.*field)(v)) {
            a->setTimeAdjust(u, t);
            setValue(a, u, v);
        }
    }
}

// Carries one float between an object and the visitor through a getter and setter pair. It is a
// macro because the accessor names differ for each field; the do-while wrapper makes each use a
// single statement.
#define KAVRO_FLOAT_FIELD(io, obj, get, set) \
    do {                                     \
        float v_ = (obj)->get();             \
        if ((io).real(v_))                   \
            (obj)->set(v_);                  \
    } while (0)

// Serves both directions for every affector type. The type name alone decides the static_cast, so
// the factory registered under a name must make exactly the class named in that branch. An unknown
// type returns false before anything is read or written, and both callers treat that as a failure.
template <class IO>
bool affectorFields(ParticleAffector* affector, IO& io) {
    const std::string& type = affector->getType();
    if (type == "LinearForce") {
        auto* a = static_cast<LinearForceAffector*>(affector);
        Vector3 f = a->getForceVector();
        if (io.vec(f))
            a->setForceVector(f);
    } else if (type == "ColourFader") {
        auto* a = static_cast<ColourFaderAffector*>(affector);
        KAVRO_FLOAT_FIELD(io, a, getRedAdjust, setRedAdjust);
        KAVRO_FLOAT_FIELD(io, a, getGreenAdjust, setGreenAdjust);
        KAVRO_FLOAT_FIELD(io, a, getBlueAdjust, setBlueAdjust);
        KAVRO_FLOAT_FIELD(io, a, getAlphaAdjust, setAlphaAdjust);
    } else if (type == "ColourFader2") {
        auto* a = static_cast<ColourFaderAffector2*>(affector);
        KAVRO_FLOAT_FIELD(io, a, getRedAdjust1, setRedAdjust1);
        KAVRO_FLOAT_FIELD(io, a, getGreenAdjust1, setGreenAdjust1);
        KAVRO_FLOAT_FIELD(io, a, getBlueAdjust1, setBlueAdjust1);
        KAVRO_FLOAT_FIELD(io, a, getAlphaAdjust1, setAlphaAdjust1);
        KAVRO_FLOAT_FIELD(io, a, getRedAdjust2, setRedAdjust2);
        KAVRO_FLOAT_FIELD(io, a, getGreenAdjust2, setGreenAdjust2);
        KAVRO_FLOAT_FIELD(io, a, getBlueAdjust2, setBlueAdjust2);
        KAVRO_FLOAT_FIELD(io, a, getAlphaAdjust2, setAlphaAdjust2);
        KAVRO_FLOAT_FIELD(io, a, getStateChange, setStateChange);
    } else if (type == "ColourImage") {
        // No fields.
    } else if (type == "ColourInterpolator") {
        auto* a = static_cast<ColourInterpolatorAffector*>(affector);
        // The accessors are passed as small functions because each affector names its stage value
        // differently, while the layout of count, time and value is shared.
        stageFields(a, io, [](ColourInterpolatorAffector* x, unsigned i) { return x->getColourAdjust(i); },
                    [](ColourInterpolatorAffector* x, unsigned i, const ColourValue& c) { x->setColourAdjust(i, c); },
                    &IO::colour);
    } else if (type == "Scaler") {
        auto* a = static_cast<ScaleAffector*>(affector);
        KAVRO_FLOAT_FIELD(io, a, getAdjust, setAdjust);
    } else if (type == "Rotator") {
        auto* a = static_cast<RotationAffector*>(affector);
        Radian r = a->getRotationRangeStart();
        if (io.radian(r))
            a->setRotationRangeStart(r);
        // Loaded again from its own getter: when writing, r would otherwise still hold the range
        // start.
        r = a->getRotationRangeEnd();
        if (io.radian(r))
            a->setRotationRangeEnd(r);
        r = a->getRotationSpeedRangeStart();
        if (io.radian(r))
            a->setRotationSpeedRangeStart(r);
        r = a->getRotationSpeedRangeEnd();
        if (io.radian(r))
            a->setRotationSpeedRangeEnd(r);
    } else if (type == "DirectionRandomiser") {
        auto* a = static_cast<DirectionRandomiserAffector*>(affector);
        KAVRO_FLOAT_FIELD(io, a, getRandomness, setRandomness);
        KAVRO_FLOAT_FIELD(io, a, getScope, setScope);
        bool keep = a->getKeepVelocity();
        if (io.flag(keep))
            a->setKeepVelocity(keep);
    } else if (type == "DeflectorPlane") {
        auto* a = static_cast<DeflectorPlaneAffector*>(affector);
        Vector3 v = a->getPlanePoint();
        if (io.vec(v))
            a->setPlanePoint(v);
        v = a->getPlaneNormal();
        if (io.vec(v))
            a->setPlaneNormal(v);
        KAVRO_FLOAT_FIELD(io, a, getBounce, setBounce);
    } else if (type == "ColourFading") {
        auto* a = static_cast<ColourFadingAffector*>(affector);
        // These members are handed to the visitor directly, so a read lands in them at once and no
        // setter is needed; the return value can be ignored.
        io.real(a->mRepeatTimes);
        io.real(a->mOpacity);
        io.real(a->mFadeInTime);
        io.real(a->mFadeOutTime);
        stageFields(a, io, [](ColourFadingAffector* x, unsigned i) { return x->getColourAdjust(i); },
                    [](ColourFadingAffector* x, unsigned i, const ColourValue& c) { x->setColourAdjust(i, c); },
                    &IO::colour);
    } else if (type == "Movement") {
        auto* a = static_cast<MovementAffector*>(affector);
        io.flag(a->mUseStartVelocity);
        // The order of this list is the file order. The seven vectors take 84 bytes, 12 each,
        // after the one-byte flag.
        for (Vector3* v : {&a->mStartVelocityMin, &a->mStartVelocityMax, &a->mAcceleration, &a->mVelocityLossMin,
                           &a->mVelocityLossMax, &a->mRandomnessMin, &a->mRandomnessMax})
            io.vec(*v);
    } else if (type == "Revolution") {
        auto* a = static_cast<RevolutionAffector*>(affector);
        io.radian(a->mRotationSpeed);
        io.vec(a->mRotationAxis);
        io.real(a->mRadiusIncrement);
        io.vec(a->mCenterOffsetMin);
        io.vec(a->mCenterOffsetMax);
        io.flag(a->mUseRadiusIncrementScale);
        io.real(a->mRepeatTimes);
        // Here a stage value is a single real, so a stage takes 8 bytes: 4 for the time and 4 for
        // the radius adjustment.
        stageFields(a, io, [](RevolutionAffector* x, unsigned i) { return x->getRadiusIncrementAdjust(i); },
                    [](RevolutionAffector* x, unsigned i, const float& v) { x->setRadiusIncrementAdjust(i, v); },
                    &IO::real);
    } else if (type == "ScaleInterpolator") {
        auto* a = static_cast<ScaleInterpolatorAffector*>(affector);
        KAVRO_FLOAT_FIELD(io, a, getWidthRangeStart, setWidthRangeStart);
        KAVRO_FLOAT_FIELD(io, a, getWidthRangeEnd, setWidthRangeEnd);
        KAVRO_FLOAT_FIELD(io, a, getHeightRangeStart, setHeightRangeStart);
        KAVRO_FLOAT_FIELD(io, a, getHeightRangeEnd, setHeightRangeEnd);
        bool b = a->getUseConstantScale();
        if (io.flag(b))
            a->setUseConstantScale(b);
        Vector3 c = a->getConstantScale();
        if (io.vec(c))
            a->setConstantScale(c);
        // The flag is fetched again because b still holds the constant-scale setting, which a
        // writer would otherwise store a second time.
        b = a->getUseInterpolatedScale();
        if (io.flag(b))
            a->setUseInterpolatedScale(b);
        stageFields(a, io, [](ScaleInterpolatorAffector* x, unsigned i) { return x->getScaleAdjust(i); },
                    [](ScaleInterpolatorAffector* x, unsigned i, const Vector3& v) { x->setScaleAdjust(i, v); },
                    &IO::vec);
    } else {
        return false;
    }
    return true;
}

#undef KAVRO_FLOAT_FIELD

// Decides whether a system record carries the billboard type and its two direction vectors. Import
// and export both ask this function, so the length of the record depends on the renderer name;
// adding a name here changes the layout for files that already use it.
bool billboard_renderer(const std::string& name) { return name == "billboard" || name == "texcoord_billboard"; }

// ---------------------------------------------------------------- pictures

// Gives a template its picture: the image set cached under the material
// name with ".png", else one cut from that resource, bound into the
// "particle" pool and cached, so every template of that material shares it
// and the picture is read and bound once. `local` holds the sets this file
// made, for a run without an animation cache.
void equip_picture(ParticleSystem* ps, std::map<std::string, _object*>& local) {
    // The same key names the cached set, the resource to load and the entry in local, so templates
    // share a picture exactly when their material names match.
    const std::string key = ps->getMaterialName() + ".png";
    _wstring* name = string_create4(key.c_str());
    // The material name comes from the file: only a plain name is looked up.
    if (!safename_is_plain_w(name)) {
        release_field(name);
        return;
    }
    _object* set = PARTICLE_RESOURCE_SERVICES.getCachedAnimate ? PARTICLE_RESOURCE_SERVICES.getCachedAnimate(name)
                                                                : nullptr;
    if (set && !object_has_tag(set, TAG_IMAGESET))
        release_field(set);  // something else lives under that name: no picture
    else if (!set && local.count(key))
        set = object_addref(local[key]);
    else if (!set) {
        _bytearr* bytes = PARTICLE_RESOURCE_SERVICES.findResource ? PARTICLE_RESOURCE_SERVICES.findResource(name)
                                                                  : nullptr;
        // When the resource is missing or cannot be cut into a set, set stays null and the
        // template goes without a picture. Nothing is noted in local, so the next template of the
        // same material tries again.
        if (bytes) {
            _imageset* made = imageset_create8(bytes, ps->getImageRows(), ps->getImageColumns());
            release_field(bytes);
            if (made) {
                _wstring* pool = string_create4("particle");
                imageset_bindTexture(made, pool, name, 1, ps->getImageRepeat());
                release_field(pool);
                if (PARTICLE_RESOURCE_SERVICES.addAnimateToCache)
                    PARTICLE_RESOURCE_SERVICES.addAnimateToCache(name, &made->head);
                // This adds a second reference for the map, which Import releases after the last
                // template. The reference from creation passes to set and is released below, once
                // the template has been given the picture.
                local[key] = object_addref(&made->head);
                set = &made->head;
            }
        }
    }
    if (set) {
        ps->setImageSet(set);
        release_field(set);
    }
    release_field(name);
}

}  // namespace

// ---------------------------------------------------------------- reader

// The cursor answers 0 once short; the reader keeps the first reason.
template <typename T>
T TemplateReader::checked(T value) {
    // The check comes after the read, because only then does the cursor know whether it ran short.
    // From the first failure on, the read functions below no longer touch the cursor.
    if (!mCursor.ok())
        fail("file truncated");
    return value;
}

// Once anything has failed, a short file or a value an importer rejected, every read gives 0.
// Importers can therefore run on to the end of a record and test failed() once, instead of after
// each field.
int TemplateReader::s8() { return failed() ? 0 : checked(mCursor.s8()); }
int TemplateReader::s16() { return failed() ? 0 : checked(mCursor.s16()); }
int32_t TemplateReader::s32() { return failed() ? 0 : checked(mCursor.s32()); }
// One byte; anything but 0 counts as true, though the writer stores only 0 and 1.
bool TemplateReader::boolean() { return s8() != 0; }

std::string TemplateReader::utf() {
    if (failed())
        return std::string();
    _wstring* s = mCursor.utf();
    if (!s) {
        fail("string truncated");
        return std::string();
    }
    char* text = string_to_char(s);
    // Released before the conversion is checked, so that the failure path below does not have to
    // do it.
    object_free(&s->head);
    // An empty name for want of memory would register a template under it.
    if (!text) {
        fail(kOutOfMemory);
        return std::string();
    }
    std::string out = text;
    Memory_Free(text);
    return out;
}

// ---------------------------------------------------------------- encodings

float ParticleSerializerImpl::readfloat(TemplateReader& in) {
    // Uses the record visitor for a single value, so that a loose real and one inside a record
    // share the same encoding and scale.
    ReadFields io{in, mScale};
    float v;
    io.real(v);
    return v;
}

Vector3 ParticleSerializerImpl::readVector3(TemplateReader& in) {
    ReadFields io{in, mScale};
    Vector3 v;
    io.vec(v);
    return v;
}

ColourValue ParticleSerializerImpl::readColourValue(TemplateReader& in) {
    ReadFields io{in, mScale};
    ColourValue c;
    io.colour(c);
    return c;
}

void ParticleSerializerImpl::writefloat(_OutputStream* out, float value) {
    WriteFields io{out, mScale};
    io.real(value);
}

void ParticleSerializerImpl::writeVector3(_OutputStream* out, const Vector3& v) {
    WriteFields io{out, mScale};
    // The visitor takes changeable references for the sake of reading, so a constant vector has to
    // be copied first.
    Vector3 copy = v;
    io.vec(copy);
}

void ParticleSerializerImpl::writeColourValue(_OutputStream* out, const ColourValue& c) {
    WriteFields io{out, mScale};
    ColourValue copy = c;
    io.colour(copy);
}

void ParticleSerializerImpl::writeString(_OutputStream* out, const std::string& s) {
    // The counterpart of TemplateReader::utf: the text is turned into a string object just for the
    // write and released straight after.
    _wstring* w = string_create4(s.c_str());
    OutputStream_Write_UTF(out, w);
    object_free(reinterpret_cast<_object*>(w));
}

// ---------------------------------------------------------------- version 1.0: records

bool ParticleSerializerImpl_v1_0::importSysAttrib(ParticleSystem* ps, TemplateReader& in) {
    // Read into locals, one statement each: C++ does not fix the order in which call arguments are
    // evaluated, so two reads inside one call could swap width and height. The rows, columns and
    // repeat below are read this way for the same reason.
    const float width = readfloat(in);
    const float height = readfloat(in);
    ps->setDefaultDimensions(width, height);
    ps->setSpeedFactor(readfloat(in));
    // Widened with their sign: a negative quota asks for none, and the
    // system holds every quota to its bound.
    ps->setParticleQuota(in.s16());
    ps->setEmittedEmitterQuota(in.s16());
    // Kept in a local because the name decides further down whether billboard fields follow.
    const std::string renderer = in.utf();
    ps->setRenderer(renderer);
    ps->setFileFlag(in.boolean());
    // The names of the child templates, packed into one string. The list that getMoNames makes of
    // it tells the import how many child bodies follow and what each is called.
    ps->setMoNamesString(in.utf());
    ps->setStartTime(readfloat(in));
    ps->setEndTime(readfloat(in));
    ps->setMaterialName(in.utf());
    const int rows = in.s16();
    const int columns = in.s16();
    const int repeat = in.s16();
    ps->setImageGrid(rows, columns, repeat);
    // The origin and billboard type are enums of no fixed width: only their
    // defined values are taken.
    const int origin = in.s16();
    if (origin < BBO_TOP_LEFT || origin > BBO_BOTTOM_RIGHT)
        in.fail("billboard origin out of range");
    // After a failure the centre stands in, so the cast never forms an undefined enum value even
    // though the file is about to be refused. The billboard type is handled likewise with
    // BBT_POINT.
    ps->setBillboardOrigin(static_cast<BillboardOrigin>(in.failed() ? BBO_CENTER : origin));
    ps->setAdditive(in.boolean());
    // These fields are in the file only for the two billboard renderers: 26 bytes, a short and two
    // vectors. For another renderer the flip flag comes next.
    if (billboard_renderer(renderer)) {
        const int type = in.s16();
        if (type < BBT_POINT || type > BBT_PERPENDICULAR_SELF)
            in.fail("billboard type out of range");
        ps->setBillboardType(static_cast<BillboardType>(in.failed() ? BBT_POINT : type));
        ps->setCommonDirection(readVector3(in));
        ps->setCommonUpVector(readVector3(in));
    }
    ps->setTexFlipH(in.boolean());
    return !in.failed();
}

// The two names lead the record and are not part of the shared field visitor, so their order must
// be kept in step with writeBaseEmitter by hand.
bool ParticleSerializerImpl_v1_0::readBaseEmitter(ParticleEmitter* e, TemplateReader& in) {
    e->setName(in.utf());
    e->setEmittedEmitter(in.utf());
    ReadFields io{in, mScale};
    baseEmitterFields(e, io);
    return !in.failed();
}

// Emitter records are layered: the base fields first, then what the derived kind adds. The result
// of the inner call can be ignored because a failure stays in the reader and shows in the return
// value here.
bool ParticleSerializerImpl_v1_0::readAreaEmitter(ParticleEmitter* e, TemplateReader& in) {
    readBaseEmitter(e, in);
    ReadFields io{in, mScale};
    areaFields(static_cast<AreaEmitter*>(e), io);
    return !in.failed();
}

bool ParticleSerializerImpl_v1_0::readHollowEllipsoidEmitter(ParticleEmitter* e, TemplateReader& in) {
    readAreaEmitter(e, in);
    ReadFields io{in, mScale};
    hollowFields(static_cast<HollowEllipsoidEmitter*>(e), io);
    return !in.failed();
}

bool ParticleSerializerImpl_v1_0::readRingEmitter(ParticleEmitter* e, TemplateReader& in) {
    readAreaEmitter(e, in);
    ReadFields io{in, mScale};
    ringFields(static_cast<RingEmitter*>(e), io);
    return !in.failed();
}

// Builds on the base record, not the area one: a polar emitter stores no width, height or depth.
bool ParticleSerializerImpl_v1_0::readPolarEmitter(ParticleEmitter* e, TemplateReader& in) {
    readBaseEmitter(e, in);
    ReadFields io{in, mScale};
    polarFields(static_cast<PolarEmitter*>(e), io);
    return !in.failed();
}

// The type name has already been read and used to create the emitter, so here it only selects the
// layout. Box, Cylinder and Ellipsoid store the same fields and share one reader. exportEmitter
// has to make the same choices.
bool ParticleSerializerImpl_v1_0::importEmitter(ParticleEmitter* e, TemplateReader& in) {
    const std::string& type = e->getType();
    if (type == "Point")
        return readBaseEmitter(e, in);
    if (type == "Box" || type == "Cylinder" || type == "Ellipsoid")
        return readAreaEmitter(e, in);
    if (type == "HollowEllipsoid")
        return readHollowEllipsoidEmitter(e, in);
    if (type == "Ring")
        return readRingEmitter(e, in);
    if (type == "PolarEmitter")
        return readPolarEmitter(e, in);
    // An emitter can be creatable and still have no layout here. Its length would be unknown, so
    // reading cannot go on past it.
    in.fail("emitter type without a record");
    return false;
}

bool ParticleSerializerImpl_v1_0::importAffector(ParticleAffector* a, TemplateReader& in) {
    ReadFields io{in, mScale};
    if (!affectorFields(a, io))
        in.fail("affector type without a record");
    return !in.failed();
}

// Reads one template body: system attributes, counted emitters, counted affectors, then the bodies
// of its children by recursion. A child body has no version or name of its own; it uses this same
// layout and takes its name from the parent's list.
bool ParticleSerializerImpl_v1_0::_import_(ParticleSystem* ps, TemplateImport& imp) {
    TemplateReader& in = imp.reader;
    importSysAttrib(ps, in);
    const int emitters = in.s16();
    for (int i = 0; i < emitters && !in.failed(); ++i) {
        const std::string type = in.utf();
        // An emitter is created only for a type name that was read whole. If the reader had failed
        // already, the message below changes nothing, since the first reason is kept.
        ParticleEmitter* e = in.failed() ? nullptr : ps->addEmitter(type);
        if (!e) {
            in.fail("unknown emitter type");
            break;
        }
        // The result is not needed: the loop condition sees the same failure. A negative count
        // simply runs the loop zero times.
        importEmitter(e, in);
    }
    const int affectors = in.s16();
    for (int i = 0; i < affectors && !in.failed(); ++i) {
        const std::string type = in.utf();
        ParticleAffector* a = in.failed() ? nullptr : ps->addAffector(type);
        if (!a) {
            in.fail("unknown affector type");
            break;
        }
        importAffector(a, in);
    }
    if (in.failed())
        return false;
    // Each child body is read in full even when its name is taken: the
    // records after it start where it ends.
    const std::vector<std::string> children = ps->getMoNames();
    // Bounds the recursion that a file can ask for. A template at the deepest level is still
    // accepted as long as it names no children of its own.
    if (!children.empty() && imp.depth >= kMaxChildNesting) {
        in.fail("child templates nested too deep");
        return false;
    }
    // Raised after the early returns and lowered after the loop, which is left by break rather
    // than return, so siblings all see the same depth.
    ++imp.depth;
    for (const std::string& name : children) {
        if (in.failed())
            break;
        ParticleSystem* child = new ParticleSystem();
        child->setName(name);
        // Recorded before its body is read, so that a failure inside the body still leaves the
        // child where Import will find and delete it. It also puts parents ahead of their children
        // in the list.
        imp.made.push_back(child);
        _import_(child, imp);
    }
    --imp.depth;
    return !in.failed();
}

// ---------------------------------------------------------------- version 1.0: writing

bool ParticleSerializerImpl_v1_0::exportSysAttrib(ParticleSystem* ps, _OutputStream* out) {
    // Must write the same fields in the same order and widths as importSysAttrib reads them; this
    // record has no shared visitor to keep the two together.
    writefloat(out, ps->getDefaultWidth());
    writefloat(out, ps->getDefaultHeight());
    writefloat(out, ps->getSpeedFactor());
    OutputStream_Write_Short(out, static_cast<int>(ps->getParticleQuota()));
    OutputStream_Write_Short(out, static_cast<int>(ps->getEmittedEmitterQuota()));
    const std::string renderer = ps->getRenderer();
    writeString(out, renderer);
    OutputStream_Write_Boolean(out, ps->getFileFlag() ? 1 : 0);
    writeString(out, ps->getMoNamesString());
    writefloat(out, ps->getStartTime());
    writefloat(out, ps->getEndTime());
    writeString(out, ps->getMaterialName());
    OutputStream_Write_Short(out, ps->getImageRows());
    OutputStream_Write_Short(out, ps->getImageColumns());
    OutputStream_Write_Short(out, ps->getImageRepeat());
    OutputStream_Write_Short(out, ps->getBillboardOrigin());
    OutputStream_Write_Boolean(out, ps->getAdditive() ? 1 : 0);
    if (billboard_renderer(renderer)) {
        OutputStream_Write_Short(out, ps->getBillboardType());
        writeVector3(out, ps->getCommonDirection());
        writeVector3(out, ps->getCommonUpVector());
    }
    OutputStream_Write_Boolean(out, ps->isTexFlipH() ? 1 : 0);
    return true;
}

// Mirrors readBaseEmitter: both names, then the shared numeric fields. The writers for the derived
// kinds call this first, so each layer lands where its reader expects it.
bool ParticleSerializerImpl_v1_0::writeBaseEmitter(ParticleEmitter* e, _OutputStream* out) {
    writeString(out, e->getName());
    writeString(out, e->getEmittedEmitter());
    WriteFields io{out, mScale};
    baseEmitterFields(e, io);
    return true;
}

bool ParticleSerializerImpl_v1_0::writeAreaEmitter(ParticleEmitter* e, _OutputStream* out) {
    writeBaseEmitter(e, out);
    WriteFields io{out, mScale};
    areaFields(static_cast<AreaEmitter*>(e), io);
    return true;
}

bool ParticleSerializerImpl_v1_0::writeHollowEllipsoidEmitter(ParticleEmitter* e, _OutputStream* out) {
    writeAreaEmitter(e, out);
    WriteFields io{out, mScale};
    hollowFields(static_cast<HollowEllipsoidEmitter*>(e), io);
    return true;
}

bool ParticleSerializerImpl_v1_0::writeRingEmitter(ParticleEmitter* e, _OutputStream* out) {
    writeAreaEmitter(e, out);
    WriteFields io{out, mScale};
    ringFields(static_cast<RingEmitter*>(e), io);
    return true;
}

bool ParticleSerializerImpl_v1_0::writePolarEmitter(ParticleEmitter* e, _OutputStream* out) {
    writeBaseEmitter(e, out);
    WriteFields io{out, mScale};
    polarFields(static_cast<PolarEmitter*>(e), io);
    return true;
}

// False means that the type has no layout. By then its name is already in the stream, so the
// caller has to give up on the whole output.
bool ParticleSerializerImpl_v1_0::exportEmitter(ParticleEmitter* e, _OutputStream* out) {
    const std::string& type = e->getType();
    if (type == "Point")
        return writeBaseEmitter(e, out);
    if (type == "Box" || type == "Cylinder" || type == "Ellipsoid")
        return writeAreaEmitter(e, out);
    if (type == "HollowEllipsoid")
        return writeHollowEllipsoidEmitter(e, out);
    if (type == "Ring")
        return writeRingEmitter(e, out);
    if (type == "PolarEmitter")
        return writePolarEmitter(e, out);
    return false;
}

bool ParticleSerializerImpl_v1_0::exportAffector(ParticleAffector* a, _OutputStream* out) {
    WriteFields io{out, mScale};
    return affectorFields(a, io);
}

// Writes one body in the order _import_ reads it, without version or name, which the serializer
// puts in front of top-level templates. On false the stream holds a partial body and should not be
// used.
bool ParticleSerializerImpl_v1_0::_export_(ParticleSystem* ps, _OutputStream* out) {
    exportSysAttrib(ps, out);
    OutputStream_Write_Short(out, ps->getNumEmitters());
    for (uint16_t i = 0; i < ps->getNumEmitters(); ++i) {
        ParticleEmitter* e = ps->getEmitter(i);
        writeString(out, e->getType());
        if (!exportEmitter(e, out))
            return false;
    }
    OutputStream_Write_Short(out, ps->getNumAffectors());
    for (uint16_t i = 0; i < ps->getNumAffectors(); ++i) {
        ParticleAffector* a = ps->getAffector(i);
        writeString(out, a->getType());
        if (!exportAffector(a, out))
            return false;
    }
    // Templates may name each other as children in a ring: the writer goes
    // no deeper than the reader would read.
    if (!ps->getMoNames().empty() && mExportDepth >= kMaxChildNesting)
        return false;
    ParticleSystemManager* m = ParticleSystemManager::getSingletonPtr();
    ++mExportDepth;
    bool ok = true;
    // The bodies follow in the order of the name list, because the reader matches them to names by
    // position alone.
    for (const std::string& name : ps->getMoNames()) {
        ParticleSystem* child = m->getTemplate(name);
        // Without the child's body the file could not be read back.
        if (!child || !_export_(child, out)) {
            ok = false;
            break;
        }
    }
    // Reached after a break as well, so the member is back at its old value after a failed export
    // and the next one starts from the right depth.
    --mExportDepth;
    return ok;
}

// ---------------------------------------------------------------- serializer

bool ParticleSerializer::addSerializerImpl(ParticleSerializerImpl* impl) {
    if (!impl)
        return false;
    // Ownership passes to this function in either case: a second implementation of a version is
    // deleted, and the caller must not touch it after false. ImportFile relies on this to register
    // version 1.0 on every call.
    if (_version2serializerImpl.count(impl->getVersion())) {
        delete impl;
        return false;
    }
    _version2serializerImpl[impl->getVersion()] = impl;
    return true;
}

void ParticleSerializer::clearImpls() {
    for (auto& kv : _version2serializerImpl)
        delete kv.second;
    // The pointers in the map are dead after the loop, so the entries must go too; getImpl then
    // finds nothing until an implementation is added again.
    _version2serializerImpl.clear();
}

ParticleSerializerImpl* ParticleSerializer::getImpl(uint16_t version) {
    auto it = _version2serializerImpl.find(version);
    return it == _version2serializerImpl.end() ? nullptr : it->second;
}

// Works in two phases: every template is first read into imp.made, and only a file that read
// completely gets registered, so a refused file adds nothing. On success names lists the top-level
// templates in file order, including those whose name was already taken, but not the children; on
// failure it is left empty.
bool ParticleSerializer::Import(_InputStream* stream, std::vector<std::string>* names, Refusal* why) {
    RefusalScope scope(why);
    if (names)
        names->clear();
    if (!stream)
        return refuse_quietly("no data");
    TemplateImport imp(stream);
    TemplateReader& in = imp.reader;
    std::vector<std::string> read;
    const int count = in.s16();
    for (int i = 0; i < count && !in.failed(); ++i) {
        // The short is read with its sign and turned back into the unsigned version: a stored -1
        // stands for 65535.
        const uint16_t version = static_cast<uint16_t>(in.s16());
        const std::string name = in.utf();
        ParticleSerializerImpl* impl = getImpl(version);
        if (in.failed())
            break;
        // A body of an unknown layout has no known length: nothing after it
        // can be found.
        if (!impl) {
            in.fail("template of an unknown version");
            break;
        }
        ParticleSystem* ps = new ParticleSystem();
        ps->setName(name);
        // Listed before its body is read, so that it is deleted with the rest if the body fails.
        imp.made.push_back(ps);
        impl->_import_(ps, imp);
        read.push_back(name);
    }
    if (in.failed()) {
        KAVRO_LOGE("particle templates: %s; file refused", in.reason());
        // Covers children as well as top-level templates. None has been handed to the manager yet,
        // so this list is the only owner.
        for (ParticleSystem* ps : imp.made)
            delete ps;
        return false;
    }
    // Registered only now, in file order; a name that is taken keeps its
    // template, and the one read here goes.
    ParticleSystemManager* m = ParticleSystemManager::getSingletonPtr();
    std::map<std::string, _object*> pictures;
    // A picture that does not read leaves its template without one; the
    // file itself was taken.
    RefusalScope pictureReaders(nullptr);
    for (ParticleSystem* ps : imp.made) {
        // Also settles names that occur twice in one file: the first is registered by the time the
        // second is looked up, so the first stays. Children are in the list in their own right, so
        // they are still registered when their parent is dropped.
        if (m->getTemplate(ps->getName())) {
            delete ps;
            continue;
        }
        equip_picture(ps, pictures);
        m->addTemplate(ps->getName(), ps);
    }
    // Gives up the references that equip_picture stored for sharing between the templates of this
    // file.
    for (auto& kv : pictures)
        object_free(kv.second);
    // Handed over only on success, and by swapping, so the strings are not copied.
    if (names)
        names->swap(read);
    return true;
}

std::vector<std::string> ParticleSerializer::Import(_InputStream* stream) {
    std::vector<std::string> names;
    // The result is dropped, so an empty list can mean a refused file as well as one without
    // templates; use the other form to tell them apart.
    Import(stream, &names);
    return names;
}

bool ParticleSerializer::ImportFile(_wstring* fileName, Refusal* why) {
    RefusalScope scope(why);
    if (!fileName || !safename_is_plain_w(fileName))
        return refuse_quietly("name not plain");
    if (!PARTICLE_RESOURCE_SERVICES.findResource)
        return refuse_quietly("no such resource");
    // The caller passes the name without its ending: "fire" looks up "fire.gz". The plain-name
    // check comes before the ending is added.
    _wstring* name = string_concat1(fileName, ".gz");
    _bytearr* packed = name ? PARTICLE_RESOURCE_SERVICES.findResource(name) : nullptr;
    release_field(name);
    if (!packed)
        return refuse_quietly("no such resource");
    _bytearr* bytes = nullptr;
    {
        // The decoder's own reason stays its own: the file's is that it is no gzip stream.
        RefusalScope decoder(nullptr);
        _gzip* gz = create_gzipforbytes(packed);
        bytes = gz ? gzip_inflate(gz) : nullptr;
        gzip_free_with_zipbytes(gz);
    }
    release_field(packed);
    if (!bytes)
        return refuse("particle templates", "not a gzip stream");
    // Makes sure the layout is known before the bytes are parsed. From the second file on, the new
    // object is a duplicate and is deleted at once.
    addSerializerImpl(new ParticleSerializerImpl_v1_0());
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    // If no stream could be made, in is null and Import refuses it as having no data.
    const bool ok = Import(in, nullptr, why);
    // The stream was made from the byte array, so it is closed before the array is released.
    if (in)
        InputStream_Close(in);
    release_field(bytes);
    return ok;
}

bool ParticleSerializer::Export(const std::vector<std::string>& names, _OutputStream* stream, uint16_t version) {
    // The count is written before any name is looked up, so after a false return the stream
    // announces more templates than it holds. Only the output of a call that returned true can be
    // read back.
    OutputStream_Write_Short(stream, static_cast<int>(names.size()));
    for (const std::string& name : names)
        if (!_export_(name, stream, version))
            return false;
    return true;
}

bool ParticleSerializer::_export_(const std::string& name, _OutputStream* stream, uint16_t version) {
    ParticleSystem* ps = ParticleSystemManager::getSingletonPtr()->getTemplate(name);
    if (!ps)
        return false;
    ParticleSerializerImpl* impl = nullptr;
    // A named version must be registered, or the export fails. With _invalidVersionID the highest
    // registered version is used. Nothing is registered here, unlike in ImportFile, so with an
    // empty map both ways end in false.
    if (version != _invalidVersionID)
        impl = getImpl(version);
    else if (!_version2serializerImpl.empty())
        impl = _version2serializerImpl.rbegin()->second;
    if (!impl)
        return false;
    // The implementation's own number is written, not the parameter, so _invalidVersionID does not
    // end up in the file as a version. Version, name, body is the order in which Import reads each
    // template.
    OutputStream_Write_Short(stream, impl->getVersion());
    impl->writeString(stream, name);
    return impl->_export_(ps, stream);
}
