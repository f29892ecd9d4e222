// The widget toolkit per frame and per layout pass. A canvas unit with 200
// labels, 50 buttons and a 100-line text area is drawn into the recording
// canvas as the paint phase draws natively painted widgets (the unit, then
// each widget in z-order) and replayed onto a null backend each frame
// (reported as a share of the 40 ms tick, with the runtime allocations of
// one frame); validate
// of 1,000 widgets in a chain of 10 nested containers under line, border
// and grid layouts in turn, every widget invalid again before each pass
// (reported in ms).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "bench/null_backend.h"
#include "render/graphic/graphic.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "ui/gadvgridlayout.h"
#include "ui/gborderlayout.h"
#include "ui/gcontainer.h"
#include "ui/ggui.h"
#include "ui/glabel.h"
#include "ui/glayout.h"
#include "ui/gtextarea.h"
#include "ui/gvmcanvasunit.h"

namespace {

constexpr int kScreenW = 960, kScreenH = 640;

CGLGraphics& canvas() {
    static CGLGraphics* c = [] {
        CGLGraphics::screenWidth = kScreenW;
        CGLGraphics::screenHeight = kScreenH;
        CGLGraphics::setViewScale(1.0f);
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        return new CGLGraphics(100);
    }();
    return *c;
}

_wstring* text(const std::string& s) { return string_create4(s.c_str()); }

// The widgets drop their creator's reference once the tree holds them.
template <typename W>
W* adopt(UI::GContainer* parent, W* w, int constraint = -1) {
    parent->add(w, constraint);
    UI::GObject::free(w);
    return w;
}

// The paint phase's walk for widgets that paint natively.
void paint(UI::GVMCanvasUnit* unit, _graphic* g) {
    unit->draw(g);
    for (int i = 0; i < unit->getChildrenCount(); ++i)
        unit->childAtNR(i)->draw(g);
}

UI::GVMCanvasUnit* frame_scene() {
    auto* unit = new UI::GVMCanvasUnit(nullptr, 0, intarr_create(UI::kCanvasUnitDataLength), nullptr);
    object_free(reinterpret_cast<_object*>(unit->dataNR()));
    unit->setBound(0, 0, kScreenW, kScreenH);
    for (int i = 0; i < 250; ++i) {
        bool button = i >= 200;
        _intarr* d = intarr_create(button ? UI::kButtonDataLength : UI::kLabelDataLength);
        _wstring* t = text((button ? "Button " : "Label ") + std::to_string(i));
        UI::GLabel* l = button ? UI::GLabel::createButton(nullptr, d, nullptr, t)
                               : UI::GLabel::create(nullptr, d, nullptr, t);
        object_free(reinterpret_cast<_object*>(d));
        object_free(reinterpret_cast<_object*>(t));
        l->setBound((i % 10) * 64, (i / 10) * 24, 62, 22);
        l->setVm(UI::kLdTextColor, static_cast<int>(0xFFFFFFFFu));
        if (button) {
            l->setVm(UI::kWdBackgroundPainted, 1);
            l->setVm(UI::kWdBackgroundColor, static_cast<int>(0xFF3050A0u));
        }
        adopt(unit, l);
    }
    _intarr* d = intarr_create(UI::kTextAreaDataLength);
    auto* area = UI::GTextArea::create(nullptr, d, nullptr);
    object_free(reinterpret_cast<_object*>(d));
    area->setBound(650, 0, 300, 20);
    area->setVm(UI::kTaMaxHeight, 4000);
    area->setVm(UI::kTaLineGap, 2);
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += (i ? "\n" : "") + std::string("Line ") + std::to_string(i) + " of the text area";
    _wstring* t = text(lines);
    area->setText(t);
    object_free(reinterpret_cast<_object*>(t));
    adopt(unit, area);
    unit->validate();
    return unit;
}

void BM_UiCanvasUnitFrame(benchmark::State& state) {
    if (!bench_gl_context(kScreenW, kScreenH)) {
        state.SkipWithError("no headless GL context");
        return;
    }
    CGLGraphics& c = canvas();
    auto* g = reinterpret_cast<_graphic*>(c.asObject());
    UI::GGui::getInstance()->setGraphicContext(g);
    UI::GVMCanvasUnit* unit = frame_scene();
    NullBackend replay;
    CGLBackend* previous = CGLBackend::install(&replay);
    // One frame first: glyph pages and caches are made once, not per frame.
    c.clear();
    graphic_set_clip(g, 0, 0, kScreenW, kScreenH);
    paint(unit, g);
    c.apply();
    int64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        int64_t before = Memory_Stats().totalAllocations;
        c.clear();
        graphic_set_clip(g, 0, 0, kScreenW, kScreenH);
        paint(unit, g);
        c.apply();
        allocations += Memory_Stats().totalAllocations - before;
        ++frames;
    }
    CGLBackend::install(previous);
    c.clear();
    state.counters["runtime_allocs_per_frame"] = frames ? static_cast<double>(allocations) / frames : 0;
    state.counters["gl_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(replay.calls), benchmark::Counter::kAvgIterations);
    UI::GObject::free(unit);
    UI::GGui::getInstance()->setGraphicContext(nullptr);
}

// Ten containers, each inside the one before, each holding 99 plain
// widgets of assorted sizes; their layouts go line, border, grid, line...
struct LayoutScene {
    UI::GContainer* root = nullptr;
    std::vector<UI::GWidget*> all;
};

LayoutScene layout_scene() {
    LayoutScene s;
    UI::GContainer* parent = nullptr;
    for (int depth = 0; depth < 10; ++depth) {
        _intarr* d = intarr_create(UI::kWidgetDataLength);
        auto* c = new UI::GContainer(nullptr, 0, d, nullptr);
        object_free(reinterpret_cast<_object*>(d));
        c->setBound(0, 0, 900 - depth * 40, 600 - depth * 30);
        c->setBorderSize(1, 1, 1, 1);
        UI::GLayout* layout = nullptr;
        switch (depth % 3) {
        case 0: layout = new UI::GLineLayout(depth % 2 ? 16 : 32, 2, 3); break;
        case 1: layout = new UI::GBorderLayout(2, 2, 2, 2); break;
        default: layout = new UI::GAdvGridLayout(0, 0); break;
        }
        c->setLayout(layout);
        UI::GObject::free(layout);
        static const int regions[] = {1, 2, 4, 8, 16};
        for (int i = 0; i < 99; ++i) {
            _intarr* wd = intarr_create(UI::kWidgetDataLength);
            auto* w = new UI::GWidget(nullptr, 0, wd, nullptr);
            object_free(reinterpret_cast<_object*>(wd));
            w->setBound(0, 0, 10 + i % 23, 8 + i % 11);
            adopt(c, w, depth % 3 == 1 ? regions[i % 5] : 0);
            s.all.push_back(w);
        }
        if (parent)
            adopt(parent, c, 4);
        else
            s.root = c;
        s.all.push_back(c);
        parent = c;
    }
    return s;
}

void BM_UiValidate1000WithLayouts(benchmark::State& state) {
    LayoutScene s = layout_scene();
    for (auto _ : state) {
        for (UI::GWidget* w : s.all)
            w->invalidate();
        s.root->validate();
        benchmark::DoNotOptimize(s.root->getValid());
    }
    state.counters["widgets"] = static_cast<double>(s.all.size());
    UI::GObject::free(s.root);
}

}  // namespace

BENCHMARK(BM_UiCanvasUnitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiValidate1000WithLayouts)->Unit(benchmark::kMillisecond);
KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
