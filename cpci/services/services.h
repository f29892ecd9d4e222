// The portability layer's seams: what its libraries need from the process
// object above them. The fallbacks answer "nothing started yet"; the entry
// bridge fills the table at start-up and resets it at shutdown, and the test
// fixture in tests/support fills the same set.
#pragma once

struct _synchronized;

struct CpciServices {
    // The engine-wide monitor's registry, or null.
    _synchronized* (*monitor)();
};

// The table in use; its slots are never null.
const CpciServices& cpci_services();
// Installs the slots that are not null (the others keep their fallbacks).
void cpci_services_install(const CpciServices& services);
// Back to the fallbacks.
void cpci_services_reset();
