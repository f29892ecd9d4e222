// Fuzzes the script debugger's frame reader as the connection thread drives
// it: frames are taken from the front until one is incomplete or bad, and
// every answer stays inside the bytes given.
#include <cstdint>
#include <cstdlib>

#include "vm/debug/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        VmDebugMessage m;
        int used = vmdebug_parse(data + at, static_cast<int>(size - at), &m);
        if (used <= 0)
            break;
        if (static_cast<size_t>(used) > size - at)
            std::abort();
        if (m.type == VMDBG_IMAGE && m.bytes.size() + 12 != static_cast<size_t>(used))
            std::abort();
        at += static_cast<size_t>(used);
    }
    return 0;
}
