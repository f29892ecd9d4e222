// The one place tests change the engine's services: the fixture installs the
// whole set before every test (services_env.cpp); a test that needs a slot of
// its own or leaves a table out says so here, and the next test gets the set.
#pragma once

#include "lib/services_table.h"

// Installs the engine's whole set again (a test that changed slots and
// wants the engine's back within the test).
void services_env_reinstall();

// Empties every table (the install's own tests); services_env_reinstall
// or the next test brings the set back.
void services_env_reset_all();

// Runs change(table&) (the arguments after x, a lambda) on a copy of table x
// and installs the copy for the rest of the test.
#define SERVICES_ENV_CHANGE(x, ...)          \
    do {                                     \
        auto services_copy = x##_services(); \
        (__VA_ARGS__)(services_copy);        \
        x##_services_install(services_copy); \
    } while (0)

// Leaves table x out for the rest of the test: every slot empty.
#define SERVICES_ENV_LEAVE_OUT(x) x##_services_reset()
