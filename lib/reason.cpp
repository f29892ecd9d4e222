// Refusal scopes: where this thread's readers put their reasons.
#include "lib/reason.h"

#include <cstring>

#include "lib/log.h"

namespace {

thread_local Refusal* t_into = nullptr;

}  // namespace

bool Refusal::outOfMemory() const { return !why || std::strcmp(why, kOutOfMemory) == 0; }

RefusalScope::RefusalScope(Refusal* into) : saved_(t_into) {
    t_into = into;
    if (into)
        into->why = nullptr;
}

RefusalScope::~RefusalScope() { t_into = saved_; }

bool refuse_quietly(const char* why) {
    if (t_into && !t_into->why)
        t_into->why = why;
    return false;
}

bool refuse(const char* reader, const char* why) {
    KAVRO_LOGE("%s: %s", reader, why);
    return refuse_quietly(why);
}
