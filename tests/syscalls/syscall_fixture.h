// Shared fixture of the system-call library tests: a fresh heap, the engine
// libraries installed, a process object with its variables and shared
// strings, a configuration, and helpers that run one call through an
// assembled script and keep objects in permanent handles.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "syscalls/syscalls.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/vm/vm_fixture.h"

inline std::string text_of(_wstring* s) {
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// The least game main object: its key state, tick counter and received
// queue are real; nothing else is made.
class TestGame : public GameMain {
public:
    TestGame() { receivedQueue = vector_create(); }
    _wstring* getModel() override { return nullptr; }
    _wstring* getClientVersion() override { return nullptr; }
    ObjectFreeFunc getObjectFreeFuncPtr() override { return nullptr; }
    ObjectToStringFunc getObjectToStringFuncPtr() override { return nullptr; }
    VMSyscallFunc getVMSyscallFuncPtr() override { return nullptr; }
};

class SyscallTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        syscalls_install();
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GLOBAL->variables = hashtable_create(16);
        GLOBAL->emptyString = string_create4("");
        GLOBAL->utf8Name = string_create4("UTF-8");
        GLOBAL->utf16beName = string_create4("UTF-16BE");
        GLOBAL->utf16leName = string_create4("UTF-16LE");
        GAME_CONFIG = new GameConfig();
        host_ = load("module \"host\" stack 64\nfunc f args 0 locals 0\nRETURN\nend\n");
    }
    // Gives the process object a game main object (deleted with it).
    TestGame* make_game() {
        auto* g = new TestGame();
        GLOBAL->gameMain = g;
        return g;
    }

    void TearDown() override {
        calls_.clear();
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
        VmTest::TearDown();
    }

    // Runs the call through a script that pushes the arguments in order and
    // returns the call's result.
    int sys(int number, std::vector<int> args = {}) {
        int n = static_cast<int>(args.size());
        auto key = std::make_pair(number, n);
        auto found = calls_.find(key);
        _uivm* vm;
        if (found == calls_.end()) {
            std::string t = "module \"c\" stack 64\nfunc f args " + std::to_string(n) + " locals 0\n";
            for (int i = 0; i < n; ++i)
                t += "PUSH_LOCAL " + std::to_string(i) + "\n";
            t += "SYSCALL " + std::to_string(number) + " " + std::to_string(n) + " 1\nRETURN_VALUE\nend\n";
            vm = load(t);
            calls_[key] = vm;
        } else {
            vm = found->second;
        }
        _intarr* a = n ? intarr_create(n) : nullptr;
        for (int i = 0; i < n; ++i)
            a->data[i] = args[i];
        int r = uivm_callback_by_id(vm, 0, a);
        object_free(as_object(a));
        return r;
    }

    // A permanent handle for an object the test made (its reference goes to
    // the heap); the heap releases it when the test ends.
    int keep(_object* o) {
        int temp = uivm_makeTempObject(host_, o);
        object_free(o);
        return uivm_realize(host_, temp);
    }
    template <typename T>
    int keep(T* o) {
        return keep(reinterpret_cast<_object*>(o));
    }
    int str(const char* utf8) { return keep(string_create4(utf8)); }
    int boxed(int v) { return keep(integer_create(v)); }

    _object* obj(int handle) { return uivm_followPointer(host_, handle); }
    template <typename T>
    T* as(int handle) {
        return reinterpret_cast<T*>(obj(handle));
    }
    std::string text(int handle) {
        _object* o = obj(handle);
        return o && o->tag == TAG_WSTRING ? text_of(reinterpret_cast<_wstring*>(o)) : "<not a string>";
    }

    _uivm* host_ = nullptr;
    std::map<std::pair<int, int>, _uivm*> calls_;
};
