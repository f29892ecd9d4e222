// The script VM core's services table.
#include "vm/services.h"

KAVRO_SERVICES_DEFINE(vm, VmServices, VM_SERVICES_SLOTS)
