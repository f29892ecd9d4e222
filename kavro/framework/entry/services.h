// Fills and resets every layer's services table: the one place the seams
// between the layers are connected. The entry bridge calls it at start-up and
// shutdown; the test fixture in tests/support calls it before every test.
#pragma once

void engine_services_install();
void engine_services_reset();
