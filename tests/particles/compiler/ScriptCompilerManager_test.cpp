// test-links: particles/compiler
// The compiler manager singleton: lifetime, default patterns, translator
// managers asked from the last added, and parseScript's stream name and
// listener hand-over.
#include "particles/compiler/ScriptCompilerManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/compiler/MemoryDataStream.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptTranslator.h"
#include "particles/compiler/ScriptTranslatorManager.h"

namespace {

// Exercises the singleton with hand-built nodes and an in-memory stream, and watches it through
// two doubles. Counting is both a translator and the manager that offers it, answering only for
// object nodes, while ErrorLog flattens each reported error to "code file:line". Both are
// registered as raw pointers to locals of a test, so the fixture frees the singleton after each
// test and no registration reaches the next one.
class Counting : public ScriptTranslator, public ScriptTranslatorManager {
public:
    void translate(ScriptCompiler*, const AbstractNodePtr&) override { ++translated; }
    size_t getNumTranslators() const override { return 1; }
    ScriptTranslator* getTranslator(const AbstractNodePtr& node) override {
        return node->type == ANT_OBJECT ? this : nullptr;
    }
    int translated = 0;
};

class ErrorLog : public ScriptCompilerListener {
public:
    void handleError(ScriptCompiler*, unsigned int code, const std::string& file, int line,
                     const std::string&) override {
        seen.push_back(std::to_string(code) + " " + file + ":" + std::to_string(line));
    }
    std::vector<std::string> seen;
};

// The node type is not set here: the tests rely on the constructor to make it ANT_OBJECT, which
// Counting::getTranslator checks. The returned pointer takes ownership of the node.
AbstractNodePtr objectNode(const std::string& keyword, unsigned int id) {
    ObjectAbstractNode* o = new ObjectAbstractNode(nullptr);
    o->keyword = keyword;
    o->id = id;
    return AbstractNodePtr(o);
}

class ScriptCompilerManagerTest : public ::testing::Test {
protected:
    void TearDown() override { ScriptCompilerManager::freeInstance(); }
};

TEST_F(ScriptCompilerManagerTest, LifetimeAndDefaults) {
    // Other tests in the same process may have left an instance behind, which would break the null
    // check below.
    ScriptCompilerManager::freeInstance();
    EXPECT_EQ(nullptr, ScriptCompilerManager::getSingletonPtr());
    ScriptCompilerManager::freeInstance();  // nothing to free
    ScriptCompilerManager& m = ScriptCompilerManager::getSingleton();
    EXPECT_EQ(&m, ScriptCompilerManager::getSingletonPtr());
    EXPECT_EQ((StringVector{"*.program", "*.material", "*.particle", "*.compositor", "*.os"}),
              m.getScriptPatterns());
    EXPECT_EQ(90.0f, m.getLoadingOrder());
    m.addScriptPattern("*.fx");
    EXPECT_EQ("*.fx", m.getScriptPatterns().back());
    ScriptCompilerManager::freeInstance();
    EXPECT_EQ(nullptr, ScriptCompilerManager::getSingletonPtr());
    // Five again, not six: "*.fx" went with the freed instance, and this call builds a new one
    // with the defaults.
    EXPECT_EQ(5u, ScriptCompilerManager::getSingleton().getScriptPatterns().size());
}

TEST_F(ScriptCompilerManagerTest, LastAddedManagerIsAskedFirst) {
    ScriptCompilerManager& m = ScriptCompilerManager::getSingleton();
    Counting first, second;
    m.addTranslatorManager(&first);
    m.addTranslatorManager(&second);
    AbstractNodePtr node = objectNode("material", 3);
    EXPECT_EQ(&second, m.getTranslator(node));
    Counting never;
    m.removeTranslatorManager(&never);  // not there: nothing changes
    EXPECT_EQ(&second, m.getTranslator(node));
    // The list is now first, second, first. Removing the front entry leaves second, first, so
    // first still answers; the next removal leaves second alone.
    m.addTranslatorManager(&first);
    m.removeTranslatorManager(&first);  // only the first occurrence goes
    EXPECT_EQ(&first, m.getTranslator(node));
    m.removeTranslatorManager(&first);
    EXPECT_EQ(&second, m.getTranslator(node));
    m.clearTranslatorManagers();
    EXPECT_EQ(nullptr, m.getTranslator(node));
    EXPECT_EQ(nullptr, m.getTranslator(objectNode("emitter", 204)));
}

TEST_F(ScriptCompilerManagerTest, ParseScriptCompilesTheStreamUnderItsName) {
    ScriptCompilerManager& m = ScriptCompilerManager::getSingleton();
    Counting counting;
    m.addTranslatorManager(&counting);
    ErrorLog log;
    m.setListener(&log);
    std::string text = "material a {\n}\nmaterial b {\np $undefined\n}\n";
    DataStreamPtr stream(new MemoryDataStream("fx.material", &text[0], static_cast<uint32_t>(text.size())));
    stream->skip(5);  // read whole whatever the position
    m.parseScript(stream, "group");
    // Both materials are counted, because the undefined variable in b is reported without stopping
    // its translation. It stands on the fourth line of the text, hence "4 fx.material:4" for error
    // code 4.
    EXPECT_EQ(2, counting.translated);
    EXPECT_EQ((std::vector<std::string>{"4 fx.material:4"}), log.seen);
    EXPECT_EQ("group", m.getCompiler()->getResourceGroup());

    // The manager's listener replaces one set on the compiler directly.
    ErrorLog direct;
    m.getCompiler()->setListener(&direct);
    // A null listener is handed over too, rather than leaving the compiler's own in place. The
    // script still contains its error, so an empty direct.seen shows that the replacement happens
    // before compiling.
    m.setListener(nullptr);
    stream->seek(0);
    m.parseScript(stream, "group");
    EXPECT_EQ(nullptr, m.getCompiler()->getListener());
    EXPECT_TRUE(direct.seen.empty());
}

}  // namespace
