// The toolkit's own containers against the standard ones over the same
// integer keys (GHashtable against std::unordered_map: 10^5 insertions,
// searches and removals; GVector against std::vector: four rounds of
// 25,000 appends, 100 searches and removals from the end, since a GVector
// holds at most 32,767 elements), and hit testing in a tree of about 1,000
// widgets (time per touch; no yardstick).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lib/object.h"
#include "ui/gcontainer.h"
#include "ui/ghashtable.h"
#include "ui/gvector.h"
#include "ui/gvmcanvasunit.h"

namespace {

constexpr int kKeys = 100000;
constexpr int kRound = 25000;
// Four rounds of 25,000 make 100,000 appends and removals per iteration, the same number as kKeys.
constexpr int kRounds = 4;

// A single Value is stored under every key, so the table benchmarks time reference counting but
// not the allocation of payloads.
struct Value : UI::GObject {
    ~Value() override { count = kDestroying; }
};

// The multiplication wraps at 32 bits and the shift leaves 28-bit keys, scattered but the same on
// each run: 0, 1, 2 give 0, 165902235, 63369014. For this kKeys no two keys are equal; check that
// again if the count or the multiplier changes, because BM_UiHashtable_Base needs it.
std::vector<intptr_t> keys() {
    std::vector<intptr_t> k;
    for (int i = 0; i < kKeys; ++i)
        k.push_back(static_cast<intptr_t>(static_cast<uint32_t>(i) * 2654435761u >> 4));
    return k;
}

void BM_UiHashtable_Ours(benchmark::State& state) {
    std::vector<intptr_t> k = keys();
    auto* v = new Value();
    for (auto _ : state) {
        // Built and freed inside the timed loop, so growth from empty and teardown count towards
        // the result.
        auto* t = new UI::GHashtable(0, UI::GHashtable::kIntegerKeys);
        for (intptr_t key : k)
            t->insert(key, v);
        int found = 0;
        for (intptr_t key : k)
            found += t->searchNR(key) != nullptr;
        for (intptr_t key : k)
            t->remove(key);
        benchmark::DoNotOptimize(found);
        UI::GObject::free(t);
    }
    UI::GObject::free(v);
}

void BM_UiHashtable_Base(benchmark::State& state) {
    std::vector<intptr_t> k = keys();
    auto* v = new Value();
    for (auto _ : state) {
        std::unordered_map<intptr_t, UI::GObject*> t;
        for (intptr_t key : k) {
            // One reference per entry, given back at removal; v itself survives each iteration
            // through the creator's reference, dropped after the loop.
            UI::GObject::addRef(v);
            t[key] = v;
        }
        int found = 0;
        for (intptr_t key : k)
            found += t.find(key) != t.end();
        for (intptr_t key : k) {
            // The iterator is used without a check against end(), which holds only while each key
            // is present exactly once.
            auto it = t.find(key);
            UI::GObject::free(it->second);
            t.erase(it);
        }
        benchmark::DoNotOptimize(found);
    }
    UI::GObject::free(v);
}

void BM_UiVector_Ours(benchmark::State& state) {
    for (auto _ : state) {
        auto* v = new UI::GVector(0, UI::GVector::kIntegers);
        int found = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kRound; ++i)
                v->add(static_cast<intptr_t>(i));
            // Each round starts empty, so a value equals its index: the probes 0, 250, ... 24,750
            // are spread evenly from the front almost to the end.
            for (int s = 0; s < 100; ++s)
                found += v->getValueIndex(s * (kRound / 100));
            while (!v->isEmpty())
                v->removeByIndex(v->getSize() - 1);
        }
        benchmark::DoNotOptimize(found);
        UI::GObject::free(v);
    }
}

void BM_UiVector_Base(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<intptr_t> v;
        int found = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kRound; ++i)
                v.push_back(i);
            // Sums the positions found, 1,237,500 per round, so the total stays far below the int
            // limit.
            for (int s = 0; s < 100; ++s)
                found += static_cast<int>(std::find(v.begin(), v.end(), s * (kRound / 100)) - v.begin());
            // Erasing the last element moves no others, so this loop is linear in the size.
            while (!v.empty())
                v.erase(v.end() - 1);
        }
        benchmark::DoNotOptimize(found);
    }
}

// Notes a widget's data array for release after the tree is gone. It returns the plain GWidget
// pointer, hence the casts back to GContainer at the calls.
UI::GWidget* track(std::vector<_intarr*>& arrays, UI::GWidget* w, _intarr* a) {
    arrays.push_back(a);
    return w;
}

// A canvas unit with 10 containers of 10 containers of 10 widgets.
void BM_UiHitTest1000(benchmark::State& state) {
    std::vector<_intarr*> arrays;
    auto* root = new UI::GVMCanvasUnit(nullptr, 0, intarr_create(UI::kCanvasUnitDataLength), nullptr);
    root->setBound(0, 0, 1000, 1000);
    int widgets = 1;
    // Ten columns of 100 x 1000, each cut into ten 100 x 100 cells, each with ten leaves: 1 + 10 +
    // 100 + 1,000 = 1,111 widgets.
    for (int a = 0; a < 10; ++a) {
        _intarr* da = intarr_create(UI::kWidgetDataLength);
        auto* ca = static_cast<UI::GContainer*>(track(arrays, new UI::GContainer(nullptr, 0, da, nullptr), da));
        ca->setBound(a * 100, 0, 100, 1000);
        root->add(ca, -1);
        for (int b = 0; b < 10; ++b) {
            _intarr* db = intarr_create(UI::kWidgetDataLength);
            auto* cb = static_cast<UI::GContainer*>(track(arrays, new UI::GContainer(nullptr, 0, db, nullptr), db));
            cb->setBound(0, b * 100, 100, 100);
            ca->add(cb, -1);
            for (int c = 0; c < 10; ++c) {
                _intarr* dc = intarr_create(UI::kWidgetDataLength);
                UI::GWidget* w = track(arrays, new UI::GWidget(nullptr, 0, dc, nullptr), dc);
                // Bounds are relative to the cell, five across and two down. Leaf 7 sits at (40,
                // 50); 18 x 48 in a 20 x 50 slot leaves 2-pixel gaps where a touch meets no leaf.
                w->setBound((c % 5) * 20, (c / 5) * 50, 18, 48);
                cb->add(w, -1);
                // Drops the creator's reference; from here the tree keeps the widget alive.
                UI::GObject::free(w);
                ++widgets;
            }
            UI::GObject::free(cb);
            ++widgets;
        }
        UI::GObject::free(ca);
        ++widgets;
    }
    // Done ahead of the loop so that the first touch doesn't pay for validation.
    root->validate();
    uint32_t seed = 12345;
    int hits = 0;
    for (auto _ : state) {
        // A fixed seed repeats the same touches on each run. The low bits of such a generator
        // cycle quickly, so the coordinates come from higher ones. The first point is (438, 559),
        // which is (38, 59) in its cell, in the gap right of the leaf spanning 20 to 37.
        seed = seed * 1103515245u + 12345u;
        int x = static_cast<int>((seed >> 8) % 1000), y = static_cast<int>((seed >> 18) % 1000);
        UI::GWidget* w = root->getTouchedWidget(x, y);
        hits += w != nullptr;
        UI::GObject::free(w);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["widgets"] = widgets;
    UI::GObject::free(root);
    // Only after root is freed, since the widgets were built on these arrays.
    for (_intarr* a : arrays)
        object_free(reinterpret_cast<_object*>(a));
}

BENCHMARK(BM_UiHashtable_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiHashtable_Base)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiVector_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiVector_Base)->Unit(benchmark::kMillisecond);
// With no unit set, the time per touch is shown in nanoseconds.
BENCHMARK(BM_UiHitTest1000);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
