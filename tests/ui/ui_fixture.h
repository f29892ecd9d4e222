// Shared fixture of the toolkit tests: the program fixture (manager, heap,
// leak check) with the toolkit's program services installed, the GUI
// singleton, and the toolkit's own system calls in the VM's gui slot, so
// assembled programs make and arrange widgets as real scripts do. Native
// tests make widgets over their own arrays and register them with a loaded
// UI program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syscalls/syscall_ui.h"
#include "tests/kavro/programs/program_fixture.h"
#include "ui/gcontainer.h"
#include "ui/ggui.h"
#include "ui/ghashtable.h"
#include "ui/ginputmanager.h"
#include "ui/gtlui.h"
#include "ui/gvector.h"
#include "ui/gvmcanvasunit.h"

class UiTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        oldUi_ = gtl_set_ui_services(ui_program_services());
        uiLibraries_ = uivm_set_syscall_libraries({gui_syscall, nullptr, uivm_set_syscall_libraries({}).engine});
        UI::GGui::getInstance();
    }
    void TearDown() override {
        for (UI::GWidget* w : owned_)
            UI::GObject::free(w);
        owned_.clear();
        for (_intarr* a : arrays_)
            object_free(reinterpret_cast<_object*>(a));
        arrays_.clear();
        UI::GGui::tearDown();
        EXPECT_EQ(UI::GGui::instance, nullptr);
        ProgramTest::TearDown();
        gtl_set_ui_services(oldUi_);
    }

    // A UI program whose entries do nothing but entry 0's body.
    _GTL* loadUi(const std::string& init, const std::string& extra = "") {
        std::map<int, std::string> bodies;
        for (int e = 1; e < 7; ++e)
            bodies[e] = "RETURN";
        bodies[0] = init + "\nRETURN";
        store("ui", program_text("ui", bodies, extra, 8));
        EXPECT_GT(load("ui", 1), 0);
        _GTL* p = program("ui");
        object_free(reinterpret_cast<_object*>(p));
        return p;
    }

    // An array the test keeps until the end.
    _intarr* array(int n) {
        _intarr* a = intarr_create(n);
        arrays_.push_back(a);
        return a;
    }
    // A widget of the class over a fresh array of n elements, registered
    // with p when given; the fixture keeps the creator's reference.
    template <typename W>
    W* make(_GTL* p, int n, int x, int y, int w, int h) {
        W* widget = W::create(p, array(n), nullptr);
        if (!widget)
            return nullptr;
        widget->setBound(x, y, w, h);
        if (p)
            UI::GGui::registerWidget(p, widget);
        owned_.push_back(widget);
        return widget;
    }
    UI::GVMCanvasUnit* unit(_GTL* p, int x, int y, int w, int h) {
        return make<UI::GVMCanvasUnit>(p, UI::kCanvasUnitDataLength, x, y, w, h);
    }
    UI::GContainer* container(_GTL* p, int x, int y, int w, int h) {
        return make<UI::GContainer>(p, UI::kWidgetDataLength, x, y, w, h);
    }
    UI::GWidget* widget(_GTL* p, int x, int y, int w, int h) {
        return make<UI::GWidget>(p, UI::kWidgetDataLength, x, y, w, h);
    }

    static void gather(int type, int a, int b) { UI::GGui::instance->inputManagerNR()->gatherInput(type, a, b); }

    // The permanent handle scripts would hold for a widget's array.
    static int handle_of(_GTL* p, UI::GWidget* w) {
        return uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(w->dataNR())));
    }

    std::vector<UI::GWidget*> owned_;
    std::vector<_intarr*> arrays_;

private:
    GtlUiServices oldUi_{};
    UivmSyscallLibraries uiLibraries_{};
};
