// Shared fixture of the program, manager and event tests: a process object
// with its monitor, a configuration, a program manager, a fake resource
// store (name -> gzip image), a fake segment, and a test system-call
// library through which the assembled programs trace what runs and act on
// the manager. Ends each test with a leak check.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpci/threads/monitor.h"
#include "cpci/system/system.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "vm/vmevent.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tools/etfasm.h"

// The test library's numbers (engine range, served by ProgramTest).
enum TestCall {
    kCallTrace = 0x0700,        // (value): records (program name, value)
    kCallRemoveSelf = 0x0701,   // GTLM_removeVMGame on the caller's name
    kCallReloadSelf = 0x0702,   // GTLM_loadVMGame on the caller's name and kind
    kCallMarkHandled = 0x0703,  // the fake segment's handled flag
    kCallListen = 0x0704,       // (type): regEvent for the caller
    kCallRemoveEvent = 0x0705,  // (type)
    kCallAddEvent = 0x0706,     // (type, parameter)
    kCallEventType = 0x0707,    // -> getEventType
    kCallEventParam = 0x0708,   // -> getEventParam
    kCallEventCycle = 0x0709,   // vmeventcycle from inside a delivery
    kCallCloseSelf = 0x070A,
    kCallSetShown = 0x070B,     // (shown)
    kCallTraceCount = 0x070C,   // records (program name, 100 + stacked programs)
    kCallRemoveVictim = 0x070D, // GTLM_removeVMGame on "victim"
};

struct FakeSegment {
    int handled = 0;
    int resets = 0;
};

struct Traced {
    std::string program;
    int value;
    bool operator==(const Traced& o) const { return program == o.program && value == o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const Traced& t) { return os << t.program << ":" << t.value; }

inline std::string utf8_of(_wstring* s) {
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// A program whose seven entries each trace their index (entry e traces e),
// unless a body is given for it. Extra text (exports, links, functions)
// goes after the entries.
inline std::string program_text(const std::string& name, std::map<int, std::string> bodies = {},
                                const std::string& extra = "", int statics = 4) {
    std::string t = "module \"" + name + "\" statics " + std::to_string(statics) + " stack 128\n";
    for (int e = 0; e < 7; ++e) {
        t += "func entry" + std::to_string(e) + " args 0 locals 0\n";
        auto b = bodies.find(e);
        if (b != bodies.end())
            t += b->second + "\n";
        else
            t += "PUSH_SHORT " + std::to_string(e) + "\nSYSCALL 0x0700 1 0\nRETURN\n";
        t += "end\n";
    }
    return t + extra;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        startBlocks_ = Memory_Stats().liveBlocks;
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GAME_CONFIG = new GameConfig();
        engineclock_set(1000000);
        self_ = this;
        uivm_set_instruction_budget(0);
        oldLibraries_ = uivm_set_syscall_libraries({nullptr, nullptr, library});
        GtlEngineServices services = {};
        services.findResource = find_resource;
        services.requestResource = request_resource;
        services.dropStoredResource = [](_wstring* name) {
            self_->dropped_.push_back(utf8_of(name));
            self_->resources_.erase(utf8_of(name));
        };
        services.clearKeySnapshot = [] { ++self_->keySnapshotClears_; };
        services.segmentReset = [](_UASegment* s) { ++reinterpret_cast<FakeSegment*>(s)->resets; };
        services.segmentHandled = [](_UASegment* s) { return reinterpret_cast<FakeSegment*>(s)->handled; };
        services.questSetEventMask = [](int v) { self_->questMasks_.push_back(v); };
        services.isKeptImage = [](_wstring* name) { return self_->kept_.count(utf8_of(name)) ? 1 : 0; };
        services.worldVm = [] { return self_->worldVm_; };
        oldServices_ = gtl_set_engine_services(services);
        manager_ = GTLM_create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        eventClear();
        GTLM_free(manager_);
        manager_ = nullptr;
        gtl_set_engine_services(oldServices_);
        uivm_set_syscall_libraries(oldLibraries_);
        uivm_free_runtime_environment();
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
        engineclock_use_real();
        self_ = nullptr;
        EXPECT_EQ(Memory_Stats().liveBlocks, startBlocks_) << "runtime blocks leaked";
    }

    // Puts an image into the fake resource store under name + ".etf".
    void store(const std::string& name, const std::string& text) {
        store_raw(name + ".etf", etf_gzip(etf_assemble_image(text)));
    }
    void store_raw(const std::string& resource, std::vector<uint8_t> gz) { resources_[resource] = std::move(gz); }

    static _bytearr* bytes_of(const std::vector<uint8_t>& raw) {
        _bytearr* b = bytearr_create(static_cast<int>(raw.size()));
        if (!raw.empty())
            std::memcpy(b->data, raw.data(), raw.size());
        return b;
    }

    // GTLM_loadVMGame by a UTF-8 name.
    int load(const std::string& name, int kind) {
        _wstring* w = string_create4(name.c_str());
        int key = GTLM_loadVMGame(manager_, w, kind);
        object_free(&w->head);
        return key;
    }

    // A new reference to the program of that name nearest the bottom.
    _GTL* program(const std::string& name) {
        _wstring* w = string_create4(name.c_str());
        _GTL* p = GTLM_getVMGame(manager_, w);
        object_free(&w->head);
        return p;
    }

    // Names of the stacked programs, bottom first.
    std::vector<std::string> stack() {
        std::vector<std::string> names;
        _objectarr* values = sorthashtable_values(manager_->programs);
        for (int j = 0; values && j < values->length; ++j)
            names.push_back(utf8_of(reinterpret_cast<_GTL*>(values->data[j])->name));
        object_free(reinterpret_cast<_object*>(values));
        return names;
    }

    // Events queued now, {type, parameter} each.
    std::vector<std::pair<int, int>> queued() {
        std::vector<std::pair<int, int>> events;
        _vector* q = GAME_CONFIG->vmEventQueue;
        for (int i = 0; i < vector_size(q); ++i) {
            auto* r = reinterpret_cast<_intarr*>(vector_get_noref(q, i));
            if (r && r->head.tag == TAG_INTARR)
                events.push_back({r->data[0], r->data[1]});
        }
        return events;
    }

    static int static_of(_GTL* p, int index) {
        return p && p->vm && p->vm->statics && index < p->vm->statics->length ? p->vm->statics->data[index] : -1;
    }

    _GTLManager* manager_ = nullptr;
    FakeSegment segment_;
    std::vector<Traced> trace_;
    std::vector<std::string> requested_;
    std::vector<std::string> dropped_;  // stored copies forgotten, in order
    std::vector<std::string> found_;  // every name the store was asked for
    std::set<std::string> kept_;      // programs whose images are kept
    _uivm* worldVm_ = nullptr;        // lent
    std::vector<int> questMasks_;
    int keySnapshotClears_ = 0;
    std::map<std::string, std::vector<uint8_t>> resources_;
    int64_t startBlocks_ = 0;
    static ProgramTest* self_;

private:
    static _bytearr* find_resource(_wstring* name) {
        self_->found_.push_back(utf8_of(name));
        auto it = self_->resources_.find(utf8_of(name));
        return it == self_->resources_.end() ? nullptr : bytes_of(it->second);
    }
    static void request_resource(_wstring* name) { self_->requested_.push_back(utf8_of(name)); }

    static int library(_uivm* vm, int number, int32_t* a) {
        auto* p = vm && vm->owner && vm->owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(vm->owner) : nullptr;
        ProgramTest* t = self_;
        switch (number) {
        case kCallTrace:
            t->trace_.push_back({p ? utf8_of(p->name) : std::string("?"), a[0]});
            return 0;
        case kCallRemoveSelf:
            if (p)
                GTLM_removeVMGame(t->manager_, p->name);
            return 0;
        case kCallReloadSelf:
            return p ? GTLM_loadVMGame(t->manager_, p->name, p->kind) : 0;
        case kCallMarkHandled:
            t->segment_.handled = 1;
            return 0;
        case kCallListen:
            regEvent(a[0], p);
            return 0;
        case kCallRemoveEvent:
            removeEvent(a[0]);
            return 0;
        case kCallAddEvent:
            addEvent(a[0], a[1]);
            return 0;
        case kCallEventType:
            return getEventType();
        case kCallEventParam:
            return getEventParam();
        case kCallEventCycle:
            vmeventcycle();
            return 0;
        case kCallCloseSelf:
            GTL_close(p);
            return 0;
        case kCallTraceCount:
            t->trace_.push_back({p ? utf8_of(p->name) : std::string("?"), 100 + GTLM_count(t->manager_)});
            return 0;
        case kCallRemoveVictim: {
            _wstring* victim = string_create4("victim");
            GTLM_removeVMGame(t->manager_, victim);
            object_free(&victim->head);
            return 0;
        }
        case kCallSetShown:
            gtl_setShown(p, a[0]);
            return 0;
        default:
            return 0;
        }
    }

    GtlEngineServices oldServices_{};
    UivmSyscallLibraries oldLibraries_{};
};

inline ProgramTest* ProgramTest::self_ = nullptr;
