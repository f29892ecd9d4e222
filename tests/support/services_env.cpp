// Installs the engine's services tables before the test environments are set
// up and again before every test, as the entry bridge does at start-up, so a
// test sees the same seams the engine has whether or not it starts the
// engine; a test that changed a slot gets the whole set back for the next.
#include <gtest/gtest.h>

#include "tests/support/services_env.h"

#include "jni/entry/services.h"

namespace {

class ServicesListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        engine_register_kinds();
        engine_services_install();
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        engine_services_reset();
        engine_services_install();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { engine_services_reset(); }
};

// Registered before main runs: gtest owns the listener from here on.
const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ServicesListener);
    return true;
}();

}  // namespace

void services_env_reset_all() { engine_services_reset(); }

void services_env_reinstall() {
    engine_services_reset();
    engine_services_install();
}
