// Fills and resets every layer's services table: the one place the seams
// between the layers are connected. The entry bridge calls it at start-up and
// shutdown; the test fixture in tests/support calls it before every test.
#pragma once

#include "lib/services_table.h"

// Registers how every kind of engine record is freed (each module also does
// it when it makes its first record; records made directly need this).
void engine_register_kinds();
void engine_services_install();
void engine_services_reset();

// Walks every slot of every table the install fills.
void engine_services_walk(ServicesSlotVisit visit, void* context);
