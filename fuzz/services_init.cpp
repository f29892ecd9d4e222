// Every fuzz target starts the engine's seams as the entry bridge does at
// start-up, through the one install, before its first input.
#include "jni/entry/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine_register_kinds();
    engine_services_install();
    return 0;
}
