// The particle template file: a gzip stream of template records (version,
// name, body of system attributes, emitters, affectors and child templates),
// every real a 32-bit integer scaled by 1000. ParticleSerializer reads a
// whole file into templates of the particle manager and writes templates
// back; each record's body goes to the reader and writer registered for its
// version. Used by the script call that loads a template file.
//
// A file is taken whole or not at all: a record of an unknown version, an
// emitter or affector type no factory makes, a value out of its range or
// data that ends early refuses the file, and no template of it is kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/cursor.h"
#include "lib/reason.h"

struct _object;
struct _wstring;
struct _bytearr;
struct _InputStream;
struct _OutputStream;
class ColourValue;
class ParticleAffector;
class ParticleEmitter;
class ParticleSystem;
class Radian;
class Vector3;

// What the template reader needs from the resource layer above: the
// animation cache and the resource manager fill these at start-up. An empty
// entry finds nothing (and keeps nothing).
struct ParticleResourceServices {
    // The object cached under the name, as a new reference, or null.
    _object* (*getCachedAnimate)(_wstring* name);
    // Keeps the object under the name for the rest of the run.
    void (*addAnimateToCache)(_wstring* name, _object* object);
    // The bytes of a resource that is here, as a new reference, or null.
    _bytearr* (*findResource)(_wstring* name);
};
extern ParticleResourceServices PARTICLE_RESOURCE_SERVICES;

// Reads fixed-width values while the stream holds them: the first value
// that does not fit, or a check that fails, marks the read failed with a
// reason, and every later read gives 0 or the empty string. The first reason
// is kept, here and in the caller's refusal scope.
class TemplateReader {
public:
    explicit TemplateReader(_InputStream* in) : mCursor(in) {}
    bool failed() const { return mReason.refused(); }
    const char* reason() const { return mReason.why; }
    void fail(const char* why) {
        if (failed())
            return;
        mReason.why = why;
        refuse_quietly(why);
    }
    int s8();
    int s16();
    int32_t s32();
    bool boolean();
    std::string utf();

private:
    template <typename T>
    T checked(T value);
    StreamCursor mCursor;
    Refusal mReason;
};

// One file's reading: templates read so far (registered only once the whole
// file has been read) and how deep child templates nest.
struct TemplateImport {
    explicit TemplateImport(_InputStream* in) : reader(in) {}
    TemplateReader reader;
    std::vector<ParticleSystem*> made;
    int depth = 0;
};

class ParticleSerializerImpl {
public:
    explicit ParticleSerializerImpl(float scale) : mScale(scale) {}
    // Registered objects are deleted through this base.
    virtual ~ParticleSerializerImpl() {}
    virtual uint16_t getVersion() const = 0;
    virtual bool _import_(ParticleSystem* system, TemplateImport& in) = 0;
    virtual bool _export_(ParticleSystem* system, _OutputStream* out) = 0;

    float readfloat(TemplateReader& in);
    float readRadian(TemplateReader& in) { return readfloat(in); }
    Vector3 readVector3(TemplateReader& in);
    ColourValue readColourValue(TemplateReader& in);
    std::string readString(TemplateReader& in) { return in.utf(); }
    void writefloat(_OutputStream* out, float value);
    void writeRadian(_OutputStream* out, float value) { writefloat(out, value); }
    void writeVector3(_OutputStream* out, const Vector3& v);
    void writeColourValue(_OutputStream* out, const ColourValue& c);
    void writeString(_OutputStream* out, const std::string& s);

protected:
    float mScale;
};

class ParticleSerializerImpl_v1_0 : public ParticleSerializerImpl {
public:
    static constexpr uint16_t kVersion = 256;
    // Deeper nesting of child templates refuses the file.
    static constexpr int kMaxChildNesting = 16;

    ParticleSerializerImpl_v1_0() : ParticleSerializerImpl(1000.0f) {}
    uint16_t getVersion() const override { return kVersion; }
    bool _import_(ParticleSystem* system, TemplateImport& in) override;
    bool _export_(ParticleSystem* system, _OutputStream* out) override;

    virtual bool importSysAttrib(ParticleSystem* system, TemplateReader& in);
    virtual bool importEmitter(ParticleEmitter* emitter, TemplateReader& in);
    virtual bool importAffector(ParticleAffector* affector, TemplateReader& in);
    virtual bool exportSysAttrib(ParticleSystem* system, _OutputStream* out);
    virtual bool exportEmitter(ParticleEmitter* emitter, _OutputStream* out);
    virtual bool exportAffector(ParticleAffector* affector, _OutputStream* out);

    virtual bool readBaseEmitter(ParticleEmitter* e, TemplateReader& in);
    virtual bool readAreaEmitter(ParticleEmitter* e, TemplateReader& in);
    virtual bool readHollowEllipsoidEmitter(ParticleEmitter* e, TemplateReader& in);
    virtual bool readRingEmitter(ParticleEmitter* e, TemplateReader& in);
    virtual bool readPolarEmitter(ParticleEmitter* e, TemplateReader& in);
    virtual bool writeBaseEmitter(ParticleEmitter* e, _OutputStream* out);
    virtual bool writeAreaEmitter(ParticleEmitter* e, _OutputStream* out);
    virtual bool writeHollowEllipsoidEmitter(ParticleEmitter* e, _OutputStream* out);
    virtual bool writeRingEmitter(ParticleEmitter* e, _OutputStream* out);
    virtual bool writePolarEmitter(ParticleEmitter* e, _OutputStream* out);

private:
    int mExportDepth = 0;
};

class ParticleSerializer {
public:
    // Registers the object under its version; false (and the object is
    // deleted) when that version is registered already.
    static bool addSerializerImpl(ParticleSerializerImpl* impl);
    static void clearImpls();
    static ParticleSerializerImpl* getImpl(uint16_t version);

    // Reads a whole file: the names of its records in file order. A refused
    // file gives false (a log line, and the rule that refused in *why when
    // given) and registers nothing; a name that is registered already keeps
    // its template.
    static bool Import(_InputStream* stream, std::vector<std::string>* names, Refusal* why = nullptr);
    static std::vector<std::string> Import(_InputStream* stream);
    // Loads the template file of that name: the resource named with ".gz"
    // appended, inflated; false when it is missing, not gzip or refused, the
    // reason then in *why when given.
    static bool ImportFile(_wstring* fileName, Refusal* why = nullptr);

    // Writes the templates of those names; false as soon as one is not
    // registered or no writer fits the version (0: the highest registered).
    static bool Export(const std::vector<std::string>& names, _OutputStream* stream, uint16_t version = 0);
    static bool _export_(const std::string& name, _OutputStream* stream, uint16_t version);

    static constexpr uint16_t _invalidVersionID = 0;

private:
    static std::map<uint16_t, ParticleSerializerImpl*> _version2serializerImpl;
};
