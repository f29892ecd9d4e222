// The particle effect handle: the one runtime object through which scripts
// and animation players play a particle effect made from a named template.
// It begins with the animation player's fields, so an animation player can
// hold, show, offset and draw it like one of its own players; object_free
// destroys it (tag TAG_PARTICLEEFFECTPLAYER), which stops its effect. A
// handle that outlives the particle manager only releases its reference:
// the manager ends every effect as it goes.
#pragma once

#include <cstdint>

#include "image/animateplayer.h"

struct _wstring;
struct _graphic;
class Effect;

struct _ParticleEffectPlayer {
    _animateplayer base;  // name: the template name a replay makes the effect from
    Effect* effect;       // one reference of the effect's own count
};

// A new handle (one reference, the caller's) playing a new effect of the
// template. A template that is not registered gives a handle whose effect
// has ended at once: it draws nothing, and its holders drop it as finished.
_ParticleEffectPlayer* ParticleEffectPlayer_create(_wstring* templateName, _wstring* replayName, int x, int y,
                                                   uint8_t dynamic);
void ParticleEffectPlayer_replay(_ParticleEffectPlayer* handle, int x, int y);
void _ParticleEffectPlayer_reinit(_ParticleEffectPlayer* handle, int x, int y);
void ParticleEffectPlayer_start(_ParticleEffectPlayer* handle);
void ParticleEffectPlayer_stop(_ParticleEffectPlayer* handle);
// The destructor; object_free calls it when the last reference goes.
void ParticleEffectPlayer_free(_ParticleEffectPlayer* handle);
// Draws on the frame canvas at depth 1000 with the draw offset (x, y); an
// offscreen graphic gets nothing.
void ParticleEffectPlayer_draw(_ParticleEffectPlayer* handle, _graphic* g, int x, int y);
void ParticleEffectPlayer_set_position(_ParticleEffectPlayer* handle, int x, int y);
void ParticleEffectPlayer_set_rotation(_ParticleEffectPlayer* handle, int degrees);
int ParticleEffectPlayer_get_rotation(_ParticleEffectPlayer* handle);
void ParticleEffectPlayer_set_flip_h(_ParticleEffectPlayer* handle, uint8_t flag);
uint8_t ParticleEffectPlayer_is_flip_h(_ParticleEffectPlayer* handle);
// Looping only for a flag of exactly 1.
void ParticleEffectPlayer_set_loop(_ParticleEffectPlayer* handle, uint8_t flag);
uint8_t ParticleEffectPlayer_is_loop(_ParticleEffectPlayer* handle);
void ParticleEffectPlayer_set_dynamicpos(_ParticleEffectPlayer* handle, uint8_t flag);
uint8_t ParticleEffectPlayer_is_dynamicpos(_ParticleEffectPlayer* handle);
int ParticleEffectPlayer_get_play_times(_ParticleEffectPlayer* handle);
// 1 once a non-looping effect has run past its end and was retired.
uint8_t ParticleEffectPlayer_play_end(_ParticleEffectPlayer* handle);
uint8_t ParticleEffectPlayer_is_playing(_ParticleEffectPlayer* handle);

// Registers how TAG_PARTICLEEFFECTPLAYER records are freed (also done on first create).
void particleeffectplayer_register_kind();
