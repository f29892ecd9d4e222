// Shared fixture of the VM tests: a fresh heap per test with a leak check,
// images made by the test assembler, and a run helper; parameterised over
// the two builds of the dispatch loop.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpci/threads/monitor.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "tools/etfasm.h"

// Gives each VM test a runtime environment of its own and checks at the end that every block made
// for it was released. Setup counts the live blocks before it creates the environment; teardown
// frees the VMs, puts the old settings back, frees the environment and compares. Tests get their
// VMs from the two loaders, which record them for that teardown, and enter them through run(). The
// parameterised class repeats its tests over the loop table.
inline _bytearr* vm_bytes(const std::vector<uint8_t>& raw) {
    _bytearr* b = bytearr_create(static_cast<int>(raw.size()));
    // data() of an empty vector may be null, and memcpy must not be given null even for zero
    // bytes.
    if (!raw.empty())
        std::memcpy(b->data, raw.data(), raw.size());
    return b;
}

inline _intarr* vm_ints(std::initializer_list<int> values) {
    _intarr* a = intarr_create(static_cast<int>(values.size()));
    int i = 0;
    for (int v : values)
        a->data[i++] = v;
    return a;
}

struct VmLoop {
    const char* name;
    UivmLoopFn loop;
};
inline std::ostream& operator<<(std::ostream& os, const VmLoop& l) { return os << l.name; }
inline const VmLoop kVmLoops[] = {{"switch", uivm_loop_switch}, {"goto", uivm_loop_goto}};

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The block count is taken right after a purge here and in teardown, so entries the purge
        // drops cannot make the two counts differ.
        synchronized_purge(synchronized_global());
        startBlocks_ = Memory_Stats().liveBlocks;
        uivm_init_runtime_environment();
        uivm_set_instruction_budget(0);
        oldLibraries_ = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    }
    void TearDown() override {
        // The VMs go first, while the runtime environment they were created in still exists.
        for (_uivm* vm : vms_)
            object_free(as_object(vm));
        vms_.clear();
        uivm_set_syscall_libraries(oldLibraries_);
        uivm_set_module_resolver(nullptr);
        uivm_set_instruction_budget(0);
        uivm_free_runtime_environment();
        synchronized_purge(synchronized_global());
        EXPECT_EQ(Memory_Stats().liveBlocks, startBlocks_) << "runtime blocks leaked";
    }

    // Loads an assembled module; the fixture releases it.
    _uivm* load(const std::string& text, _object* owner = nullptr) {
        _bytearr* image = vm_bytes(etf_assemble_image(text));
        _uivm* vm = uivm_init(owner, image, 0);
        object_free(as_object(image));
        vms_.push_back(vm);
        return vm;
    }
    _uivm* load_module(const EtfModule& m) {
        _bytearr* image = vm_bytes(etf_write(m));
        _uivm* vm = uivm_init(nullptr, image, 0);
        object_free(as_object(image));
        vms_.push_back(vm);
        return vm;
    }

    int run(_uivm* vm, int id, std::initializer_list<int> args = {}) {
        // With no arguments the callback gets a null array, not an empty one.
        _intarr* a = args.size() ? vm_ints(args) : nullptr;
        int r = uivm_callback_by_id(vm, id, a);
        object_free(as_object(a));
        return r;
    }

    std::vector<_uivm*> vms_;
    int64_t startBlocks_ = 0;
    UivmSyscallLibraries oldLibraries_{};
};

// The same tests over both builds of the loop.
class VmLoopTest : public VmTest, public ::testing::WithParamInterface<VmLoop> {
protected:
    void SetUp() override {
        VmTest::SetUp();
        oldLoop_ = uivm_set_loop(GetParam().loop);
    }
    void TearDown() override {
        // Undone in reverse order: the loop was set last, so it is put back first.
        uivm_set_loop(oldLoop_);
        VmTest::TearDown();
    }
    UivmLoopFn oldLoop_ = nullptr;
};
