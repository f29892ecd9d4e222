// The animation-set family (0x0400-0x0408, the 2D effect calls 0x04FD-0x04FF)
// and the image-set family (0x0500-0x0514): picture resources loaded through
// the animation cache or from bytes, their frames drawn, sized and recoloured,
// and plays of the frame's 2D effects.
#include "render/graphic/graphic.h"
#include "image/RukAnimateSet.h"
#include "image/RukParticleEffect.h"
#include "image/imageset.h"
#include "framework/gamemain.h"
#include "kavro/resource/animatecache.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"

namespace {

// The cast relies on each of these types starting with its _object head; a null pointer stays
// null.
_object* as_obj(void* p) { return reinterpret_cast<_object*>(p); }

// The pool the script's pictures are bound into.
struct UiPool {
    // The name lives exactly as long as the instance, so it is freed on every way out of a scope.
    // An instance must not be copied, as both copies would free the same string.
    UiPool() : name(string_create4("ui")) {}
    ~UiPool() { object_free(as_obj(name)); }
    _wstring* name;
};

bool cache_holds(_wstring* name) {
    _object* o = animatecache_get_cached_animate(name);
    if (!o)
        return false;
    // The lookup hands back a counted reference; only its presence matters here, so it is given up
    // at once.
    object_free(o);
    return true;
}

// A set loaded without being kept binds those of its images the cache does
// not hold, under their own names, so that it draws in the script's pool.
void bind_unshared_images(_wstring* name, _object* loaded) {
    // The null test has to come before the tag is read. A set the cache already holds is left
    // alone.
    if (!loaded || loaded->tag != TAG_RUKANIMATESET || cache_holds(name))
        return;
    auto* set = reinterpret_cast<_RukAnimateSet*>(loaded);
    _objectarr* names = RukAnimateSet_getAllImageName(set);
    if (!names)
        return;
    // Names and image sets are matched by index: names->data[i] belongs to set->images->data[i].
    for (int i = 0; i < names->length; ++i) {
        auto* image = reinterpret_cast<_wstring*>(names->data[i]);
        if (!image || image->head.tag != TAG_WSTRING || cache_holds(image))
            continue;
        // With 3 names but only 2 images the loop ends at i = 2. It breaks rather than returns so
        // that names is still freed below.
        if (!set->images || i >= set->images->length)
            break;
        _object* slot = set->images->data[i];
        if (slot && slot->tag == TAG_IMAGESET) {
            UiPool pool;
            imageset_bindTexture(reinterpret_cast<_imageset*>(slot), pool.name, image, 0, 1);
        }
    }
    object_free(as_obj(names));
}

int load_animation(_uivm* vm, int32_t* a) {
    _wstring* name = sc_string(vm, a[0]);
    if (!name)
        return 0;
    // Only exactly 1 keeps the set in the cache; 2 or -1 count as not kept.
    const int keep = a[1] == 1;
    _object* loaded = animatecache_load_animate(name, keep);
    // The binding comes before the set is returned, so the script never receives it with that step
    // outstanding.
    if (!keep)
        bind_unshared_images(name, loaded);
    return sc_return(vm, loaded);
}

_RukParticleEffectManager* effects() {
    GameMain* g = GameMain::getInstance();
    // The manager stays the game main object's own, so callers here use it without freeing it.
    return g ? g->effectManager : nullptr;
}

_RukAnimateSet* animate_set(_uivm* vm, int32_t h) { return sc_need_as<_RukAnimateSet>(vm, h, TAG_RUKANIMATESET); }
_imageset* image_set(_uivm* vm, int32_t h) { return sc_need_as<_imageset>(vm, h, TAG_IMAGESET); }
// A surface is accepted by its tag family, where the helpers above demand one exact tag.
_graphic* surface(_uivm* vm, int32_t h) {
    return reinterpret_cast<_graphic*>(sc_need_family(vm, h, SyscallTagFamily::Graphic));
}

int animation_set_call(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0400:
        return load_animation(vm, a);
    case 0x0401: {
        auto* images = sc_need_as<_objectarr>(vm, a[0], TAG_OBJECTARR);
        // The second handle is looked at only after the first has passed, so null bytes stand for
        // a failure of either.
        auto* bytes = images ? sc_need_as<_bytearr>(vm, a[1], TAG_BYTEARR) : nullptr;
        return bytes ? sc_return(vm, RukAnimateSet_create1(images, bytes)) : 0;
    }
    case 0x0402: {
        auto* images = sc_need_as<_objectarr>(vm, a[0], TAG_OBJECTARR);
        _wstring* name = images ? sc_string(vm, a[1]) : nullptr;
        return name ? sc_return(vm, extapi_animateset_create(images, name)) : 0;
    }
    case 0x0403:
    case 0x0404: {
        _RukAnimateSet* set = animate_set(vm, a[0]);
        _graphic* g = set ? surface(vm, a[1]) : nullptr;
        if (!g)
            return 0;
        // 0x0404 selects its picture with two words, a[2] and a[3], so its position moves along to
        // a[4] and a[5]; 0x0403 uses one word and has its position in a[3] and a[4].
        if (number == 0x0403)
            RukAnimateSet_drawFrame(set, g, a[2], static_cast<float>(a[3]), static_cast<float>(a[4]), 0, 100, 100,
                                    -1);
        else
            RukAnimateSet_drawAnimateFrame(set, g, a[2], a[3], static_cast<float>(a[4]), static_cast<float>(a[5]));
        return 0;
    }
    case 0x0405: {
        _RukAnimateSet* set = animate_set(vm, a[0]);
        return set ? RukAnimateSet_getAnimateLength(set, a[1]) : 0;
    }
    case 0x0406: {
        _RukAnimateSet* set = animate_set(vm, a[0]);
        if (!set)
            return 0;
        // The script supplies no array: a new one of four ints is filled in place and then
        // returned.
        _intarr* box = intarr_create(4);
        RukAnimateSet_getAnimateBox(set, box, a[1]);
        return sc_return(vm, box);
    }
    case 0x0408:
        // The script gives a percentage, so 150 becomes 1.5. The value is global and stays in
        // force after the call for every set, not just one.
        animateScale = static_cast<float>(a[0]) / 100.0f;
        return 0;
    case 0x04FD: {
        _wstring* name = sc_string(vm, a[0]);
        _RukParticleEffectManager* m = effects();
        return name && m ? sc_return(vm, ParticleEffectManager_getPlayer(m, name, a[1])) : 0;
    }
    case 0x04FE: {
        _wstring* name = sc_string(vm, a[0]);
        _RukParticleEffectManager* m = effects();
        if (!name || !m)
            return 0;
        // The effect is loaded by name before each play, so a script need not load it in a call of
        // its own first.
        ParticleEffectManager_loadParticleEffect(m, name);
        return ParticleEffectManager_play(m, name, a[1], a[2], a[3]);
    }
    case 0x04FF:
        if (_RukParticleEffectManager* m = effects())
            ParticleEffectManager_stop(m, a[0]);
        return 0;
    default:
        return 0;
    }
}

// Used for positions as well as sizes, since script words are integers and the drawing calls take
// floats.
float as_size(int32_t v) { return static_cast<float>(v); }

int image_set_call(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0500: {
        _wstring* name = sc_string(vm, a[0]);
        if (!name)
            return 0;
        UiPool pool;
        // The pool name is destroyed only after the return value has been worked out, so it is
        // valid throughout the load.
        return sc_return(vm, animatecache_load_animate_with_group(name, pool.name));
    }
    case 0x0503: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR);
        if (!bytes)
            return 0;
        _imageset* set = imageset_create3(bytes);
        // A failed decode skips the binding, and the null set goes on to sc_return.
        if (set) {
            UiPool pool;
            // Bytes carry no name of their own, so every set made this way is bound under this
            // same fixed one.
            _wstring* resource = string_create4("dlm");
            imageset_bindTexture(set, pool.name, resource, 0, 1);
            // Unlike the pool name, this string has no owner to free it at the end of the scope.
            object_free(as_obj(resource));
        }
        return sc_return(vm, set);
    }
    case 0x0504:
    case 0x0511: {
        _imageset* set = image_set(vm, a[0]);
        _graphic* g = set ? surface(vm, a[1]) : nullptr;
        if (!g)
            return 0;
        // The two calls differ from a[5] on: 0x0504 has its anchor there and draws with transform
        // 0, while 0x0511 has the transform there and the anchor in a[6].
        const int transform = number == 0x0504 ? 0 : a[5];
        const int anchor = number == 0x0504 ? a[5] : a[6];
        imageset_draw_frame3(set, g, a[2], as_size(a[3]), as_size(a[4]), transform, anchor, -1.0f, -1.0f);
        return 0;
    }
    case 0x0512:
    case 0x0513: {
        // Present handles of the right kinds; a wrong kind draws nothing
        // rather than being read as a set or a surface.
        _imageset* set = image_set(vm, a[0]);
        _graphic* g = set ? surface(vm, a[1]) : nullptr;
        if (!g)
            return 0;
        // The script's order is not the callee's: a[7] and a[8] are passed before a[5] and a[6].
        // Both calls share the layout, so a change to one must be made to the other.
        if (number == 0x0512)
            imageset_draw_frame3(set, g, a[2], as_size(a[3]), as_size(a[4]), a[7], a[8], as_size(a[5]),
                                 as_size(a[6]));
        else
            imageset_draw_frameRotate(set, g, a[2], as_size(a[3]), as_size(a[4]), a[7], a[8], as_size(a[5]),
                                      as_size(a[6]));
        return 0;
    }
    case 0x0505:
    case 0x0506: {
        _imageset* set = image_set(vm, a[0]);
        if (!set)
            return 0;
        return number == 0x0505 ? imageset_get_width(set, a[1]) : imageset_get_height(set, a[1]);
    }
    case 0x0507:
        // The recolouring calls return no new set; they work on the one behind the handle, so
        // other holders of that set are affected too.
        if (_imageset* set = image_set(vm, a[0]))
            imageset_gray(set);
        return 0;
    case 0x0508:
        if (_imageset* set = image_set(vm, a[0]))
            imageset_lighter(set, a[1]);
        return 0;
    case 0x0509:
        if (_imageset* set = image_set(vm, a[0]))
            imageset_darker(set, a[1]);
        return 0;
    case 0x0510:
        if (_imageset* set = image_set(vm, a[0]))
            imageset_mask(set, a[1]);
        return 0;
    case 0x0514: {
        _imageset* set = image_set(vm, a[0]);
        return set ? imageset_get_frame_count(set) : 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int syscall_animation(_uivm* vm, int number, int32_t* a) {
    // The high byte picks the family: 0x04FD masks to 0x0400 and goes to the animation calls,
    // 0x0514 masks to 0x0500 and goes to the image calls. Any other number also lands in the image
    // switch, where its default answers 0.
    return (number & 0xFF00) == 0x0400 ? animation_set_call(vm, number, a) : image_set_call(vm, number, a);
}
