// _keymaker: the key counter.
#include "lib/keymaker.h"

namespace {

void destroy_keymaker(_object* o) { keymaker_free(reinterpret_cast<_keymaker*>(o)); }

}  // namespace

_keymaker* keymaker_create() {
    keymaker_register_kind();
    return reinterpret_cast<_keymaker*>(object_create(TAG_KEYMAKER, sizeof(_keymaker)));
}

int keymaker_nextKey(_keymaker* maker) {
    if (!maker)
        return 0;
    // Counted in unsigned arithmetic so that the (never reached) step past
    // the largest int wraps instead of being undefined.
    maker->counter = static_cast<int32_t>(static_cast<uint32_t>(maker->counter) + 1u);
    return maker->counter;
}

void keymaker_free(_keymaker* maker) { Memory_Free(maker); }

void keymaker_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_KEYMAKER, destroy_keymaker);
        return true;
    }();
    (void)done;
}
