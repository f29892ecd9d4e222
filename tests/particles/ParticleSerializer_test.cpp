// The particle template file: files written by our own writer (from the
// file layout) read back field by field, the engine's writer reproducing
// them byte for byte, refused files that leave no template behind, the
// encodings' edge values, pictures read and bound once per material, and
// the allocation failure sweep of an import.
// test-labels: sweep
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "image/imageset.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "tests/support/sweep.h"
#include "particles/affectors/ColourFaderAffector.h"
#include "particles/affectors/ColourFadingAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "particles/emitters/HollowEllipsoidEmitter.h"
#include "particles/affectors/MovementAffector.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/ParticleSerializer.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/emitters/PolarEmitter.h"
#include "particles/affectors/RevolutionAffector.h"
#include "particles/emitters/RingEmitter.h"
#include "particles/affectors/RotationAffector.h"
#include "particles/affectors/ScaleAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"
#include "tests/support/refusal.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"
#include "tools/templatewriter.h"

namespace {

using fixtures::Bytes;
using fixtures::TplAffectorDesc;
using fixtures::TplEmitterDesc;
using fixtures::TplFileDesc;
using fixtures::TplTemplateDesc;
using fixtures::tpl_bool;
using fixtures::tpl_byte;
using fixtures::tpl_real;

// Six stages of (time, value fields): what every writer writes.
void stages(TplAffectorDesc& a, int count, int valueFields, double base) {
    // The count goes first as one byte, then each stage writes its time and its value fields. The
    // values differ by stage and by field, so a misplaced read shows: with base 0.5 and four
    // fields, stage 5 has time 0.625 and values 5.5, 5.75, 6 and 6.25.
    a.fields.push_back(tpl_byte(count));
    for (int i = 0; i < count; ++i) {
        a.fields.push_back(tpl_real(i * 0.125));
        for (int k = 0; k < valueFields; ++k)
            a.fields.push_back(tpl_real(base + i + k * 0.25));
    }
}

// Order matters here: the read-back test fetches affectors by index and casts each without a
// check, so moving an entry makes those casts wrong. The values differ from field to field for the
// same reason as in stages().
std::vector<TplAffectorDesc> every_affector() {
    std::vector<TplAffectorDesc> out;
    // The pointer returned is into the vector and may dangle after the next add, which can
    // reallocate. Each caller below therefore finishes appending its extra fields before another
    // affector is added.
    auto add = [&](const char* type, std::vector<fixtures::TplField> f) {
        out.push_back({type, f});
        return &out.back();
    };
    add("LinearForce", {tpl_real(0), tpl_real(-9.5), tpl_real(0)});
    add("ColourFader", {tpl_real(-0.5), tpl_real(0.25), tpl_real(0), tpl_real(-1)});
    add("ColourFader2", {tpl_real(1), tpl_real(2), tpl_real(3), tpl_real(4), tpl_real(5), tpl_real(6), tpl_real(7),
                         tpl_real(8), tpl_real(0.5)});
    add("ColourImage", {});
    stages(*add("ColourInterpolator", {}), 6, 4, 0.5);
    add("Scaler", {tpl_real(3.25)});
    add("Rotator", {tpl_real(0.1), tpl_real(0.2), tpl_real(-1.5), tpl_real(1.5)});
    add("DirectionRandomiser", {tpl_real(2), tpl_real(0.75), tpl_bool(true)});
    add("DeflectorPlane", {tpl_real(0), tpl_real(-20), tpl_real(0), tpl_real(0), tpl_real(1), tpl_real(0), tpl_real(0.5)});
    stages(*add("ColourFading", {tpl_real(2), tpl_real(0.8), tpl_real(0.1), tpl_real(0.2)}), 6, 4, 0.25);
    // Seven vectors of three follow the flag, component k of vector v being v + k * 0.5. The last
    // one, v = 6, is (6, 6.5, 7), which the read-back test expects in mRandomnessMax.
    TplAffectorDesc* mv = add("Movement", {tpl_bool(true)});
    for (int v = 0; v < 7; ++v)
        for (int k = 0; k < 3; ++k)
            mv->fields.push_back(tpl_real(v + k * 0.5));
    TplAffectorDesc* rv = add("Revolution", {tpl_real(1.25), tpl_real(0), tpl_real(0), tpl_real(1), tpl_real(4),
                                             tpl_real(-1), tpl_real(-2), tpl_real(-3), tpl_real(1), tpl_real(2),
                                             tpl_real(3), tpl_bool(true), tpl_real(2)});
    // One value per stage from base 1.5, so stage 3 holds 1.5 + 3 = 4.5. That is told apart from
    // the single radius increment of 4 among the fields before it.
    stages(*rv, 6, 1, 1.5);
    TplAffectorDesc* si = add("ScaleInterpolator", {tpl_real(1), tpl_real(2), tpl_real(3), tpl_real(4), tpl_bool(true),
                                                     tpl_real(1), tpl_real(2), tpl_real(1), tpl_bool(false)});
    stages(*si, 6, 3, 0.5);
    return out;
}

// Emitters too are fetched by index and cast by the read-back test: 4 must stay HollowEllipsoid, 5
// Ring and 6 PolarEmitter.
std::vector<TplEmitterDesc> every_emitter() {
    std::vector<TplEmitterDesc> out;
    for (const char* type : {"Point", "Box", "Cylinder", "Ellipsoid", "HollowEllipsoid", "Ring", "PolarEmitter"}) {
        TplEmitterDesc e;
        e.type = type;
        e.name = std::string("e_") + type;
        // The emitter is not in the vector yet, so out.size() is its own index: the first gets x
        // 0.5 and rate 25, the second x 1.5 and rate 26. Records read in the wrong order would
        // show.
        e.position[0] = out.size() + 0.5;
        e.position[1] = -2;
        e.rate = 25 + static_cast<double>(out.size());
        e.direction[0] = 0;
        e.direction[1] = 0;
        e.direction[2] = 1;
        e.angle = 0.5;
        e.velocity[0] = 1.5;
        e.velocity[1] = 3;
        e.ttl[0] = 0.25;
        e.ttl[1] = 2;
        e.colourStart[0] = 0.5;
        e.colourEnd[3] = 0;
        e.startTime = 0.125;
        e.duration[0] = 1;
        e.duration[1] = 2;
        e.repeatDelay[0] = 0.5;
        e.repeatDelay[1] = 0.75;
        // These shape fields are set whatever the type. The read-back test looks at the size on
        // emitter 4, the inner size on 4 and 5, and the polar fields on 6; inner[0] keeps the
        // description's default.
        e.size[0] = 40;
        e.inner[1] = 0.25;
        e.resetRadiusCount = 5;
        e.usePolarStep = true;
        out.push_back(e);
    }
    // Emitter 0 names emitter 1 as the one it emits, using the name built in the loop above, so
    // the field carries something other than its default.
    out[0].emitted = "e_Box";
    return out;
}

// A template with each kind of emitter and affector listed above. Its quotas, 120 and 3, are not
// below a new system's own 10 and 3, which is what lets them read back exactly.
TplTemplateDesc rich(const std::string& name) {
    TplTemplateDesc t;
    t.name = name;
    t.system.width = 12.5;
    t.system.height = 8;
    t.system.speedFactor = 1.5;
    t.system.quota = 120;
    t.system.emittedQuota = 3;
    t.system.fileFlag = true;
    t.system.start = 0.5;
    t.system.end = 3.25;
    t.system.material = "fire";
    t.system.rows = 2;
    t.system.columns = 4;
    t.system.repeat = 3;
    t.system.origin = 7;
    t.system.additive = true;
    t.system.billboardType = 3;
    t.system.flipH = true;
    t.emitters = every_emitter();
    t.affectors = every_affector();
    return t;
}

// The smallest useful record: one emitter with default fields and no affectors of its own. Tests
// take it and change a single field, so that a result can be put down to that field.
TplTemplateDesc plain(const std::string& name, const std::string& material = "spark") {
    TplTemplateDesc t;
    t.name = name;
    t.system.material = material;
    // Quotas only grow from a new system's 10 and 3: below them a file's
    // quota does not read back.
    t.system.emittedQuota = 4;
    t.emitters = {TplEmitterDesc()};
    return t;
}

// Exports to memory and returns a copy of the bytes up to the write position, taken before the
// stream is closed. The result is checked with EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
Bytes export_of(const std::vector<std::string>& names) {
    _OutputStream* out = OutputStream_Create();
    EXPECT_TRUE(ParticleSerializer::Export(names, out, 0));
    Bytes b(out->buffer, out->buffer + out->position);
    OutputStream_Close(out);
    return b;
}

// Each test starts with an empty manager and one registered version 1.0 reader. The import()
// helper leaves the captured stderr in log and the reason for a refusal in why, and both are
// overwritten by the next import.
class ParticleSerializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = ParticleSystemManager::getSingletonPtr();
        ParticleSerializer::addSerializerImpl(new ParticleSerializerImpl_v1_0());
    }
    // Templates are freed before the texture manager, whose pool holds the frames of their image
    // sets. The resource hooks are reset so that those of one test do not reach the next, and the
    // readers are cleared because a second registration of the same one is refused.
    void TearDown() override {
        ParticleSystemManager::freeInstance();
        ParticleSerializer::clearImpls();
        PARTICLE_RESOURCE_SERVICES = {nullptr, nullptr, nullptr};
        CGLTextureManager::destroy();
    }
    // Import of the bytes; the names read, or {"refused"} with the rule in why.
    std::vector<std::string> import(const Bytes& bytes) {
        _bytearr* b = fixtures::to_bytearr(bytes);
        _InputStream* in = InputStream_Create_FromByteArray(b);
        std::vector<std::string> names;
        bool ok = false;
        // Import runs inside the capture, so what it prints lands in log; its result and the names
        // come out through references.
        log = kavro_test::stderr_of([&] { ok = ParticleSerializer::Import(in, &names, &why); });
        InputStream_Close(in);
        object_free(&b->head);
        // An empty list cannot stand for failure, since a file with a count of 0 is read
        // successfully and yields no names. Hence the marker entry.
        return ok ? names : std::vector<std::string>{"refused"};
    }
    ParticleSystemManager* mgr = nullptr;
    std::string log;
    Refusal why;
};

TEST_F(ParticleSerializerTest, FileReadsBackFieldByField) {
    TplFileDesc file;
    TplTemplateDesc t = rich("blaze");
    // The string names the children and the children vector supplies their bodies, in the same
    // order. The names must match for the read-back to find both under blaze.
    t.system.children = "blaze_smoke,blaze_ember";
    t.children = {plain("blaze_smoke", "smoke"), plain("blaze_ember")};
    t.children[1].system.renderer = "ps";
    file.templates = {t, plain("puff")};
    // Only the top-level templates are reported in the list of names, in file order; the children
    // are registered without being listed.
    EXPECT_EQ(import(fixtures::template_write(file)), (std::vector<std::string>{"blaze", "puff"}));
    // Child templates are registered under their names too.
    for (const char* name : {"blaze", "puff", "blaze_smoke", "blaze_ember"})
        EXPECT_NE(mgr->getTemplate(name), nullptr) << name;

    ParticleSystem* ps = mgr->getTemplate("blaze");
    EXPECT_FLOAT_EQ(ps->getDefaultWidth(), 12.5f);
    EXPECT_FLOAT_EQ(ps->getDefaultHeight(), 8.0f);
    EXPECT_FLOAT_EQ(ps->getSpeedFactor(), 1.5f);
    EXPECT_EQ(ps->getParticleQuota(), 120u);
    EXPECT_EQ(ps->getEmittedEmitterQuota(), 3u);
    EXPECT_EQ(ps->getRenderer(), "billboard");
    EXPECT_TRUE(ps->getFileFlag());
    EXPECT_EQ(ps->getMoNames(), (std::vector<std::string>{"blaze_smoke", "blaze_ember"}));
    EXPECT_FLOAT_EQ(ps->getStartTime(), 0.5f);
    EXPECT_FLOAT_EQ(ps->getEndTime(), 3.25f);
    EXPECT_EQ(ps->getMaterialName(), "fire");
    EXPECT_EQ(ps->getImageRows(), 2);
    EXPECT_EQ(ps->getImageColumns(), 4);
    EXPECT_EQ(ps->getImageRepeat(), 3);
    // The file holds plain numbers for these: origin 7 and, below, billboard type 3, as set in
    // rich(). The check pins the enum values to the file layout, so renumbering an enum would
    // break existing files.
    EXPECT_EQ(ps->getBillboardOrigin(), BBO_BOTTOM_CENTER);
    EXPECT_TRUE(ps->getAdditive());
    EXPECT_EQ(ps->getBillboardType(), BBT_PERPENDICULAR_COMMON);
    EXPECT_EQ(ps->getCommonDirection(), Vector3(0, 0, 1));
    EXPECT_EQ(ps->getCommonUpVector(), Vector3(0, 1, 0));
    EXPECT_TRUE(ps->isTexFlipH());
    EXPECT_EQ(mgr->getTemplate("blaze_ember")->getRenderer(), "ps");

    ASSERT_EQ(ps->getNumEmitters(), 7);
    ParticleEmitter* point = ps->getEmitter(0);
    EXPECT_EQ(point->getType(), "Point");
    EXPECT_EQ(point->getName(), "e_Point");
    EXPECT_EQ(point->getEmittedEmitter(), "e_Box");
    EXPECT_EQ(point->getPosition(), Vector3(0.5f, -2, 0));
    EXPECT_FLOAT_EQ(point->getEmissionRate(), 25);
    EXPECT_FLOAT_EQ(point->getAngle().valueRadians(), 0.5f);
    EXPECT_FLOAT_EQ(point->getMinParticleVelocity(), 1.5f);
    EXPECT_FLOAT_EQ(point->getMaxParticleVelocity(), 3);
    EXPECT_FLOAT_EQ(point->getMinTimeToLive(), 0.25f);
    EXPECT_FLOAT_EQ(point->getMaxTimeToLive(), 2);
    EXPECT_FLOAT_EQ(point->getColourRangeStart().r, 0.5f);
    EXPECT_FLOAT_EQ(point->getColourRangeEnd().a, 0);
    EXPECT_FLOAT_EQ(point->getStartTime(), 0.125f);
    EXPECT_FLOAT_EQ(point->getMaxDuration(), 2);
    EXPECT_FLOAT_EQ(point->getMinRepeatDelay(), 0.5f);
    // The static_cast is sound only because index 4 of every_emitter() is a HollowEllipsoid; the
    // same holds for the ring and polar casts below.
    auto* hollow = static_cast<HollowEllipsoidEmitter*>(ps->getEmitter(4));
    EXPECT_FLOAT_EQ(hollow->getWidth(), 40);
    EXPECT_FLOAT_EQ(hollow->getInnerSizeY(), 0.25f);
    auto* ring = static_cast<RingEmitter*>(ps->getEmitter(5));
    EXPECT_FLOAT_EQ(ring->getInnerSizeX(), 0.5f);
    EXPECT_FLOAT_EQ(ring->getInnerSizeY(), 0.25f);
    auto* polar = static_cast<PolarEmitter*>(ps->getEmitter(6));
    // Neither the maximum radius nor the phi step is set by every_emitter(), so 10 and 0.25 are
    // the description's defaults carried through the file.
    EXPECT_FLOAT_EQ(polar->getRadiusMax(), 10);
    EXPECT_FLOAT_EQ(polar->getPhiStep(), 0.25f);
    EXPECT_TRUE(polar->getUsePolarStep());
    EXPECT_EQ(polar->getResetRadiusCount(), 5);  // a plain int, not 5000

    ASSERT_EQ(ps->getNumAffectors(), 13);
    EXPECT_FLOAT_EQ(static_cast<ColourFaderAffector*>(ps->getAffector(1))->getAlphaAdjust(), -1);
    auto* interp = static_cast<ColourInterpolatorAffector*>(ps->getAffector(4));
    EXPECT_FLOAT_EQ(interp->getTimeAdjust(5), 0.625f);
    // Stage 5 from base 0.5, fourth field: 0.5 + 5 + 3 * 0.25 = 6.25. The fading check below works
    // the same way from base 0.25: stage 2, second field, gives 0.25 + 2 + 0.25 = 2.5.
    EXPECT_FLOAT_EQ(interp->getColourAdjust(5).a, 6.25f);
    EXPECT_FLOAT_EQ(static_cast<RotationAffector*>(ps->getAffector(6))->getRotationSpeedRangeStart().valueRadians(),
                    -1.5f);
    auto* fading = static_cast<ColourFadingAffector*>(ps->getAffector(9));
    EXPECT_FLOAT_EQ(fading->mOpacity, 0.8f);
    EXPECT_FLOAT_EQ(fading->getColourAdjust(2).g, 2.5f);
    auto* movement = static_cast<MovementAffector*>(ps->getAffector(10));
    EXPECT_TRUE(movement->mUseStartVelocity);
    EXPECT_EQ(movement->mRandomnessMax, Vector3(6, 6.5f, 7));
    auto* revolution = static_cast<RevolutionAffector*>(ps->getAffector(11));
    EXPECT_FLOAT_EQ(revolution->mRadiusIncrement, 4);
    EXPECT_FLOAT_EQ(revolution->getRadiusIncrementAdjust(3), 4.5f);
    auto* scale = static_cast<ScaleInterpolatorAffector*>(ps->getAffector(12));
    EXPECT_FLOAT_EQ(scale->getHeightRangeEnd(), 4);
    EXPECT_FALSE(scale->getUseInterpolatedScale());
    // Stage 1 from base 0.5 with three fields: 1.5, 1.75 and 2.
    EXPECT_EQ(scale->getScaleAdjust(1), Vector3(1.5f, 1.75f, 2));
}

TEST_F(ParticleSerializerTest, ExportWritesBackTheBytesItRead) {
    TplFileDesc file;
    TplTemplateDesc t = rich("blaze");
    t.system.children = "blaze_smoke";
    t.children = {plain("blaze_smoke", "smoke")};
    TplTemplateDesc ps = plain("bubbles");
    ps.system.renderer = "ps";
    file.templates = {t, ps, plain("puff")};
    const Bytes written = fixtures::template_write(file);
    const std::vector<std::string> names = import(written);
    // The names drive the export, so a short list is fatal here. The sizes are compared next,
    // which keeps the byte loop within both buffers and makes it report the first offset that
    // differs.
    ASSERT_EQ(names.size(), 3u);
    const Bytes exported = export_of(names);
    ASSERT_EQ(exported.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(exported[i], written[i]) << "first difference at " << i;
    // And what was exported reads again into the same templates.
    ParticleSystemManager::freeInstance();
    // A fresh manager is needed because a name already taken keeps its old template; without it
    // the second import would change nothing and the second export would only repeat the first.
    mgr = ParticleSystemManager::getSingletonPtr();
    EXPECT_EQ(import(exported), names);
    EXPECT_EQ(export_of(names), written);

    // Export refuses names it does not have and versions nobody writes.
    _OutputStream* out = OutputStream_Create();
    // One unknown name fails the call even though puff exists. The two calls after it try the
    // version number: 256 is the one that is written, 257 is refused.
    EXPECT_FALSE(ParticleSerializer::Export({"puff", "nobody"}, out, 0));
    EXPECT_FALSE(ParticleSerializer::_export_("puff", out, 257));
    EXPECT_TRUE(ParticleSerializer::_export_("puff", out, 256));
    OutputStream_Close(out);
    // SetUp has registered this reader already, so a second one is turned down.
    EXPECT_FALSE(ParticleSerializer::addSerializerImpl(new ParticleSerializerImpl_v1_0()));

    // Templates naming each other as children, in a ring, cannot be written
    // (the reader would refuse the nesting); the writer stops.
    mgr->getTemplate("puff")->setMoNamesString("bubbles");
    mgr->getTemplate("bubbles")->setMoNamesString("puff");
    out = OutputStream_Create();
    EXPECT_FALSE(ParticleSerializer::Export({"puff"}, out, 0));
    OutputStream_Close(out);
}

TEST_F(ParticleSerializerTest, EncodingsAtTheirEdges) {
    ParticleSerializerImpl_v1_0 impl;
    fixtures::BeWriter w;
    // A real is stored as a signed 32-bit count of thousandths, high byte first: 1500 reads as 1.5
    // and -1 as -0.001.
    w.u32(1500).u32(static_cast<uint32_t>(-1));
    _bytearr* b = fixtures::to_bytearr(w.take());
    _InputStream* in = InputStream_Create_FromByteArray(b);
    TemplateReader r(in);
    EXPECT_FLOAT_EQ(impl.readfloat(r), 1.5f);
    EXPECT_FLOAT_EQ(impl.readfloat(r), -0.001f);
    EXPECT_FALSE(r.failed());
    // Reading past the end gives 0 and sets the reader's failed flag, and the flag is the only way
    // to tell this from a stored 0. That is why it is checked both before and after.
    EXPECT_FLOAT_EQ(impl.readfloat(r), 0);  // past the end
    EXPECT_TRUE(r.failed());
    InputStream_Close(in);
    object_free(&b->head);
    _OutputStream* out = OutputStream_Create();
    impl.writefloat(out, 0.0015f);
    impl.writefloat(out, -0.0015f);
    impl.writefloat(out, 1e30f);
    const Bytes got(out->buffer, out->buffer + out->position);
    // Writing cuts toward zero: 0.0015 is 1.5 thousandths and becomes 1, and -0.0015 becomes -1,
    // all FF bytes, where rounding down would give -2. A value too large for the field, 1e30, is
    // held at the greatest signed 32-bit number.
    EXPECT_EQ(got, (Bytes{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
    OutputStream_Close(out);
}

TEST_F(ParticleSerializerTest, FieldRulesOfTheLayout) {
    // A count of 0, or one at 0x8000 and above, holds no templates.
    for (int count : {0, 0x8000, 0xFFFF}) {
        // The count is overridden while no template follows. 0x8000 is the first value that is
        // negative as a signed 16-bit number, so it marks the edge of the rule. The import must
        // succeed with no names, not be refused.
        TplFileDesc none;
        none.count = count;
        EXPECT_TRUE(import(fixtures::template_write(none)).empty()) << count;
    }
    TplFileDesc file;
    // A negative quota asks for none: the system keeps what it has, as for 0.
    TplTemplateDesc negative = plain("negative");
    negative.system.quota = -5;
    negative.system.emittedQuota = -1;
    // "ps" and a name of another case carry no billboard fields.
    TplTemplateDesc other = plain("other_case");
    other.system.renderer = "Billboard";
    // No emitters: the affector count follows at once.
    TplTemplateDesc bare = plain("bare");
    bare.emitters.clear();
    // A ring whose inner size is not inside (0, 1) keeps its previous one.
    TplTemplateDesc ring = plain("ring");
    ring.emitters[0].type = "Ring";
    ring.emitters[0].inner[0] = 0.5;
    // Only the second size is outside the range, as 0.5 is inside it. The check further down
    // compares both sizes with those of a new ring emitter.
    ring.emitters[0].inner[1] = 0;
    // Eight stages: six are kept, two are read and dropped.
    TplTemplateDesc staged = plain("staged");
    TplAffectorDesc interp{"ColourInterpolator", {}};
    stages(interp, 8, 4, 0.5);
    // The Scaler after the eight stages is there to catch a wrong length: if the last two stages
    // were not consumed, its type name would be read from the middle of their data.
    staged.affectors = {interp, {"Scaler", {tpl_real(7)}}};
    // A bool byte of 2 is true.
    TplTemplateDesc truthy = plain("truthy");
    truthy.affectors = {{"DirectionRandomiser", {tpl_real(1), tpl_real(1), tpl_byte(2)}}};
    file.templates = {negative, other, bare, ring, staged, truthy};
    // The six records sit one behind the other, so getting all six names also shows that each
    // special case was read to its exact end.
    EXPECT_EQ(import(fixtures::template_write(file)).size(), 6u);
    ParticleSystem fresh0;
    // The expected quotas come from a system given 0 instead of from fixed numbers, so the test
    // states that a negative quota acts like 0 and does not depend on the defaults.
    fresh0.setParticleQuota(0);
    fresh0.setEmittedEmitterQuota(0);
    EXPECT_EQ(mgr->getTemplate("negative")->getParticleQuota(), fresh0.getParticleQuota());
    EXPECT_EQ(mgr->getTemplate("negative")->getEmittedEmitterQuota(), fresh0.getEmittedEmitterQuota());
    EXPECT_EQ(mgr->getTemplate("other_case")->getRenderer(), "invalid");
    EXPECT_EQ(mgr->getTemplate("bare")->getNumEmitters(), 0);
    auto* r = static_cast<RingEmitter*>(mgr->getTemplate("ring")->getEmitter(0));
    RingEmitter fresh(nullptr);
    EXPECT_FLOAT_EQ(r->getInnerSizeX(), fresh.getInnerSizeX());
    EXPECT_FLOAT_EQ(r->getInnerSizeY(), fresh.getInnerSizeY());
    ParticleSystem* s = mgr->getTemplate("staged");
    ASSERT_EQ(s->getNumAffectors(), 2);
    auto* kept = static_cast<ColourInterpolatorAffector*>(s->getAffector(0));
    EXPECT_FLOAT_EQ(kept->getTimeAdjust(5), 0.625f);
    // Stage 5 is the last one kept: 0.5 + 5 = 5.5 in its first field. The Scaler's 7 below shows
    // that the reader was back in step after the dropped stages.
    EXPECT_FLOAT_EQ(kept->getColourAdjust(5).r, 5.5f);
    EXPECT_FLOAT_EQ(static_cast<ScaleAffector*>(s->getAffector(1))->getAdjust(), 7);

    // A name taken already keeps its template; the record's body is still
    // read through, so the record after it is read from its start.
    TplFileDesc again;
    TplTemplateDesc dup = rich("bare");
    again.templates = {dup, plain("after")};
    // The taken name is still reported as read, although its new body is thrown away: the
    // duplicate has seven emitters and the registered template keeps its 0.
    EXPECT_EQ(import(fixtures::template_write(again)), (std::vector<std::string>{"bare", "after"}));
    EXPECT_EQ(mgr->getTemplate("bare")->getNumEmitters(), 0);
    EXPECT_NE(mgr->getTemplate("after"), nullptr);
}

TEST_F(ParticleSerializerTest, ChildTemplatesNestAsDeepAsTheLimitAndNoDeeper) {
    // A chain of templates, each the only child of the one before.
    auto chain = [](int nestings) {
        TplTemplateDesc level = plain("deep");
        // Built from the inside out, each pass wrapping the result so far in one more parent, so n
        // passes give n + 1 templates nested n deep. The inner ones share a name, which does no
        // harm since a repeated name is still read through and its nesting still counts.
        for (int i = 0; i < nestings; ++i) {
            TplTemplateDesc outer = plain("deep");
            outer.system.children = "deep";
            outer.children = {level};
            level = outer;
        }
        // Only the outermost is renamed, which gives the import a distinct name to report.
        level.name = "top";
        return level;
    };
    TplFileDesc file;
    file.templates = {chain(ParticleSerializerImpl_v1_0::kMaxChildNesting)};
    EXPECT_EQ(import(fixtures::template_write(file)), std::vector<std::string>{"top"});
    // One level beyond the limit, so the two imports together pin the exact boundary.
    file.templates = {chain(ParticleSerializerImpl_v1_0::kMaxChildNesting + 1)};
    EXPECT_EQ(import(fixtures::template_write(file)), std::vector<std::string>{"refused"});
    EXPECT_STREQ(why.why, "child templates nested too deep");
}

TEST_F(ParticleSerializerTest, RefusedFilesRegisterNothing) {
    // This one goes before the bad template in each file. It is complete, with a child, by the
    // time the error is met, so an empty registry afterwards shows that earlier templates of a
    // refused file are not kept either.
    TplTemplateDesc good = rich("good");
    good.system.children = "good_child";
    good.children = {plain("good_child")};
    struct Case {
        const char* what;
        TplTemplateDesc bad;
        const char* reason;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, const char* reason, auto change) {
        TplTemplateDesc t = plain("bad");
        change(t);
        cases.push_back({what, t, reason});
    };
    add("unknown version", "template of an unknown version", [](TplTemplateDesc& t) { t.version = 257; });
    add("unknown emitter type", "unknown emitter type", [](TplTemplateDesc& t) { t.emitters[0].type = "Spiral"; });
    add("unknown affector type", "unknown affector type",
        [](TplTemplateDesc& t) { t.affectors = {{"Wobble", {tpl_real(1)}}}; });
    add("billboard origin 9", "billboard origin out of range", [](TplTemplateDesc& t) { t.system.origin = 9; });
    add("billboard origin -1", "billboard origin out of range", [](TplTemplateDesc& t) { t.system.origin = -1; });
    add("billboard type 5", "billboard type out of range", [](TplTemplateDesc& t) { t.system.billboardType = 5; });
    // The count promises three emitters but one is written. The reader takes the bytes that follow
    // for the type of the second and finds no such type, which is why the reason is not a
    // truncated file.
    add("more emitters than written", "unknown emitter type", [](TplTemplateDesc& t) { t.emitterCount = 3; });
    // A child is named but has no body. The bad template is the last in its file, so the reader
    // looks for the child past the end and the reason is truncation.
    add("child body missing", "file truncated", [](TplTemplateDesc& t) { t.system.children = "lost"; });
    add("children nested without end", "child templates nested too deep", [](TplTemplateDesc& t) {
        // Each level names a child of the same name.
        TplTemplateDesc level = t;
        level.system.children = "deep";
        // Twenty wraps exceed the nesting limit. The innermost level names a child that is not
        // written, but the limit is reached first and so gives the reason.
        for (int i = 0; i < 20; ++i) {
            TplTemplateDesc outer = level;
            outer.children = {level};
            level = outer;
        }
        t = level;
        t.name = "bad";
    });
    for (const Case& c : cases) {
        TplFileDesc file;
        file.templates = {good, c.bad};
        EXPECT_EQ(import(fixtures::template_write(file)), std::vector<std::string>{"refused"}) << c.what;
        EXPECT_STREQ(why.why, c.reason) << c.what;
        // The reason must appear in the printed message as well as in the Refusal, so the two
        // cannot drift apart.
        EXPECT_NE(log.find(std::string("particle templates: ") + c.reason + "; file refused"), std::string::npos)
            << c.what << ": " << log;
        EXPECT_TRUE(mgr->getTemplates().empty()) << c.what;
    }
    // Cut anywhere, the file is refused whole.
    TplFileDesc file;
    file.templates = {good, plain("second")};
    const Bytes bytes = fixtures::template_write(file);
    // Each length from 2 bytes to one short of the whole is tried. Which of the two reasons comes
    // out depends on whether the cut falls within a string.
    for (size_t n = 2; n < bytes.size(); ++n) {
        EXPECT_EQ(import(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))),
                  std::vector<std::string>{"refused"})
            << n;
        const std::string reason = why.why ? why.why : "";
        EXPECT_TRUE(reason == "file truncated" || reason == "string truncated") << n << ": " << reason;
        // Fatal, unlike the checks before it: templates left behind by one cut would make the
        // registry check fail for the cuts that follow.
        ASSERT_TRUE(mgr->getTemplates().empty()) << n;
    }
    EXPECT_EQ(import(bytes).size(), 2u);
    // The same Refusal still held the reason of the last cut before this import, so a success has
    // to clear it.
    EXPECT_FALSE(why.refused());
}

// Stands in for the resource loader and the picture cache behind PARTICLE_RESOURCE_SERVICES. The
// hooks capture nothing, so their state is static and outlives a test; install() and clear() reset
// it. The cache owns one reference to each object in it.
struct FakeResources {
    static std::map<std::string, _object*> cache;
    static std::map<std::string, Bytes> files;
    static std::map<std::string, int> finds;
    static int adds;
    static std::string key(_wstring* name) {
        char* t = string_to_char(name);
        std::string s = t;
        // string_to_char hands over a buffer that is the caller's to free, so the text is copied
        // into the std::string first.
        Memory_Free(t);
        return s;
    }
    static void install(bool withCache) {
        PARTICLE_RESOURCE_SERVICES = {nullptr, nullptr, nullptr};
        // This drops the pointers without releasing them, so clear() must have run before a second
        // install(). The files map is left alone, as tests fill it before calling install().
        cache.clear();
        finds.clear();
        adds = 0;
        PARTICLE_RESOURCE_SERVICES.findResource = [](_wstring* name) -> _bytearr* {
            const std::string k = key(name);
            // Counted before the lookup, so failed searches count too. A missing entry in finds
            // therefore means the name was never asked for, which the test of unusual material
            // names relies on.
            ++finds[k];
            return files.count(k) ? fixtures::to_bytearr(files[k]) : nullptr;
        };
        if (!withCache)
            return;
        PARTICLE_RESOURCE_SERVICES.getCachedAnimate = [](_wstring* name) -> _object* {
            auto it = cache.find(key(name));
            // The caller gets a reference of its own, apart from the one the cache keeps.
            return it == cache.end() ? nullptr : object_addref(it->second);
        };
        PARTICLE_RESOURCE_SERVICES.addAnimateToCache = [](_wstring* name, _object* o) {
            ++adds;
            cache[key(name)] = object_addref(o);
        };
    }
    static void clear() {
        for (auto& kv : cache)
            object_free(kv.second);
        cache.clear();
    }
};
std::map<std::string, _object*> FakeResources::cache;
std::map<std::string, Bytes> FakeResources::files;
std::map<std::string, int> FakeResources::finds;
int FakeResources::adds;

Bytes grid_png(int w, int h) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    // Colour type 6 is red, green, blue and alpha, hence four samples a pixel. Green carries the
    // pixel's index, wrapping at 256, so neighbouring pixels differ.
    s.colourType = 6;
    for (int i = 0; i < w * h; ++i)
        for (uint8_t b : {uint8_t(255), uint8_t(i), uint8_t(0), uint8_t(255)})
            s.samples.push_back(b);
    return fixtures::png_write(s);
}

TEST_F(ParticleSerializerTest, PicturesAreReadAndBoundOncePerMaterial) {
    FakeResources::files = {{"fire.png", grid_png(32, 16)}, {"odd.png", Bytes{1, 2, 3, 4}}};
    // The second round has no cache hooks. It shows that templates of one file share their picture
    // even then, so the sharing does not come from the cache.
    for (bool withCache : {true, false}) {
        FakeResources::install(withCache);
        TplFileDesc file;
        TplTemplateDesc a = plain("a", "fire"), b = plain("b", "fire");
        a.system.rows = b.system.rows = 2;
        a.system.columns = b.system.columns = 4;
        // Only a sets the repeat. It comes first in the file and b is expected to hold the very
        // same set, so the frame count below is 2 * 4 * 2 = 16 for both.
        a.system.repeat = 2;
        file.templates = {a, b, plain("c", "missing"), plain("d", "odd"), plain("f", "../fire")};
        ASSERT_EQ(import(fixtures::template_write(file)).size(), 5u) << log;
        // A material name that is not one plain component is never looked up.
        EXPECT_EQ(FakeResources::finds.count("../fire.png"), 0u);
        EXPECT_EQ(mgr->getTemplate("f")->getImageSet(), nullptr);
        _object* shared = mgr->getTemplate("a")->getImageSet();
        ASSERT_NE(shared, nullptr) << withCache;
        EXPECT_EQ(mgr->getTemplate("b")->getImageSet(), shared);
        auto* set = reinterpret_cast<_imageset*>(shared);
        // 2 x 4 frames, the sequence twice over.
        EXPECT_EQ(imageset_get_frame_count(set), 16);
        ASSERT_NE(set->texture, nullptr);
        // Its frames sit in the "particle" pool, under the set's texture name.
        _wstring* pool = string_create4("particle");
        CGLDynamicTexturePool* particles = CGLTextureManager::getPool(pool, false);
        object_free(&pool->head);
        ASSERT_NE(particles, nullptr);
        EXPECT_TRUE(particles->isRegistered(set->textureName));
        EXPECT_EQ(FakeResources::finds["fire.png"], 1) << withCache;
        // The set is offered to the cache once per material, not once per template, and not at all
        // when the hooks are absent.
        EXPECT_EQ(FakeResources::adds, withCache ? 1 : 0);
        // A missing picture, or one that is no picture: no image set.
        EXPECT_EQ(mgr->getTemplate("c")->getImageSet(), nullptr);
        EXPECT_EQ(mgr->getTemplate("d")->getImageSet(), nullptr);
        if (withCache) {
            // A later file of the same material takes the cached set.
            TplFileDesc later;
            later.templates = {plain("e", "fire")};
            import(fixtures::template_write(later));
            EXPECT_EQ(mgr->getTemplate("e")->getImageSet(), shared);
            EXPECT_EQ(FakeResources::finds["fire.png"], 1);
        }
        // The templates go first, then the cache's references, then the texture manager with its
        // pools. The new manager gives the next round free names; otherwise its templates would be
        // dropped as duplicates and keep the old pictures.
        ParticleSystemManager::freeInstance();
        FakeResources::clear();
        CGLTextureManager::destroy();
        mgr = ParticleSystemManager::getSingletonPtr();
    }
}

TEST_F(ParticleSerializerTest, TemplateFilesLoadFromTheirGzipResource) {
    TplFileDesc file;
    file.templates = {plain("from_file")};
    FakeResources::files = {{"fx.tpl.gz", fixtures::template_write_gz(file)},
                            {"raw.tpl.gz", fixtures::template_write(file)}};
    FakeResources::install(true);
    ParticleSerializer::clearImpls();  // the load registers its reader itself
    _wstring* name = string_create4("fx.tpl");
    EXPECT_TRUE(ParticleSerializer::ImportFile(name));
    EXPECT_NE(mgr->getTemplate("from_file"), nullptr);
    // The caller passes fx.tpl and the loader asks for fx.tpl.gz, adding the suffix itself.
    EXPECT_EQ(FakeResources::finds["fx.tpl.gz"], 1);
    object_free(&name->head);
    // One case for each step that can fail: raw.tpl is found but holds the uncompressed bytes,
    // absent.tpl has no resource, and the last name has a path in it although fx.tpl.gz exists.
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {
        {"raw.tpl", "not a gzip stream"},
        {"absent.tpl", "no such resource"},
        {"../fx.tpl", "name not plain"},
    };
    for (const auto& r : refused) {
        name = string_create4(r.name);
        Refusal why;
        kavro_test::stderr_of([&] { EXPECT_FALSE(ParticleSerializer::ImportFile(name, &why)) << r.name; });
        EXPECT_STREQ(why.why, r.reason) << r.name;
        object_free(&name->head);
    }
    FakeResources::clear();
}

// Every allocation of a template file's import failing in turn: the file is
// refused whole, or every template of it is registered as in the clean run.
TEST_F(ParticleSerializerTest, SweepEveryAllocationOfAnImport) {
    TplFileDesc file;
    TplTemplateDesc t = rich("blaze");
    t.system.children = "blaze_smoke";
    t.children = {plain("blaze_smoke", "smoke")};
    file.templates = {t, plain("puff")};
    const Bytes bytes = fixtures::template_write(file);
    kavro_test::Sweep<std::vector<std::string>> s;
    s.what = "template import";
    // Runs with an allocation failing at a different place each time, so the byte array or the
    // stream may be null and each release is guarded. A refused import must return null and free
    // the name list, as the sweep has nothing to release in that case.
    s.make = [&]() -> std::vector<std::string>* {
        _bytearr* b = fixtures::to_bytearr(bytes);
        _InputStream* in = b ? InputStream_Create_FromByteArray(b) : nullptr;
        auto* names = new std::vector<std::string>();
        const bool ok = in && ParticleSerializer::Import(in, names, nullptr);
        if (in)
            InputStream_Close(in);
        if (b)
            object_free(&b->head);
        if (!ok) {
            delete names;
            return nullptr;
        }
        return names;
    };
    // Marks each name + if the manager has its template and - if not. A clean run gives "blaze+
    // puff+ ", so an import that claims success but lost a template yields a different text.
    s.describe = [](std::vector<std::string>* names) {
        std::string text;
        for (const std::string& n : *names)
            text += n + (ParticleSystemManager::getSingletonPtr()->getTemplate(n) ? "+" : "-") + " ";
        return text;
    };
    s.release = [](std::vector<std::string>* names) { delete names; };
    // Restores a clean state between runs. Templates left from an earlier run would keep their
    // names and earn a + that the current run had not deserved. The fixture's pointer is renewed
    // too, since the manager it pointed to is gone.
    s.settle = [&] {
        ParticleSystemManager::freeInstance();
        mgr = ParticleSystemManager::getSingletonPtr();
        CGLTextureManager::destroy();
    };
    kavro_test::run_sweep(s);
}

}  // namespace
