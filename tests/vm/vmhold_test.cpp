// Calling into a VM from outside its run: the VM is held and its monitor
// entered for exactly the call, and a null VM runs nothing.
#include "vm/vmhold.h"

#include "cpci/services/services.h"
#include "tests/support/services_env.h"
#include "tests/vm/vm_fixture.h"

namespace {

// At file scope because the monitor service installed below is a lambda without captures and has
// no other way to reach the registry.
_synchronized* g_registry = nullptr;

class VmHold : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        saved_ = cpci_services();
        g_registry = synchronized_create();
        SERVICES_ENV_CHANGE(cpci, [](CpciServices& s) { s.monitor = [] { return g_registry; }; });
    }
    void TearDown() override {
        // The saved services go back before the registry is freed, so the monitor service never
        // hands out a freed one.
        SERVICES_ENV_CHANGE(cpci, [this](CpciServices& s) { s = saved_; });
        synchronized_free(g_registry);
        g_registry = nullptr;
        VmTest::TearDown();
    }
    CpciServices saved_{};
};

TEST_F(VmHold, HoldsAndLocksTheVmForTheCallOnly) {
    _uivm* vm = load("module \"held\" stack 8\nfunc f args 0 locals 0\nend\n");
    int countBefore = vm->head.count;
    // Starts at -1, a value neither check accepts, so a callback that is never run fails the test.
    int countInside = -1;
    int depthInside = -1;
    int r = uivm_call_held(vm, [&](_uivm* v) {
        countInside = v->head.count;
        depthInside = synchronized_entry_state(g_registry, v).depth;
        return 7;
    });
    EXPECT_EQ(r, 7);
    EXPECT_EQ(countInside, countBefore + 1);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(vm->head.count, countBefore);
    EXPECT_EQ(synchronized_entry_state(g_registry, vm).depth, 0);

    bool ran = false;
    // The callback would return 7, so the expected 0 comes from the null case itself.
    EXPECT_EQ(uivm_call_held(nullptr, [&](_uivm*) {
                  ran = true;
                  return 7;
              }),
              0);
    EXPECT_FALSE(ran);
}

}  // namespace
