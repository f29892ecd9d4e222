// The program manager's tick and the VM event delivery. The tick: 20
// stacked programs with empty entries cycled and drawn, reported as a share
// of the 40 ms tick. Delivery: 10^5 events to 10 listeners through the
// event queue, against a std::deque drained by a loop that runs the same
// listeners' event entries directly.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "lib/string.h"
#include "tools/etfasm.h"

namespace {

constexpr int kPrograms = 20;
constexpr int kListeners = 10;
constexpr int kEvents = 100000;

std::string empty_program(const std::string& name) {
    std::string t = "module \"" + name + "\" stack 64\n";
    for (int e = 0; e < 7; ++e)
        t += "func e" + std::to_string(e) + " args 0 locals 0\nRETURN\nend\n";
    return t;
}

_bytearr* bytes_of(const std::vector<uint8_t>& raw) {
    _bytearr* b = bytearr_create(static_cast<int>(raw.size()));
    std::copy(raw.begin(), raw.end(), reinterpret_cast<uint8_t*>(b->data));
    return b;
}

// A process object, a configuration and a manager with n programs.
struct World {
    explicit World(int programs, bool ui) {
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GAME_CONFIG = new GameConfig();
        old = gtl_set_engine_services({});
        manager = GTLM_create();
        for (int i = 0; i < programs; ++i) {
            std::string name = "p" + std::to_string(i);
            _bytearr* image = bytes_of(etf_assemble_image(empty_program(name)));
            _wstring* w = string_create4(name.c_str());
            int key = GTLM_addUI(manager, w, image, ui ? kGtlUI : kGtlGameLogic);
            _GTL* p = GTLM_getVMGameByVMKey(manager, key);
            // Transparent and not capturing: every one cycles, gets its UI
            // cycle and draws.
            p->transparent = 1;
            p->inputCapture = 0;
            this->programs.push_back(p);
            object_free(&w->head);
            object_free(&image->head);
        }
    }
    ~World() {
        eventClear();
        for (_GTL* p : programs)
            object_free(&p->head);
        GTLM_free(manager);
        gtl_set_engine_services(old);
        uivm_free_runtime_environment();
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
    }
    _GTLManager* manager = nullptr;
    std::vector<_GTL*> programs;
    GtlEngineServices old{};
};

void BM_ProgramsTick(benchmark::State& state) {
    World w(kPrograms, true);
    for (auto _ : state) {
        GTLM_cycle(w.manager);
        GTLM_drawAll(w.manager, nullptr);
    }
    state.counters["programs"] = kPrograms;
}
BENCHMARK(BM_ProgramsTick)->Unit(benchmark::kMicrosecond);

void BM_EventDelivery_Ours(benchmark::State& state) {
    World w(kListeners, false);
    for (_GTL* p : w.programs)
        regEvent(7, p);
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            addEvent(7, i);
        vmeventcycle();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_EventDelivery_Ours)->Unit(benchmark::kMillisecond);

void BM_EventDelivery_Base(benchmark::State& state) {
    World w(kListeners, false);
    std::vector<_uivm*> listeners;
    for (_GTL* p : w.programs)
        listeners.push_back(p->vm);
    std::deque<std::pair<int, int>> queue;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            queue.emplace_back(7, i);
        while (!queue.empty()) {
            benchmark::DoNotOptimize(queue.front());
            for (_uivm* vm : listeners)
                uivm_execute1(vm, 6);
            queue.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_EventDelivery_Base)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
