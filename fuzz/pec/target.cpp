// Fuzzes the 2D effect file reader: any file it accepts must make players
// whose particles start, move along their points and end without reading
// outside their paths.
#include <cstdint>
#include <cstring>

#include "cpci/system/system.h"
#include "image/RukParticleEffect.h"
#include "lib/string.h"
#include "lib/vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    engineclock_set(1000);
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _wstring* name = string_create4("fuzz.pec");
    _RukParticleEffectSet* set = RukParticleEffectSet_create(name, bytes);
    if (set) {
        RukParticleEffectSet_animateReady(&set->head, name, nullptr);
        // Players of the first effects only: each may hold many points.
        for (int e = 0; e < vector_size(set->effects) && e < 3; ++e) {
            _RukParticleEffectPlayer* p = RukParticleEffectSet_getPlayer(set, e);
            if (!p)
                continue;
            for (int t = 0; t < 64 && !RukParticleEffectPlayer_play_end(p); ++t) {
                ++p->base.tick;
                RukParticleEffectPlayer_cycle(p);
                RukParticleEffectPlayer_draw(p, nullptr, 0, 0);
            }
            object_free(&p->base.head);
        }
        object_free(&set->head);
    }
    object_free(&name->head);
    object_free(&bytes->head);
    return 0;
}
