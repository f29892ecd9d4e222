// test-links: particles/params
// Parameter reflection: one dictionary per class shared by its objects,
// case-sensitive names, copying between classes through text, rebuilding
// after cleanupDictionary, and objects that outlive it.
#include "particles/params/StringInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/params/StringConverter.h"

namespace {

// A small emitter-like class: a real, a vector and a name.
class Sprayer : public StringInterface {
public:
    class CmdRate : public ParamCommand {
    public:
        std::string doGet(const void* target) const override {
            return StringConverter::toString(self(target)->rate);
        }
        void doSet(void* target, const std::string& val) override {
            self(target)->rate = StringConverter::parseReal(val);
        }
    };
    class CmdDirection : public ParamCommand {
    public:
        std::string doGet(const void* target) const override {
            return StringConverter::toString(self(target)->direction);
        }
        void doSet(void* target, const std::string& val) override {
            self(target)->direction = StringConverter::parseVector3(val);
        }
    };
    class CmdName : public ParamCommand {
    public:
        std::string doGet(const void* target) const override { return self(target)->name; }
        void doSet(void* target, const std::string& val) override {
            self(target)->name = val;
            self(target)->log.push_back("name");
        }
    };

    static CmdRate msRateCmd;
    static CmdDirection msDirectionCmd;
    static CmdName msNameCmd;
    static int fills;

    float rate = 10.0f;
    Vector3 direction = Vector3::UNIT_Y;
    std::string name = "spray";
    std::vector<std::string> log;

    Sprayer() {
        if (createParamDictionary("Sprayer")) {
            ++fills;
            ParamDictionary* dict = getParamDictionary();
            dict->addParameter(ParameterDef("rate", "Particles per second.", PT_REAL), &msRateCmd);
            dict->addParameter(ParameterDef("direction", "Emission direction.", PT_VECTOR3), &msDirectionCmd);
            dict->addParameter(ParameterDef("name", "Name of the sprayer.", PT_STRING), &msNameCmd);
        }
    }

private:
    static Sprayer* self(void* t) { return static_cast<Sprayer*>(static_cast<StringInterface*>(t)); }
    static const Sprayer* self(const void* t) {
        return static_cast<const Sprayer*>(static_cast<const StringInterface*>(t));
    }
};

Sprayer::CmdRate Sprayer::msRateCmd;
Sprayer::CmdDirection Sprayer::msDirectionCmd;
Sprayer::CmdName Sprayer::msNameCmd;
int Sprayer::fills = 0;

// Another class sharing only the "rate" name.
class Fountain : public StringInterface {
public:
    class CmdRate : public ParamCommand {
    public:
        std::string doGet(const void* t) const override { return StringConverter::toString(self(t)->rate); }
        void doSet(void* t, const std::string& val) override { self(t)->rate = StringConverter::parseReal(val); }
    };
    class CmdHeight : public ParamCommand {
    public:
        std::string doGet(const void* t) const override { return StringConverter::toString(self(t)->height); }
        void doSet(void* t, const std::string& val) override { self(t)->height = StringConverter::parseReal(val); }
    };
    static CmdRate msRateCmd;
    static CmdHeight msHeightCmd;

    float rate = 1.0f;
    float height = 2.0f;

    Fountain() {
        if (createParamDictionary("Fountain")) {
            getParamDictionary()->addParameter(ParameterDef("rate", "", PT_REAL), &msRateCmd);
            getParamDictionary()->addParameter(ParameterDef("height", "", PT_REAL), &msHeightCmd);
        }
    }

private:
    static Fountain* self(void* t) { return static_cast<Fountain*>(static_cast<StringInterface*>(t)); }
    static const Fountain* self(const void* t) {
        return static_cast<const Fountain*>(static_cast<const StringInterface*>(t));
    }
};

Fountain::CmdRate Fountain::msRateCmd;
Fountain::CmdHeight Fountain::msHeightCmd;

// A class that never creates a dictionary.
class Plain : public StringInterface {};

class Reflection : public ::testing::Test {
protected:
    void SetUp() override {
        StringInterface::cleanupDictionary();
        Sprayer::fills = 0;
    }
    void TearDown() override { StringInterface::cleanupDictionary(); }
};

TEST_F(Reflection, OneDictionaryPerClassFilledByTheFirstObject) {
    Sprayer a, b;
    EXPECT_EQ(Sprayer::fills, 1);
    EXPECT_EQ(a.getParamDictionary(), b.getParamDictionary());
    ASSERT_EQ(a.getParameters().size(), 3u);
    EXPECT_EQ(&a.getParameters(), &b.getParameters());
    EXPECT_EQ(a.getParameters()[0].name, "rate");
    EXPECT_EQ(a.getParameters()[1].paramType, PT_VECTOR3);
    EXPECT_EQ(a.getParameters()[2].description, "Name of the sprayer.");
    Fountain f;
    EXPECT_NE(static_cast<const void*>(f.getParamDictionary()), static_cast<const void*>(a.getParamDictionary()));
}

TEST_F(Reflection, SetAndGetByExactName) {
    Sprayer s;
    EXPECT_TRUE(s.setParameter("rate", "0.5"));
    EXPECT_EQ(s.rate, 0.5f);
    EXPECT_EQ(s.getParameter("rate"), "0.5");
    EXPECT_TRUE(s.setParameter("direction", "1 0 0"));
    EXPECT_EQ(s.direction, Vector3::UNIT_X);
    EXPECT_EQ(s.getParameter("direction"), "1 0 0");

    // Names are case-sensitive; unknown names change nothing.
    EXPECT_FALSE(s.setParameter("Rate", "7"));
    EXPECT_FALSE(s.setParameter("RATE", "7"));
    EXPECT_FALSE(s.setParameter("", "7"));
    EXPECT_EQ(s.rate, 0.5f);
    EXPECT_EQ(s.getParameter("Rate"), "");
    EXPECT_EQ(s.getParameter("nope"), "");

    // Malformed text is the parser's business; the command was found.
    EXPECT_TRUE(s.setParameter("rate", "fast"));
    EXPECT_EQ(s.rate, 0.0f);
    EXPECT_TRUE(s.setParameter("direction", "1 2"));
    EXPECT_EQ(s.direction, Vector3::ZERO);
}

TEST_F(Reflection, ParameterListInKeyOrder) {
    Sprayer s;
    NameValuePairList list;
    list["rate"] = "3";
    list["name"] = "jet";
    list["bogus"] = "1";
    s.setParameterList(list);
    EXPECT_EQ(s.rate, 3.0f);
    EXPECT_EQ(s.name, "jet");
    EXPECT_EQ(s.log, std::vector<std::string>{"name"});
}

TEST_F(Reflection, CopyAcrossClassesSetsOnlySharedNames) {
    Sprayer s;
    s.rate = 4.25f;
    s.name = "source";
    Fountain f;
    s.copyParametersTo(&f);
    EXPECT_EQ(f.rate, 4.25f);
    EXPECT_EQ(f.height, 2.0f);  // not a Sprayer parameter

    // Back the other way: Fountain's "height" is unknown to Sprayer.
    f.rate = 0.1f;
    f.height = 9.0f;
    f.copyParametersTo(&s);
    EXPECT_EQ(s.rate, 0.1f);
    EXPECT_EQ(s.name, "source");

    // Same class: every parameter, through its text form (6 digits).
    Sprayer t;
    s.rate = 1.23456789f;
    s.direction = Vector3(0.5f, -1, 2);
    s.copyParametersTo(&t);
    EXPECT_EQ(t.rate, 1.23457f);
    EXPECT_EQ(t.direction, Vector3(0.5f, -1, 2));
    EXPECT_EQ(t.name, "source");

    // Objects without a dictionary copy nothing and take nothing.
    Plain p;
    p.copyParametersTo(&s);
    s.copyParametersTo(&p);
    s.copyParametersTo(nullptr);
    EXPECT_FALSE(p.setParameter("rate", "1"));
    EXPECT_EQ(p.getParameter("rate"), "");
    EXPECT_TRUE(p.getParameters().empty());
    EXPECT_EQ(p.getParamDictionary(), nullptr);
}

TEST_F(Reflection, CleanupThenRebuild) {
    {
        Sprayer first;
        EXPECT_EQ(Sprayer::fills, 1);
    }
    StringInterface::cleanupDictionary();
    StringInterface::cleanupDictionary();  // a second time is harmless
    Sprayer again;
    EXPECT_EQ(Sprayer::fills, 2);
    ASSERT_EQ(again.getParameters().size(), 3u);
    EXPECT_TRUE(again.setParameter("rate", "2"));
    EXPECT_EQ(again.rate, 2.0f);
}

TEST_F(Reflection, ObjectsOutlivingCleanupNoLongerReachTheOldDictionary) {
    Sprayer old;
    StringInterface::cleanupDictionary();
    // Its dictionary is gone: it behaves as if it had none (and the address
    // sanitizer would catch any read of the freed one).
    EXPECT_EQ(old.getParamDictionary(), nullptr);
    EXPECT_FALSE(old.setParameter("rate", "5"));
    EXPECT_EQ(old.rate, 10.0f);
    EXPECT_EQ(old.getParameter("rate"), "");
    EXPECT_TRUE(old.getParameters().empty());
    Fountain f;
    old.copyParametersTo(&f);
    EXPECT_EQ(f.rate, 1.0f);
    // A new object of the class rebuilds it; the old one stays detached.
    Sprayer fresh;
    EXPECT_NE(fresh.getParamDictionary(), nullptr);
    EXPECT_EQ(old.getParamDictionary(), nullptr);
}

TEST(ParamDictionaryAdd, ReplacesTheCommandOfARepeatedName) {
    ParamDictionary dict;
    EXPECT_EQ(dict.addParameter(ParameterDef("rate", "", PT_REAL), &Sprayer::msRateCmd), &Sprayer::msRateCmd);
    dict.addParameter(ParameterDef("rate", "again", PT_REAL), &Fountain::msRateCmd);
    EXPECT_EQ(dict.getParamCommand("rate"), &Fountain::msRateCmd);
    EXPECT_EQ(dict.getParameters().size(), 2u);
    EXPECT_EQ(dict.getParamCommand("rat"), nullptr);
    // Copying a dictionary copies its definitions and commands.
    ParamDictionary copy = dict;
    EXPECT_EQ(copy.getParamCommand("rate"), &Fountain::msRateCmd);
}

}  // namespace
