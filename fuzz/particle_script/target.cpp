// Fuzzes the whole particle script compile path on arbitrary text: lexing,
// parsing, tree building, imports (served from further pieces of the input),
// inheritance, variables and translation of emitters and affectors into a
// particle system that "particle_system" objects stand for. Every input must
// end, and every error must be a known code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/compiler/MemoryDataStream.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptLexer.h"
#include "particles/compiler/ScriptParser.h"
#include "particles/compiler/ScriptTranslator.h"
#include "particles/compiler/ScriptTranslatorManager.h"

namespace {

// Pieces after the first are the scripts "0", "1", ... that imports may name.
class PieceLibrary : public ScriptCompilerListener {
public:
    explicit PieceLibrary(const std::vector<std::string>& pieces) : mPieces(pieces) {}
    ConcreteNodeListPtr importFile(ScriptCompiler*, const std::string& name) override {
        if (name.size() != 1 || name[0] < '0' || name[0] > '9') return ConcreteNodeListPtr();
        size_t index = static_cast<size_t>(name[0] - '0') + 1;
        if (index >= mPieces.size()) return ConcreteNodeListPtr();
        return ScriptParser().parse(ScriptLexer().tokenize(mPieces[index], name));
    }
    void handleError(ScriptCompiler*, unsigned int code, const std::string&, int, const std::string&) override {
        if (code > ScriptCompiler::CE_REFERENCETOANONEXISTINGOBJECT) std::abort();
    }

private:
    std::vector<std::string> mPieces;
};

// Gives "particle_system" objects the system the emitters and affectors
// inside them are made in.
class SystemTranslator : public ScriptTranslator, public ScriptTranslatorManager {
public:
    void translate(ScriptCompiler* compiler, const AbstractNodePtr& node) override {
        ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
        obj->context = target;
        for (const AbstractNodePtr& child : obj->children) processNode(compiler, child);
    }
    size_t getNumTranslators() const override { return 1; }
    ScriptTranslator* getTranslator(const AbstractNodePtr& node) override {
        return node->type == ANT_OBJECT && static_cast<ObjectAbstractNode*>(node.get())->id == 203 ? this : nullptr;
    }
    ParticleSystem* target = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find('\x01', start);
        pieces.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    PieceLibrary library(pieces);

    // One particle manager for the whole run: building one per input would
    // be most of the time spent.
    ParticleSystemManager* particles = ParticleSystemManager::getSingletonPtr();
    SystemTranslator systems;
    systems.target = particles->createSystemImpl(nullptr, 16);

    ScriptCompilerManager& manager = ScriptCompilerManager::getSingleton();
    manager.setListener(&library);
    manager.addTranslatorManager(&systems);
    DataStreamPtr stream(new MemoryDataStream("fuzz.particle", &pieces[0][0], static_cast<uint32_t>(pieces[0].size()),
                                              false, true));
    manager.parseScript(stream, "fuzz");

    ScriptCompiler compiler;
    compiler.setListener(&library);
    compiler._generateAST(pieces[0], "fuzz.particle", true, true, true);
    ScriptCompilerManager::freeInstance();
    // A few steps of what was made, then the system goes back.
    for (int i = 0; i < 3; ++i) systems.target->_update(0.04f);
    ParticleSystemManager::destroySystemImpl(systems.target);
    return 0;
}
