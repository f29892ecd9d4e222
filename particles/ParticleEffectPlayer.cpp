// The particle effect handle: creation, replay, start and stop of its
// effect, drawing at the effect depth, and the flags scripts set and read.
#include "particles/ParticleEffectPlayer.h"

#include "lib/object.h"
#include "lib/string.h"
#include "particles/core/Effect.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/maths/Vector2.h"
#include "render/GLGraphics.h"

namespace {

// Particle effects draw in front of everything the frame has drawn so far.
constexpr float kEffectDepth = 1000.0f;

void destroy_handle(_object* o) { ParticleEffectPlayer_free(reinterpret_cast<_ParticleEffectPlayer*>(o)); }

// A new, started effect of the template with the handle's reference added.
// When the template is not registered the effect has no system: it is
// retired at once, so that it reports its end instead of waiting forever.
Effect* new_effect(_wstring* templateName) {
    char* name = string_to_char(templateName);
    ParticleSystemManager* m = ParticleSystemManager::getSingletonPtr();
    Effect* e = m->createEffect(name ? name : "");
    Memory_Free(name);
    e->addref();
    if (!e->getSystem()) {
        m->stopEffect(e);
        e->setFinished(true);
    }
    return e;
}

void set_position(Effect* e, int x, int y) { e->setPosition(Vector2(static_cast<float>(x), static_cast<float>(y))); }

}  // namespace

_ParticleEffectPlayer* ParticleEffectPlayer_create(_wstring* templateName, _wstring* replayName, int x, int y,
                                                   uint8_t dynamic) {
    particleeffectplayer_register_kind();
    auto* h = reinterpret_cast<_ParticleEffectPlayer*>(
        object_create(TAG_PARTICLEEFFECTPLAYER, sizeof(_ParticleEffectPlayer)));
    if (!h)
        return nullptr;
    h->effect = new_effect(templateName);
    h->effect->setDynamicPosition(dynamic != 0);
    set_position(h->effect, x, y);
    animateplayer_init_fields(&h->base, replayName);
    return h;
}

void ParticleEffectPlayer_replay(_ParticleEffectPlayer* h, int x, int y) { _ParticleEffectPlayer_reinit(h, x, y); }

void _ParticleEffectPlayer_reinit(_ParticleEffectPlayer* h, int x, int y) {
    Effect* e = h->effect;
    const bool dynamic = e->getDynamicPosition();
    if (e->isFinished()) {
        if (ParticleSystemManager* m = ParticleSystemManager::peekInstance())
            m->stopEffect(e);
        e->free();
        h->effect = new_effect(h->base.name);
        h->effect->setDynamicPosition(dynamic);
        set_position(h->effect, x, y);
        return;
    }
    if (!ParticleEffectPlayer_is_playing(h))
        ParticleEffectPlayer_start(h);
}

void ParticleEffectPlayer_start(_ParticleEffectPlayer* h) {
    ParticleSystemManager::getSingletonPtr()->startEffect(h->effect);
}

void ParticleEffectPlayer_stop(_ParticleEffectPlayer* h) { h->effect->destroyPs(); }

void ParticleEffectPlayer_free(_ParticleEffectPlayer* h) {
    if (!h)
        return;
    if (h->effect) {
        // Without a manager the effect has ended already (the manager ends
        // every effect as it goes): only the handle's reference is left.
        if (ParticleSystemManager* m = ParticleSystemManager::peekInstance())
            m->stopEffect(h->effect);
        h->effect->free();
        h->effect = nullptr;
    }
    animateplayer_destroy(&h->base);
    Memory_Free(h);
}

void ParticleEffectPlayer_draw(_ParticleEffectPlayer* h, _graphic* g, int x, int y) {
    CGLGraphics* canvas = CGLGraphics::fromObject(reinterpret_cast<_object*>(g));
    if (!canvas)
        return;
    const float saved = canvas->getZ();
    canvas->setZ(kEffectDepth);
    h->effect->setOffset(Vector2(static_cast<float>(x), static_cast<float>(y)));
    h->effect->render(canvas);
    canvas->setZ(saved);
}

void ParticleEffectPlayer_set_position(_ParticleEffectPlayer* h, int x, int y) { set_position(h->effect, x, y); }

void ParticleEffectPlayer_set_rotation(_ParticleEffectPlayer* h, int degrees) { h->effect->setRotation2D(degrees); }

int ParticleEffectPlayer_get_rotation(_ParticleEffectPlayer* h) { return h->effect->getRotation2D(); }

void ParticleEffectPlayer_set_flip_h(_ParticleEffectPlayer* h, uint8_t flag) {
    h->effect->setHorizontalFlip(flag != 0);
}

uint8_t ParticleEffectPlayer_is_flip_h(_ParticleEffectPlayer* h) { return h->effect->getHorizontalFlip() ? 1 : 0; }

void ParticleEffectPlayer_set_loop(_ParticleEffectPlayer* h, uint8_t flag) { h->effect->setLoop(flag == 1); }

uint8_t ParticleEffectPlayer_is_loop(_ParticleEffectPlayer* h) { return h->effect->getLoop() ? 1 : 0; }

void ParticleEffectPlayer_set_dynamicpos(_ParticleEffectPlayer* h, uint8_t flag) {
    h->effect->setDynamicPosition(flag != 0);
}

uint8_t ParticleEffectPlayer_is_dynamicpos(_ParticleEffectPlayer* h) {
    return h->effect->getDynamicPosition() ? 1 : 0;
}

int ParticleEffectPlayer_get_play_times(_ParticleEffectPlayer* h) { return h->effect->getPlayCount(); }

uint8_t ParticleEffectPlayer_play_end(_ParticleEffectPlayer* h) { return h->effect->isFinished() ? 1 : 0; }

uint8_t ParticleEffectPlayer_is_playing(_ParticleEffectPlayer* h) {
    return !h->effect->isFinished() && h->effect->getSystem() ? 1 : 0;
}

void particleeffectplayer_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_PARTICLEEFFECTPLAYER, destroy_handle);
        return true;
    }();
    (void)done;
}
