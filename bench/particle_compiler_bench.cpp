// Particle script compiler throughput in lines per second: a 10,000-line
// script that imports a library of abstract bases and inherits from them
// (with variables and nested emitters and affectors), against reading the
// same text line by line from a memory stream.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <string>

#include "particles/compiler/MemoryDataStream.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptLexer.h"
#include "particles/compiler/ScriptParser.h"

namespace {

// Also the modulus in mainText, so each base name the script refers to is one that the library
// defines.
const int kBases = 20;

// Writes 14 lines per base, 280 in all.
std::string libraryText() {
    std::string s;
    for (int b = 0; b < kBases; ++b) {
        s += "abstract particle_system base" + std::to_string(b) + "\n{\n";
        s += "    quota " + std::to_string(100 + b) + "\n";
        s += "    emitter Box\n    {\n        rate 20\n        angle 15\n        width 4\n    }\n";
        s += "    affector LinearForce\n    {\n        force_vector 0 -1 0\n    }\n}\n";
    }
    return s;
}

// The header is 3 lines and each system 12, and n has to follow the text if either changes. Only
// whole systems are written, so the result can overshoot: for 10,000 it stops after 834 systems at
// 3 + 834 * 12 = 10,011 lines.
std::string mainText(int lines) {
    std::string s = "import * from lib\nset $rate 35\nset $colour \"1 0.5 0.25 1\"\n";
    int n = 3, i = 0;
    while (n < lines) {
        s += "particle_system fx" + std::to_string(i) + " : base" + std::to_string(i % kBases) + "\n{\n";
        s += "    emitter Box\n    {\n        rate $rate\n        colour $colour\n    }\n";
        s += "    affector Scaler\n    {\n        rate 2 // grows\n    }\n}\n";
        n += 12;
        ++i;
    }
    return s;
}

// Counts newlines, so a last line without one would be left out; both generators end theirs.
int countLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class LibraryListener : public ScriptCompilerListener {
public:
    explicit LibraryListener(const std::string& lib) : mLib(lib) {}
    // Answers the script's import from memory, tokenizing and parsing the library again on each
    // call. Any other name gets a null list.
    ConcreteNodeListPtr importFile(ScriptCompiler*, const std::string& name) override {
        if (name != "lib") return ConcreteNodeListPtr();
        return ScriptParser().parse(ScriptLexer().tokenize(mLib, name));
    }

private:
    std::string mLib;
};

void BM_CompileScript_Ours(benchmark::State& state) {
    std::string lib = libraryText(), text = mainText(static_cast<int>(state.range(0)));
    // Declared before the compiler, which holds a pointer to it, so it is destroyed after the
    // compiler.
    LibraryListener listener(lib);
    ScriptCompiler compiler;
    compiler.setListener(&listener);
    ScriptCompilerManager::getSingleton();
    bool ok = true;
    // compile() stands on the left of && so that it still runs after an earlier failure; the other
    // way round, the remaining iterations would time nothing.
    for (auto _ : state) ok = compiler.compile(text, "bench.particle", "bench") && ok;
    if (!ok) state.SkipWithError("the benchmark script did not compile cleanly");
    // Uses counted lines rather than the requested number and includes the imported library, so
    // items per second means lines per second.
    state.SetItemsProcessed(state.iterations() * (countLines(text) + countLines(lib)));
    ScriptCompilerManager::freeInstance();
}

void BM_CompileScript_Base(benchmark::State& state) {
    // The library is appended so that the stream reads the same 10,011 + 280 lines that the
    // compiler is credited with.
    std::string lib = libraryText(), text = mainText(static_cast<int>(state.range(0))) + lib;
    size_t lines = 0;
    for (auto _ : state) {
        // A new stream for each iteration, as reading leaves the old one at its end.
        MemoryDataStream stream(&text[0], static_cast<uint32_t>(text.size()), false, true);
        while (!stream.eof()) {
            std::string line = stream.getLine();
            benchmark::DoNotOptimize(line.data());
            ++lines;
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetItemsProcessed(state.iterations() * countLines(text));
}

}  // namespace

BENCHMARK(BM_CompileScript_Ours)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileScript_Base)->Arg(10000)->Unit(benchmark::kMillisecond);
KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
