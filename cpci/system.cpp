// Device services over POSIX and the host's strings: files, time, device
// strings, trace hooks and processor features.
#include "cpci/system.h"

int system_cpu_has_clmul() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? 1 : 0;
#else
    return 0;
#endif
}
