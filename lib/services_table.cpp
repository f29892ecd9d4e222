// The report of a call through an empty services slot: a stop where checks
// are on, otherwise one log line per slot.
#include "lib/services_table.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/log.h"

#if !(defined(KAVRO_CHECKS) && KAVRO_CHECKS)
namespace {

struct Reported {
    const char* table;
    const char* slot;
};

// Far more than the engine's slots: once full, further slots log each time
// rather than never.
constexpr int kReported = 512;
Reported g_reported[kReported];
int g_reportedCount = 0;
std::mutex g_reportedGuard;

bool first_report(const char* table, const char* slot) {
    std::lock_guard<std::mutex> hold(g_reportedGuard);
    for (int i = 0; i < g_reportedCount; ++i)
        if (!std::strcmp(g_reported[i].table, table) && !std::strcmp(g_reported[i].slot, slot))
            return false;
    if (g_reportedCount < kReported)
        g_reported[g_reportedCount++] = {table, slot};
    return true;
}

}  // namespace
#endif

void services_empty_slot(const char* table, const char* slot) {
#if defined(KAVRO_CHECKS) && KAVRO_CHECKS
    KAVRO_LOGE("services: %s.%s called while empty", table, slot);
    std::abort();
#else
    if (first_report(table, slot))
        KAVRO_LOGE("services: %s.%s called while empty", table, slot);
#endif
}
