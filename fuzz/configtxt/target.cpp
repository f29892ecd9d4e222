// Fuzzes the reading of the packaged "config.txt": any bytes give a
// configuration whose strings are whole and whose port stays a port.
#include <cstdint>
#include <cstdlib>

#include "game/base/gameconfigex.h"
#include "framework/global.h"
#include "lib/hashtable.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The variable table alone: the reader stores the client variables there.
CGlobal* process() {
    static CGlobal* global = [] {
        auto* g = new CGlobal();
        g->variables = hashtable_create(10);
        GLOBAL = g;
        return g;
    }();
    return global;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    process();
    GameConfigEx config;
    config.scriptDebug = size > 0 && (data[0] & 1);
    config.apply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    check(config.serverPort >= 0 && config.serverPort <= 65535);
    hashtable_clear(GLOBAL->variables);
    return 0;
}
