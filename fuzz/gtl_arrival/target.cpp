// Fuzzes a downloaded script image on its way into the program manager: the
// stored (gzip) bytes are inflated, loaded, their links resolved against a
// store that answers with the same bytes a few times, then the program is
// created, started and driven through a tick, a segment, a draw and the
// event cycle under an instruction budget.
#include <cstring>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "lib/string.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
int g_lookups = 0;

_bytearr* find(_wstring*) {
    // The first few link lookups find the same image under another name.
    if (++g_lookups > 3)
        return nullptr;
    _bytearr* b = bytearr_create(static_cast<int>(g_size));
    if (b && g_size)
        std::memcpy(b->data, g_data, g_size);
    return b;
}

int segment_handled(_UASegment*) { return 0; }
void segment_reset(_UASegment*) {}

// Scripts may raise and listen for events and close themselves.
int fuzz_engine(_uivm* vm, int number, int32_t* args) {
    auto* p = vm && vm->owner && vm->owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(vm->owner) : nullptr;
    switch (number & 3) {
    case 0:
        addEvent(args ? args[0] & 7 : 0, 0);
        return 0;
    case 1:
        regEvent(number >> 8 & 7, p);
        return 0;
    case 2:
        GTL_close(p);
        return 0;
    default:
        return getEventType();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    g_data = data;
    g_size = size;
    g_lookups = 0;
    GLOBAL = new CGlobal();
    GLOBAL->monitor = synchronized_create();
    GAME_CONFIG = new GameConfig();
    GtlEngineServices services = {};
    services.findResource = find;
    services.segmentHandled = segment_handled;
    services.segmentReset = segment_reset;
    gtl_set_engine_services(services);
    uivm_set_syscall_libraries({nullptr, nullptr, fuzz_engine});
    _GTLManager* m = GTLM_create();
    uivm_set_instruction_budget(20000);
    _wstring* resource = string_create4("arrival.etf");
    _bytearr* stored = bytearr_create(static_cast<int>(size));
    if (stored && size)
        std::memcpy(stored->data, data, size);
    GTLM_recvEtfData(m, resource, stored);
    int fake = 0;
    for (int tick = 0; tick < 2; ++tick) {
        GTLM_cycle(m);
        GTLM_handleSegment(m, reinterpret_cast<_UASegment*>(&fake));
        GTLM_drawAll(m, nullptr);
        vmeventcycle();
    }
    object_free(&stored->head);
    object_free(&resource->head);
    eventClear();
    GTLM_free(m);
    uivm_free_runtime_environment();
    delete GAME_CONFIG;
    GAME_CONFIG = nullptr;
    delete GLOBAL;
    GLOBAL = nullptr;
    return 0;
}
