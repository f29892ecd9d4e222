// The runtime's services table.
#include "lib/services.h"

KAVRO_SERVICES_DEFINE(lib, LibServices, LIB_SERVICES_SLOTS)
