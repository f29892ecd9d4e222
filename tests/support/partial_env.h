// A test linked with only part of the engine (test-links) has no entry
// bridge: the slots its libraries reach are filled here before every test,
// by the stand-ins the test names, and emptied after it. Header only, so it
// links with whatever part the test links.
#pragma once

#include <gtest/gtest.h>

#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "lib/services.h"
#include "tests/support/services_env.h"

namespace partial_env {

// The engine-wide monitor: one registry for the test program, made before
// its first test.
inline _synchronized* monitor() {
    static _synchronized* const registry = synchronized_create();
    return registry;
}

inline void install_monitor() {
    monitor();
    SERVICES_ENV_CHANGE(cpci, [](CpciServices& s) { s.monitor = monitor; });
    SERVICES_ENV_CHANGE(lib, [](LibServices& s) {
        s.lock = [](const void* key, const char* file, int line) { synchronized_lock(monitor(), key, file, line); };
        s.unlock = [](const void* key, const char* file, int line) { synchronized_unlock(monitor(), key, file, line); };
    });
}

inline void reset_monitor() {
    SERVICES_ENV_LEAVE_OUT(cpci);
    SERVICES_ENV_LEAVE_OUT(lib);
}

template <void (*Fill)(), void (*Empty)()>
struct Listener : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Fill(); }
    void OnTestEnd(const ::testing::TestInfo&) override { Empty(); }
};

template <void (*Fill)(), void (*Empty)()>
bool add() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener<Fill, Empty>);
    return true;
}

}  // namespace partial_env

// Runs fill() before and empty() after every test of the program (once per
// test file).
#define PARTIAL_ENV(fill, empty) \
    static const bool partial_env_added = partial_env::add<fill, empty>()
