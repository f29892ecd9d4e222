// Quest text translation on 10 KB of marked-up text (variables, names,
// links, icons) against a plain scan that copies the same text unit by
// unit into a new string.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <string>
#include <vector>

#include "config/gameconfig.h"
#include "kavro/quest/quest.h"
#include "vm/uivm.h"
#include "lib/string.h"
#include "tools/etfasm.h"

namespace {

// Google Benchmark may enter a benchmark several times, so each entry builds this state anew and
// the destructor takes it down in reverse order, leaving GAME_CONFIG null for the next one.
struct Fixture {
    _wstring* text = nullptr;
    Fixture() {
        uivm_init_runtime_environment();
        GAME_CONFIG = new GameConfig();
        std::vector<uint8_t> raw = etf_assemble_image(
            "module \"q\" statics 4 stack 64\nfunc init args 0 locals 0\nRETURN\nend\n");
        _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
        for (size_t i = 0; i < raw.size(); ++i)
            image->data[i] = static_cast<int8_t>(raw[i]);
        Quest_addQuest(1, 0, nullptr, nullptr, image);
        object_free(reinterpret_cast<_object*>(image));
        // Needs the quest added above: 1 is the id that these calls and the translation share, and
        // ${v2} in the text refers to variable 2.
        Quest_setVariableValue(1, 2, 1234);
        std::string s;
        // Whole sentences are appended, so no tag is cut short: 88 characters each, 117 copies,
        // 10,296 characters in all.
        while (s.size() < 10240)
            s += "Bring ${v2} pelts to <n=7,Mara</n> at the <l=3,old mill</l> and take <m=x,gem</m> home. ";
        text = string_create4(s.c_str());
    }
    ~Fixture() {
        object_free(reinterpret_cast<_object*>(text));
        Quest_clear();
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        uivm_free_runtime_environment();
    }
};

void BM_QuestTranslate_Ours(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        _wstring* r = Quest_translateText(1, f.text);
        benchmark::DoNotOptimize(r);
        object_free(reinterpret_cast<_object*>(r));
    }
    // Counts the input text at 2 bytes per unit, not the translated output, so both benchmarks are
    // rated by the same measure.
    state.SetBytesProcessed(state.iterations() * f.text->length * 2);
}
BENCHMARK(BM_QuestTranslate_Ours);

void BM_QuestTranslate_Base(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        // Starts empty in every iteration with nothing reserved, so regrowing while appending is
        // part of the measured cost.
        std::vector<uint16_t> out;
        for (int i = 0; i < f.text->length; ++i)
            out.push_back(f.text->units[i]);
        _wstring* r = string_create2(out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(r);
        object_free(reinterpret_cast<_object*>(r));
    }
    state.SetBytesProcessed(state.iterations() * f.text->length * 2);
}
BENCHMARK(BM_QuestTranslate_Base);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
