// Particle template file writer.
#include "tools/templatewriter.h"

#include <cmath>

#include "tools/ctnwriter.h"

namespace fixtures {

namespace {

// Turns a template description into the particle file's byte stream: a record count, then each
// template's version, name and body. A body goes out in a fixed order, system attributes,
// emitters, affectors, then child bodies by recursion. Reals pass through one helper that stores
// thousandths, rounded, as a signed 32-bit integer, so 0.25 becomes 250 and -1.5 becomes -1500.
void real(BeWriter& w, double v) { w.u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 1000)))); }

void reals(BeWriter& w, const double* v, int n) {
    for (int i = 0; i < n; ++i)
        real(w, v[i]);
}

void body(BeWriter& w, const TplTemplateDesc& t) {
    const TplSystemDesc& s = t.system;
    real(w, s.width);
    real(w, s.height);
    real(w, s.speedFactor);
    w.u16(s.quota).u16(s.emittedQuota).utf(s.renderer).u8(s.fileFlag).utf(s.children);
    real(w, s.start);
    real(w, s.end);
    w.utf(s.material).u16(s.rows).u16(s.columns).u16(s.repeat).u16(s.origin).u8(s.additive);
    // Other renderers get no placeholder for these fields: the flip byte then follows the additive
    // byte directly.
    if (s.renderer == "billboard" || s.renderer == "texcoord_billboard") {
        w.u16(s.billboardType);
        reals(w, s.commonDirection, 3);
        reals(w, s.commonUp, 3);
    }
    w.u8(s.flipH);

    // With emitterCount 3 and one emitter, the stream announces three records and holds one, since
    // the loop writes only the real ones.
    w.u16(t.emitterCount >= 0 ? t.emitterCount : static_cast<int>(t.emitters.size()));
    for (const TplEmitterDesc& e : t.emitters) {
        w.utf(e.type).utf(e.name).utf(e.emitted);
        reals(w, e.position, 3);
        real(w, e.rate);
        reals(w, e.direction, 3);
        real(w, e.angle);
        reals(w, e.velocity, 2);
        reals(w, e.ttl, 2);
        reals(w, e.colourStart, 4);
        reals(w, e.colourEnd, 4);
        real(w, e.startTime);
        reals(w, e.duration, 2);
        reals(w, e.repeatDelay, 2);
        const bool area = e.type == "Box" || e.type == "Cylinder" || e.type == "Ellipsoid" ||
                          e.type == "HollowEllipsoid" || e.type == "Ring";
        // The shape tests add up: a Ring writes three sizes and then two inner values, a Point
        // none of these.
        if (area)
            reals(w, e.size, 3);
        if (e.type == "HollowEllipsoid")
            reals(w, e.inner, 3);
        if (e.type == "Ring")
            reals(w, e.inner, 2);
        if (e.type == "PolarEmitter") {
            reals(w, e.polar, 9);
            w.u8(e.usePolarStep).u8(e.flipYZ).u32(static_cast<uint32_t>(e.resetRadiusCount)).u8(e.resetRadius);
        }
    }
    w.u16(static_cast<int>(t.affectors.size()));
    for (const TplAffectorDesc& a : t.affectors) {
        // Neither a field count nor the kinds are written, so the fields must already have the
        // order and widths the type implies.
        w.utf(a.type);
        for (const TplField& f : a.fields) {
            switch (f.kind) {
            case TplField::Real:
                real(w, f.value);
                break;
            case TplField::Bool:
            case TplField::Byte:
                w.u8(static_cast<int>(f.value));
                break;
            case TplField::Int:
                w.u32(static_cast<uint32_t>(static_cast<int32_t>(f.value)));
                break;
            }
        }
    }
    // A child's own version and name are not written, nor a count of children; only the name list
    // in the system attributes announces them.
    for (const TplTemplateDesc& c : t.children)
        body(w, c);
}

}  // namespace

Bytes template_write(const TplFileDesc& desc) {
    BeWriter w;
    w.u16(desc.count >= 0 ? desc.count : static_cast<int>(desc.templates.size()));
    for (const TplTemplateDesc& t : desc.templates) {
        w.u16(t.version).utf(t.name);
        body(w, t);
    }
    return w.take();
}

Bytes template_write_gz(const TplFileDesc& desc) { return gzip_compress(template_write(desc)); }

}  // namespace fixtures
