// The animation-player family (0x0300-0x030C) and the canvas depth and
// effect attachment calls (0x0388, 0x0389, 0x038C): scripts create players
// over animation sets, step, place and draw them, show them as separate
// animations, and hang particle effects on their hook points.
#include "image/RukAnimateSet.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "syscalls/extapi_draw.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/object.h"

namespace {

_animateplayer* player(_uivm* vm, int32_t h) {
    return reinterpret_cast<_animateplayer*>(sc_need_family(vm, h, SyscallTagFamily::Player));
}
_graphic* surface(_uivm* vm, int32_t h) {
    return reinterpret_cast<_graphic*>(sc_need_family(vm, h, SyscallTagFamily::Graphic));
}
// The depth calls take the screen canvas itself.
_graphic* canvas(_uivm* vm, int32_t h) { return sc_need_as<_graphic>(vm, h, TAG_GLGRAPHICS); }

int create(_uivm* vm, int32_t* a) {
    _wstring* name = sc_string(vm, a[0]);
    auto* set = name ? sc_need_as<_RukAnimateSet>(vm, a[1], TAG_RUKANIMATESET) : nullptr;
    if (!set)
        return 0;
    _animateplayer* p = animateplayer_create(name);
    if (p)
        animateplayer_init(p, set);
    return sc_return(vm, p);
}

int depth_and_effects(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0388:
        if (_graphic* c = canvas(vm, a[0]))
            extapi_SetZ(c, a[1]);
        return 0;
    case 0x0389: {
        _graphic* c = canvas(vm, a[0]);
        return c ? extapi_GetZ(c) : 0;
    }
    case 0x038C: {
        _animateplayer* p = player(vm, a[0]);
        _wstring* hook = p ? sc_string(vm, a[1]) : nullptr;
        auto* effect = hook ? sc_need_as<_animateplayer>(vm, a[2], TAG_PARTICLEEFFECTPLAYER) : nullptr;
        if (effect)
            animateplayer_attach_particle_effect(p, hook, effect);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int syscall_player(_uivm* vm, int number, int32_t* a) {
    number &= 0xFFFF;
    if (number == 0x0306)
        return create(vm, a);
    if (number >= 0x0388)
        return depth_and_effects(vm, number, a);
    _animateplayer* p = player(vm, a[0]);
    if (!p)
        return 0;
    switch (number) {
    case 0x0300:
        animateplayer_set_mirror(p, a[1] == 1);
        return 0;
    case 0x0301:
        return animateplayer_is_mirror(p);
    case 0x0302:
        return sc_return(vm, animateplayer_get_copy(p));
    case 0x0303:
        animateplayer_set_shown(p, static_cast<uint8_t>(a[1]));
        return 0;
    case 0x0304:
        return animateplayer_is_shown(p);
    case 0x0305:
        return animateplayer_get_animate_index(p);
    case 0x0307:
        animateplayer_cycle(p);
        return 0;
    case 0x0308:
        animateplayer_set_anchor(p, a[1]);
        return 0;
    case 0x0309:
        return sc_return(vm, animateplayer_get_animate_box(p, a[1]));
    case 0x030A:
        if (_graphic* g = surface(vm, a[1]))
            animateplayer_draw(p, g, a[2], a[3], 0, 0);
        return 0;
    case 0x030B:
        return vm_play_separate_animate(p, a[1], a[2], a[3], a[4], a[5] == 1);
    case 0x030C:
        // The end callback runs in the calling program's VM.
        // The end callback runs in the calling program's VM; without one the
        // data is read as the sprite to call back.
        p->ownerProgram = sc_program(vm);
        return vm_play_separate_animate2(p, a[1], a[2], a[3], a[4], a[5], sc_if_family(vm, a[6], SyscallTagFamily::Sprite),
                                         uivm_followPointer(vm, a[7]));
    default:
        return 0;
    }
}
