// The particle translators: emitters of every type and affectors made in the
// particle system of the enclosing object's context, with their parameters
// read back through the parameter interface; the value conversions; the
// error codes of objects without a type, a system or a factory; and a round
// trip in which a system described in script and one built in code behave
// the same over 100 seeded ticks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "particles/emitters/AreaEmitter.h"
#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/params/StringConverter.h"
#include "particles/compiler/BuiltinScriptTranslatorManager.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptTranslator.h"
#include "particles/compiler/ScriptTranslatorManager.h"

namespace {

// Nothing in the engine gives an emitter or affector its system: this test
// translator for "particle_system" objects puts the given system into the
// object's context, sets "quota" and hands the nested objects on.
class SystemTranslator : public ScriptTranslator, public ScriptTranslatorManager {
public:
    // Stands in for the owner of the emitters and affectors: it attaches the target system, then
    // walks the children in script order, using up properties itself and passing objects to their
    // own translators.
    void translate(ScriptCompiler* compiler, const AbstractNodePtr& node) override {
        ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
        // This must come before the loop, because the nested translators look for their system in
        // the context of the enclosing object.
        obj->context = target;
        for (const AbstractNodePtr& child : obj->children) {
            if (child->type == ANT_PROPERTY) {
                PropertyAbstractNode* p = static_cast<PropertyAbstractNode*>(child.get());
                int quota = 0;
                // The empty check comes first since front() needs an element. A quota that isn't a
                // number is ignored.
                if (p->name == "quota" && !p->values.empty() && getInt(p->values.front(), &quota))
                    target->setParticleQuota(quota);
            } else {
                processNode(compiler, child);
            }
        }
    }
    size_t getNumTranslators() const override { return 1; }
    // The type is tested before the cast, because only object nodes can be read as
    // ObjectAbstractNode. Returning null for other nodes leaves them to the other translator
    // managers. The class plays both roles, so it returns itself.
    ScriptTranslator* getTranslator(const AbstractNodePtr& node) override {
        return node->type == ANT_OBJECT && static_cast<ObjectAbstractNode*>(node.get())->id == 203 ? this : nullptr;
    }
    // Not owned. It has to be set before a compile, and a test may point it at another system.
    ParticleSystem* target = nullptr;
};

// An affector that records the parameter texts it is given and refuses the
// name "refused".
class RecordingAffector : public ParticleAffector {
public:
    explicit RecordingAffector(ParticleSystem* ps) : ParticleAffector(ps) { mType = "Recording"; }
    // The call is recorded before it is judged, so refused parameters also appear in seen.
    bool setParameter(const std::string& name, const std::string& value) override {
        seen.push_back(std::make_pair(name, value));
        return name != "refused";
    }
    void _affectParticles(ParticleSystem*, float) override {}
    // The name and value texts in the order in which they arrived.
    std::vector<std::pair<std::string, std::string> > seen;
};

// Registered under the name that scripts use after "affector", which lets the translator create
// the recorder like a built-in type.
class RecordingFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "Recording"; }
    ParticleAffector* newAffector(ParticleSystem* ps) override { return new RecordingAffector(ps); }
};

// Gives each error as code@line, in the order reported, so a test can check kind, place and order
// in one comparison.
std::string codes(const ScriptCompiler& c) {
    std::string out;
    for (const ScriptCompiler::ErrorPtr& e : c.getErrors()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(e->code) + "@" + std::to_string(e->line);
    }
    return out;
}

class ParticleTranslatorTest : public ::testing::Test {
protected:
    // The recording factory is registered and the target is set before a test can compile, since
    // translation looks up both.
    void SetUp() override {
        mgr = ParticleSystemManager::getSingletonPtr();
        mgr->addAffectorFactory(new RecordingFactory());
        system = mgr->createSystemImpl(nullptr, 10);
        systems.target = system;
        ScriptCompilerManager::getSingleton().addTranslatorManager(&systems);
    }
    void TearDown() override {
        // The compiler's manager holds a pointer to systems, a member of this fixture, so it goes
        // first; then the system, then the particle manager.
        ScriptCompilerManager::freeInstance();
        ParticleSystemManager::destroySystemImpl(system);
        ParticleSystemManager::freeInstance();
    }
    bool compile(const std::string& text) { return compiler.compile(text, "fx.particle", "g"); }

    ParticleSystemManager* mgr = nullptr;
    ParticleSystem* system = nullptr;
    SystemTranslator systems;
    ScriptCompiler compiler;
};

// All types go into one script, so the emitter at index i belongs to case i, and each property
// line serves as both input and expected value.
TEST_F(ParticleTranslatorTest, EmittersOfEveryType) {
    struct Case {
        const char* type;
        const char* props;  // property lines; each is read back as written
    } cases[] = {
        {"Point", "angle 10\nemission_rate 25\ntime_to_live 2\n"},
        {"Box", "width 3.5\nheight 2\ndepth 1\nposition 1 2 3\n"},
        {"Ellipsoid", "width 4\nheight 6\ndepth 8\n"},
        {"Cylinder", "width 5\nheight 7\ncolour 1 0.5 0.25 1\n"},
        {"Ring", "inner_width 0.5\ninner_height 0.25\n"},
        {"HollowEllipsoid", "inner_width 0.5\ninner_height 0.75\ninner_depth 0.125\n"},
        {"PolarEmitter", "radius_start 1\nradius_end 4\nphi_start 10\n"},
    };
    std::string script = "particle_system fx\n{\n";
    for (const Case& c : cases) script += std::string("emitter ") + c.type + "\n{\n" + c.props + "}\n";
    script += "}\n";
    ASSERT_TRUE(compile(script)) << codes(compiler);

    // An assert, because the loop below reads the emitters by index.
    ASSERT_EQ(7, system->getNumEmitters());
    for (uint16_t i = 0; i < 7; ++i) {
        ParticleEmitter* e = system->getEmitter(i);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(cases[i].type, e->getType());
        for (const std::string& line : StringUtil::split(cases[i].props, "\n")) {
            // The text up to the first blank is the name and the rest is the value: "position 1 2
            // 3" gives "position" and "1 2 3".
            std::string name = line.substr(0, line.find(' '));
            EXPECT_EQ(line.substr(line.find(' ') + 1), e->getParameter(name)) << cases[i].type << " " << name;
        }
    }
}

TEST_F(ParticleTranslatorTest, AffectorsOfEveryType) {
    struct Case {
        const char* type;
        const char* props;  // property lines; each is read back as written...
        const char* readBack;  // ...unless this is set
    } cases[] = {
        {"LinearForce", "force_vector 0 -1 0\n", nullptr},
        {"ColourFader", "red -0.5\nalpha -1\n", nullptr},
        {"ColourFader2", "red1 0.5\nalpha2 -0.25\nstate_change 2\n", nullptr},
        {"ColourImage", "image glow.png\n", ""},  // accepted; the type keeps no picture name
        {"ColourInterpolator", "colour0 1 0 0 1\ntime1 0.5\n", nullptr},
        {"Scaler", "rate 2\n", nullptr},
        {"Rotator", "rotation_speed_range_end 90\n", nullptr},
        {"DirectionRandomiser", "randomness 5\nscope 0.5\n", nullptr},
        {"DeflectorPlane", "plane_point 0 1 0\nbounce 0.5\n", nullptr},
        {"ColourFading", "colour1 0 1 0 1\nopacity 0.75\n", nullptr},
        {"Movement", "acceleration 1 2 3\n", nullptr},
        {"Revolution", "rotation_axis 0 0 1\nradius_increment 3\n", nullptr},
        {"ScaleInterpolator", "width_range_start 2\nscale0 1 1 1\n", nullptr},
    };
    std::string script = "particle_system fx\n{\n";
    for (const Case& c : cases) script += std::string("affector ") + c.type + "\n{\n" + c.props + "}\n";
    script += "}\n";
    ASSERT_TRUE(compile(script)) << codes(compiler);

    // One affector for each case, in script order, so the index i below refers to the same type in
    // both lists.
    ASSERT_EQ(13, system->getNumAffectors());
    for (uint16_t i = 0; i < 13; ++i) {
        ParticleAffector* a = system->getAffector(i);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(cases[i].type, a->getType());
        for (const std::string& line : StringUtil::split(cases[i].props, "\n")) {
            std::string name = line.substr(0, line.find(' '));
            // Only a null readBack falls back to the text written in the script.
            std::string expected = cases[i].readBack ? cases[i].readBack : line.substr(line.find(' ') + 1);
            EXPECT_EQ(expected, a->getParameter(name)) << cases[i].type << " " << name;
        }
    }
}

TEST_F(ParticleTranslatorTest, AffectorPropertiesBecomeJoinedParameterTexts) {
    // The compile reports failure, yet the affector exists and has received its parameters: these
    // errors don't undo what was translated.
    ASSERT_FALSE(compile("particle_system fx {\naffector Recording {\nforce 10 20\nrefused 1\n"
                         "bad 1 $missing\n}\n}"));
    ASSERT_EQ(1, system->getNumAffectors());
    RecordingAffector* a = static_cast<RecordingAffector*>(system->getAffector(0));
    std::vector<std::pair<std::string, std::string> > expected = {
        {"force", "10 20"}, {"refused", "1"}, {"bad", "1"}};
    EXPECT_EQ(expected, a->seen);
    EXPECT_EQ("4@5 7@4", codes(compiler));
}

TEST_F(ParticleTranslatorTest, ValueThatIsNotAnAtomIsReportedAndTheRestApplied) {
    // A property value that is an object, and a property without values:
    // only reachable through a tree built by hand (the builder makes an atom
    // of a lone word and atoms of plain values).
    AbstractNodeListPtr ast = compiler._generateAST("particle_system fx {\naffector Recording {\nx 1 2\n}\n}", "h");
    ObjectAbstractNode* ps = static_cast<ObjectAbstractNode*>(ast->front().get());
    ObjectAbstractNode* aff = static_cast<ObjectAbstractNode*>(ps->children.front().get());
    PropertyAbstractNode* x = static_cast<PropertyAbstractNode*>(aff->children.front().get());
    // Puts the object between the two atoms, so x holds 1, an object and 2.
    x->values.insert(++x->values.begin(), AbstractNodePtr(new ObjectAbstractNode(x)));
    PropertyAbstractNode* empty = new PropertyAbstractNode(aff);
    empty->name = "empty";
    // From here the list owns the node.
    aff->children.push_back(AbstractNodePtr(empty));
    // The translator is called directly, because compiling the text would build a new tree without
    // the changes made here.
    systems.translate(&compiler, ast->front());
    RecordingAffector* a = static_cast<RecordingAffector*>(system->getAffector(0));
    // The text of x ends before the object, so the 2 behind it is not passed on. The property
    // without values still arrives, with an empty text.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string> >{{"x", "1"}, {"empty", ""}}), a->seen);
    EXPECT_EQ("7@3", codes(compiler));
}

// The emitter counts show what a failure leaves behind: an emitter of unknown type is still
// counted in the system, and one with a refused parameter stays too. The nested widget gives 9
// twice, although building the tree alone reports an unknown class once.
TEST_F(ParticleTranslatorTest, ObjectsThatCannotBeTranslated) {
    struct Case {
        const char* text;
        const char* errors;
        int emitters;
    } cases[] = {
        // At the top level the type becomes the object's name: no type.
        {"emitter Point {\nangle 10\n}", "0@1", 0},
        // No particle system around it: reported and skipped.
        {"material m {\n}\nabstract emitter x {\n}", "", 0},
        {"particle_system fx {\nemitter Unknown {\nangle 1\n}\n}", "6@2", 1},
        {"particle_system fx {\naffector Unknown {\n}\n}", "6@2", 0},
        {"particle_system fx {\nemitter Point {\nnot_a_parameter 1\n}\n}", "7@3", 1},
        {"particle_system fx {\nemitter Point {\nwidget w {\n}\n}\n}", "9@3 9@3", 1},
    };
    for (const Case& c : cases) {
        // Removes what the previous case added, so each count starts from 0.
        system->removeAllEmitters();
        system->removeAllAffectors();
        // The result is not checked, because some cases succeed and others fail; the error text
        // tells them apart. It holds only the errors of the latest compile.
        compile(c.text);
        EXPECT_EQ(c.errors, codes(compiler)) << c.text;
        EXPECT_EQ(c.emitters, system->getNumEmitters()) << c.text;
    }
}

TEST_F(ParticleTranslatorTest, MissingSystemContextIsAnError) {
    // Takes away the only translator that sets the context, so the nested objects find no system.
    ScriptCompilerManager::getSingleton().removeTranslatorManager(&systems);
    // A "particle_system" without a translator: its emitter is reached
    // through a test translator that passes nested objects on.
    AbstractNodeListPtr ast =
        compiler._generateAST("particle_system fx {\nemitter Point {\nangle 5\n}\naffector Recording {\n}\n}", "h");
    ObjectAbstractNode* ps = static_cast<ObjectAbstractNode*>(ast->front().get());
    for (const AbstractNodePtr& child : ps->children) ScriptTranslator::processNode(&compiler, child);
    // Both objects report 12 on their own first line, and the counts below confirm that nothing
    // was added to the fixture's system.
    EXPECT_EQ("12@2 12@5", codes(compiler));
    EXPECT_EQ(0, system->getNumEmitters());
    EXPECT_EQ(0, system->getNumAffectors());
}

TEST(ParticleTranslatorLookup, BuiltinManagerMatchesObjectsOnly) {
    BuiltinScriptTranslatorManager builtin;
    EXPECT_EQ(12u, builtin.getNumTranslators());
    ObjectAbstractNode* emitter = new ObjectAbstractNode(nullptr);
    emitter->id = 204;
    ObjectAbstractNode* affector = new ObjectAbstractNode(nullptr);
    affector->id = 205;
    PropertyAbstractNode* prop = new PropertyAbstractNode(nullptr);
    // The property carries the emitter's id on purpose: a lookup that went by id alone would find
    // a translator for it.
    prop->id = 204;
    ScriptTranslator* e = builtin.getTranslator(AbstractNodePtr(emitter));
    ScriptTranslator* a = builtin.getTranslator(AbstractNodePtr(affector));
    EXPECT_NE(nullptr, e);
    EXPECT_NE(nullptr, a);
    EXPECT_NE(e, a);
    EXPECT_EQ(nullptr, builtin.getTranslator(AbstractNodePtr(prop)));
}

// Builds a value node without a parent. An id of 0 stands for a word that is no keyword.
AbstractNodePtr atom(const std::string& value, unsigned int id = 0) {
    AtomAbstractNode* a = new AtomAbstractNode(nullptr);
    a->value = value;
    a->id = id;
    return AbstractNodePtr(a);
}

TEST(ScriptTranslatorValues, Conversions) {
    bool b = false;
    EXPECT_TRUE(ScriptTranslator::getBoolean(atom("yes", 1), &b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ScriptTranslator::getBoolean(atom("no", 2), &b));
    EXPECT_FALSE(b);
    // The decision rests on the atom's keyword id, 1 for true and 2 for false; the text "1"
    // without an id is no boolean.
    EXPECT_FALSE(ScriptTranslator::getBoolean(atom("1"), &b));

    int i = 7;
    // Leading digits are enough, and the rest of the text is ignored.
    EXPECT_TRUE(ScriptTranslator::getInt(atom("12abc"), &i));
    EXPECT_EQ(12, i);
    EXPECT_FALSE(ScriptTranslator::getInt(atom("abc"), &i));
    EXPECT_FALSE(ScriptTranslator::getInt(atom(""), &i));
    // The two failed conversions before this left the last good value in place.
    EXPECT_EQ(12, i);
    unsigned int u = 0;
    EXPECT_TRUE(ScriptTranslator::getUInt(atom("42"), &u));
    EXPECT_EQ(42u, u);
    float f = 0;
    EXPECT_TRUE(ScriptTranslator::getReal(atom("0.25"), &f));
    EXPECT_EQ(0.25f, f);
    std::string s;
    EXPECT_TRUE(ScriptTranslator::getString(atom("text"), &s));
    EXPECT_EQ("text", s);
    EXPECT_FALSE(ScriptTranslator::getString(AbstractNodePtr(new PropertyAbstractNode(nullptr)), &s));
    EXPECT_FALSE(ScriptTranslator::getFloat(AbstractNodePtr(new ObjectAbstractNode(nullptr)), &f));

    AbstractNodeList two = {atom("3"), atom("4")};
    int ints[4] = {9, 9, 9, 9};
    // Asking for more numbers than there are atoms succeeds and fills the remaining places with 0.
    EXPECT_TRUE(ScriptTranslator::getInts(two.begin(), two.end(), ints, 4));
    EXPECT_EQ((std::vector<int>{3, 4, 0, 0}), std::vector<int>(ints, ints + 4));
    AbstractNodeList bad = {atom("1"), atom("x"), atom("3")};
    float floats[3] = {9, 9, 9};
    // Conversion stops at the first bad atom: the 1 before it is already stored, while the places
    // from there on keep their 9.
    EXPECT_FALSE(ScriptTranslator::getFloats(bad.begin(), bad.end(), floats, 3));
    EXPECT_EQ(1.0f, floats[0]);
    EXPECT_EQ(9.0f, floats[1]);

    EXPECT_EQ(two.begin(), ScriptTranslator::getNodeAt(two, 0));
    EXPECT_EQ(two.end(), ScriptTranslator::getNodeAt(two, 2));
    // An index outside the list, negative ones included, gives end(), so callers must compare with
    // end() before they dereference.
    EXPECT_EQ(two.end(), ScriptTranslator::getNodeAt(two, -1));
}

TEST(ScriptTranslatorValues, Colours) {
    AbstractNodeList three = {atom("1"), atom("0.5"), atom("0")};
    ColourValue c(9, 9, 9, 0.75f);
    // Three numbers are enough. Alpha is not written and keeps the 0.75 it had, so callers should
    // set a default first.
    EXPECT_TRUE(ScriptTranslator::getColour(three.begin(), three.end(), &c, 4));
    EXPECT_EQ(ColourValue(1, 0.5f, 0, 0.75f), c);
    AbstractNodeList two = {atom("0.25"), atom("0.125")};
    // Two numbers are too few, but red and green have been overwritten by the time the call fails.
    EXPECT_FALSE(ScriptTranslator::getColour(two.begin(), two.end(), &c, 4));
    EXPECT_EQ(0.25f, c.r);
    EXPECT_EQ(0.125f, c.g);
    AbstractNodeList five = {atom("0.1"), atom("0.2"), atom("0.3"), atom("0.4"), atom("0.5")};
    // The fifth value is accepted and has no effect on the colour.
    EXPECT_TRUE(ScriptTranslator::getColour(five.begin(), five.end(), &c, 5));
    EXPECT_EQ(ColourValue(0.1f, 0.2f, 0.3f, 0.4f), c);
    AbstractNodeList none;
    // With a limit of 0 nothing is read and the call succeeds; the same empty list fails when
    // values are wanted.
    EXPECT_TRUE(ScriptTranslator::getColour(none.begin(), none.end(), &c, 0));
    EXPECT_FALSE(ScriptTranslator::getColour(none.begin(), none.end(), &c, 4));
}

// One snapshot per tick of every live particle's state.
std::vector<std::string> run(ParticleSystem* ps, long seed) {
    // The generator is shared by the whole process, so reseeding at the start of each run gives
    // both systems the same random sequence. Runs must follow one another, since interleaved ticks
    // would split that sequence between them.
    srand48(seed);
    std::vector<std::string> ticks;
    for (int t = 0; t < 100; ++t) {
        // A hundred steps of 0.04 s cover 4 s, longer than either particle lifetime used below, so
        // expiry and reuse are compared too.
        ps->_update(0.04f);
        std::string snap;
        ParticleListIterator it = ps->_getIterator();
        // The particles are written in the system's own order, so two systems match only if their
        // lists are in the same order as well.
        while (!it.end()) {
            Particle* p = it.getNext();
            snap += StringConverter::toString(p->position) + "/" + StringConverter::toString(p->direction) + "/" +
                    StringConverter::toString(p->colour) + "/" + StringConverter::toString(p->timeToLive) + ";";
        }
        ticks.push_back(snap);
    }
    return ticks;
}

// The script merges the derived Box into the inherited one, replaces $life and sets the quota; the
// code below makes the same settings by hand, and the two are then compared tick by tick.
TEST_F(ParticleTranslatorTest, ScriptAndCodeBehaveAlikeOverSeededTicks) {
    // The derived system's unnamed Box overrides the base's by position and
    // takes its properties first; its own velocity comes later and wins.
    const char* script =
        "set $life 1.5\n"
        "abstract particle_system base\n{\n    emitter Box\n    {\n        emission_rate 30\n"
        "        angle 20\n        width 10\n        height 4\n        time_to_live $life\n"
        "        velocity 10\n    }\n}\n"
        "particle_system fx : base\n{\n    quota 50\n"
        "    emitter Box\n    {\n        velocity 40\n        direction 0 1 0\n"
        "        colour 1 0.5 0.25 1\n    }\n"
        "    emitter Point\n    {\n        emission_rate 10\n        time_to_live 0.5\n        velocity 5\n    }\n"
        "}\n";
    ParticleSystem* fromScript = mgr->createSystemImpl(nullptr, 0);
    // Sends the script's emitters to this system instead of the fixture's own, so it has to happen
    // before the compile.
    systems.target = fromScript;
    ASSERT_TRUE(compile(script)) << codes(compiler);
    // Two and not three: the derived Box and the inherited Box have become one emitter.
    ASSERT_EQ(2, fromScript->getNumEmitters());
    EXPECT_EQ("Box", fromScript->getEmitter(0)->getType());

    ParticleSystem* fromCode = mgr->createSystemImpl(nullptr, 0);
    // At 30 per second for 1.5 s the Box keeps about 45 particles alive, and the Point about 10 *
    // 0.5 = 5, so together they come close to the limit of 50.
    fromCode->setParticleQuota(50);
    AreaEmitter* box = static_cast<AreaEmitter*>(fromCode->addEmitter("Box"));
    box->setEmissionRate(30);
    // The script gives the angle in degrees, while the setter takes radians.
    box->setAngle(Radian(20.0f * Math::fDeg2Rad));
    box->setWidth(10);
    box->setHeight(4);
    box->setTimeToLive(1.5f);
    // The value 40 from the derived system replaces the inherited 10.
    box->setParticleVelocity(40);
    box->setDirection(Vector3(0, 1, 0));
    box->setColour(ColourValue(1, 0.5f, 0.25f, 1));
    ParticleEmitter* point = fromCode->addEmitter("Point");
    point->setEmissionRate(10);
    point->setTimeToLive(0.5f);
    point->setParticleVelocity(5);

    std::vector<std::string> a = run(fromScript, 1234), b = run(fromCode, 1234);
    // Guards against a comparison that passes only because neither system emitted anything.
    EXPECT_FALSE(a.back().empty());
    // The assert stops at the first tick that differs, since a difference there would carry into
    // the ticks after it.
    for (size_t t = 0; t < a.size(); ++t) ASSERT_EQ(a[t], b[t]) << "tick " << t;

    // TearDown destroys only the fixture's own system, so these two are released here.
    ParticleSystemManager::destroySystemImpl(fromScript);
    ParticleSystemManager::destroySystemImpl(fromCode);
}

}  // namespace
