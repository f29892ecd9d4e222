// Fixture writer for particle template files: template records of the
// system attributes, emitters of every type, affectors as lists of typed
// fields, and child template bodies, optionally gzip-compressed. Written
// from the file layout, not from the reader or the engine's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

// Reals are written as the value times 1000, rounded.
struct TplSystemDesc {
    double width = 16, height = 16, speedFactor = 1;
    int quota = 50, emittedQuota = 0;
    std::string renderer = "billboard";
    bool fileFlag = false;
    std::string children;  // child template names joined by ","
    double start = 0, end = 2;
    std::string material = "spark";
    int rows = 1, columns = 1, repeat = 1;
    int origin = 4;
    bool additive = false;
    int billboardType = 0;  // written only for the billboard renderers
    double commonDirection[3] = {0, 0, 1};
    double commonUp[3] = {0, 1, 0};
    bool flipH = false;
};

struct TplEmitterDesc {
    std::string type = "Point";
    std::string name, emitted;
    double position[3] = {0, 0, 0};
    double rate = 10;
    double direction[3] = {0, 1, 0};
    double angle = 0;  // radians
    double velocity[2] = {1, 1};
    double ttl[2] = {1, 1};
    double colourStart[4] = {1, 1, 1, 1};
    double colourEnd[4] = {1, 1, 1, 1};
    double startTime = 0;
    double duration[2] = {0, 0};
    double repeatDelay[2] = {0, 0};
    // Box, Cylinder, Ellipsoid, HollowEllipsoid, Ring.
    double size[3] = {10, 10, 10};
    // HollowEllipsoid: three; Ring: the first two.
    double inner[3] = {0.5, 0.5, 0.5};
    // PolarEmitter.
    double polar[9] = {0, 10, 1, 0, 3, 0.5, 0, 1, 0.25};
    bool usePolarStep = false, flipYZ = false, resetRadius = false;
    int32_t resetRadiusCount = 0;
};

// One field of an affector record.
struct TplField {
    enum Kind { Real, Bool, Byte, Int } kind;
    double value;
};
inline TplField tpl_real(double v) { return {TplField::Real, v}; }
inline TplField tpl_bool(bool v) { return {TplField::Bool, v ? 1.0 : 0.0}; }
inline TplField tpl_byte(int v) { return {TplField::Byte, static_cast<double>(v)}; }

struct TplAffectorDesc {
    std::string type;
    std::vector<TplField> fields;
};

struct TplTemplateDesc {
    int version = 256;
    std::string name;
    TplSystemDesc system;
    std::vector<TplEmitterDesc> emitters;
    std::vector<TplAffectorDesc> affectors;
    // Bodies of the child templates, in the order of system.children.
    std::vector<TplTemplateDesc> children;
    int emitterCount = -1;  // >= 0: written instead of emitters.size()
};

struct TplFileDesc {
    int count = -1;  // >= 0: written instead of templates.size()
    std::vector<TplTemplateDesc> templates;
};

// The inflated file, and the resource as stored (gzip).
Bytes template_write(const TplFileDesc& desc);
Bytes template_write_gz(const TplFileDesc& desc);

}  // namespace fixtures
