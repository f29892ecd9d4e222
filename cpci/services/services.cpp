// The portability layer's services table.
#include "cpci/services/services.h"

KAVRO_SERVICES_DEFINE(cpci, CpciServices, CPCI_SERVICES_SLOTS)

SystemHost SYSTEM_HOST = {};
