// Fuzzes the whole particle script compile path on arbitrary text: lexing,
// parsing, tree building, imports (served from further pieces of the input),
// inheritance, variables and translation. Every input must end, and every
// error must be a known code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "particles/compiler/MemoryDataStream.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptLexer.h"
#include "particles/compiler/ScriptParser.h"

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

    ScriptCompilerManager& manager = ScriptCompilerManager::getSingleton();
    manager.setListener(&library);
    DataStreamPtr stream(new MemoryDataStream("fuzz.particle", &pieces[0][0], static_cast<uint32_t>(pieces[0].size()),
                                              false, true));
    manager.parseScript(stream, "fuzz");

    ScriptCompiler compiler;
    compiler.setListener(&library);
    compiler._generateAST(pieces[0], "fuzz.particle", true, true, true);
    ScriptCompilerManager::freeInstance();
    return 0;
}
