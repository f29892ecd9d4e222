// 2D particle effects: the effect file reader, particle generation, the
// players and the manager.
#include "image/RukParticleEffect.h"


#include "cpci/system/system.h"
#include "image/RukAnimateSet.h"
#include "image/RukParticlePath.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/log.h"
#include "lib/random.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/safename.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "image/services.h"


namespace {

_object* obj(void* p) { return static_cast<_object*>(p); }

// These adapters give the free functions the plain _object signature that object_set_destructor
// takes. rukparticleeffect_register_kinds ties each one to its tag, which is how object_free
// reaches the right clean-up.
void destroy_set(_object* o) { RukParticleEffectSet_free(reinterpret_cast<_RukParticleEffectSet*>(o)); }
void destroy_player(_object* o) { RukParticleEffectPlayer_free(reinterpret_cast<_RukParticleEffectPlayer*>(o)); }
void destroy_manager(_object* o) { RukParticleEffectManager_free(reinterpret_cast<_RukParticleEffectManager*>(o)); }
void destroy_particle(_object* o) { RukParticle_free(reinterpret_cast<_RukParticle*>(o)); }
void destroy_effect(_object* o) { RukParticleEffect_free(reinterpret_cast<_RukParticleEffect*>(o)); }
void destroy_play(_object* o) { PlayerList_free(reinterpret_cast<_PlayerList*>(o)); }
void destroy_particle_set(_object* o) { RukParticleSet_free(reinterpret_cast<_RukParticleSet*>(o)); }

// ---------------------------------------------------------------- reading

// Reads fixed-width values while the stream holds them; the first one that
// does not fit marks the read failed, and every later read gives 0. The
// first reason is kept, here and in the caller's refusal scope.
class PecReader {
public:
    explicit PecReader(_InputStream* in) : in_(in) {}
    bool failed() const { return reason_.refused(); }
    const char* reason() const { return reason_.why; }
    // Later failures are ignored, because once one read has failed the following ones fail as a
    // consequence and would hide the real cause.
    void fail(const char* why) {
        if (failed())
            return;
        reason_.why = why;
        refuse_quietly(why);
    }
    int u8() { return need(1, "file truncated") ? InputStream_Read_UnsignedByte(in_) : 0; }
    int s16() { return need(2, "file truncated") ? static_cast<int16_t>(InputStream_Read_Short(in_)) : 0; }
    int s32() { return need(4, "file truncated") ? InputStream_Read_Int(in_) : 0; }
    void skip(int n) {
        if (need(n, "file truncated"))
            InputStream_Skip(in_, n);
    }
    // A new string, or null once failed.
    _wstring* utf() {
        if (failed())
            return nullptr;
        _wstring* s = InputStream_Read_UTF(in_);
        if (!s)
            fail("string truncated");
        return s;
    }

private:
    bool need(int n, const char* why) {
        // After a failure the stream is not touched again, so a run of reads can be written
        // without checks and tested once at its end.
        if (failed())
            return false;
        if (InputStream_Available(in_) < n) {
            fail(why);
            return false;
        }
        return true;
    }
    _InputStream* in_;
    Refusal reason_;
};

// The largest value a base and its range can give.
int64_t ranged_max(int base, int range) { return static_cast<int64_t>(base) + (range > 0 ? range - 1 : 0); }

// Reads thirteen 16-bit values, the name of a path kind, a parameter count byte and that many
// 32-bit parameters. Returns false with the reason left in the reader; the caller then still owns
// the partly filled set and has to free it.
bool read_particle_set(_RukParticleSet* ps, PecReader& r) {
    ps->firstStart = r.s16();
    ps->countPerWave = r.s16();  // replaced by the thirteenth value below
    ps->countRange = r.s16();
    ps->waveInterval = r.s16();
    ps->waves = r.s16();
    ps->x = r.s16();
    ps->y = r.s16();
    ps->xRange = r.s16();
    ps->yRange = r.s16();
    ps->animateIndex = r.s16();
    ps->pathLength = r.s16();
    ps->pathLengthRange = r.s16();
    ps->countPerWave = r.s16();
    _wstring* kind = r.utf();
    const int params = r.u8();
    // One check covers all the reads above. The kind may have been read before the parameter count
    // failed, so it is released on this way out too.
    if (r.failed()) {
        release_field(kind);
        return false;
    }
    // Converted here: a name lost for want of memory would read as a kind
    // no file names, and the set would move nowhere.
    char* kindText = string_to_char(kind);
    release_field(kind);
    if (!kindText) {
        r.fail("out of memory");
        return false;
    }
    // The set owns the path and deletes it in RukParticleSet_free. A kind that yields no path does
    // not fail the file: its parameters are still read, so the next set starts at the right byte,
    // and generation skips the set.
    ps->path = getRukParticlePath(kindText);
    Memory_Free(kindText);
    for (int i = 0; i < params; ++i) {
        const int value = r.s32();
        if (ps->path && !r.failed())
            ps->path->setParam(i, value);
    }
    if (r.failed())
        return false;
    // Counts from the file size what a player allocates: bound them here,
    // once, so that generation never meets an unbounded count.
    if (ranged_max(ps->pathLength, ps->pathLengthRange) > kPecMaxPathPoints) {
        r.fail("particle life longer than the bound");
        return false;
    }
    // A base of 10 with a range of 5 gives at most 14 a wave, so 20 waves count as 280 particles.
    // The 64-bit type keeps the product below from overflowing before it is compared.
    const int64_t perWave = ranged_max(ps->countPerWave, ps->countRange);
    if (ps->waves > 0 && perWave > 0 && ps->waves * perWave > kPecMaxSetParticles) {
        r.fail("more particles than the bound");
        return false;
    }
    return true;
}

// Reads the two ticks, a set count byte and the sets. The first set that fails ends the loop and
// fails the effect, and with it the whole file.
bool read_effect(_RukParticleEffect* e, PecReader& r) {
    e->startTick = r.s16();
    e->endTick = r.s16();
    const int sets = r.u8();
    for (int i = 0; i < sets && !r.failed(); ++i) {
        _RukParticleSet* ps = RukParticleSet_create();
        if (!ps) {
            r.fail("out of memory");
            break;
        }
        // A set left out for want of memory would make a quieter effect.
        if (read_particle_set(ps, r) && !vector_add(e->sets, obj(ps)))
            r.fail("out of memory");
        // Drops only the local reference: a set that was added lives on in e->sets, and one that
        // was refused is destroyed here.
        object_free(obj(ps));
    }
    return !r.failed();
}

// ---------------------------------------------------------------- generation

_RukParticle* particle_at(_vector* v, int i) { return reinterpret_cast<_RukParticle*>(vector_get_noref(v, i)); }

// Doubles as the particle's lifetime, since a particle moves on by one point each tick.
int point_count(_RukParticle* p) { return p->points ? p->points->length : 0; }

// Puts the earliest start first, as the player's cycle needs. The sort is not stable: starts A2,
// B2, C1 become C1, B2, A2, because C changes places with A. Another algorithm would order equal
// starts differently, and so change which particle is drawn over which.
void sort_by_start(_vector* v) {
    // The exchange sort of the file format's players: particles that start
    // together are never exchanged with each other directly.
    const int n = vector_size(v);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (particle_at(v, i)->startTick > particle_at(v, j)->startTick) {
                // The pointers change places without touching reference counts, because both
                // objects stay in the vector.
                _object* t = v->items[i];
                v->items[i] = v->items[j];
                v->items[j] = t;
            }
}

}  // namespace

// ---------------------------------------------------------------- records

_RukParticleEffect* RukParticleEffect_create() {
    // Registration comes before object_create in every create function here, so no object of these
    // kinds exists without its destructor.
    rukparticleeffect_register_kinds();
    auto* e = reinterpret_cast<_RukParticleEffect*>(object_create(TAG_RUKPARTICLEEFFECT, sizeof(_RukParticleEffect)));
    if (!e)
        return nullptr;
    e->startTick = -1;
    e->endTick = -1;
    e->sets = vector_create();
    return e;
}

void RukParticleEffect_free(_RukParticleEffect* effect) {
    if (!effect)
        return;
    release_field(effect->sets);
    Memory_Free(effect);
}

_RukParticleSet* RukParticleSet_create() {
    rukparticleeffect_register_kinds();
    return reinterpret_cast<_RukParticleSet*>(object_create(TAG_RUKPARTICLESET, sizeof(_RukParticleSet)));
}

void RukParticleSet_free(_RukParticleSet* set) {
    if (!set)
        return;
    delete set->path;
    Memory_Free(set);
}

_RukParticle* RukParticle_create(int startTick, int animateIndex, _objectarr* points) {
    rukparticleeffect_register_kinds();
    auto* p = reinterpret_cast<_RukParticle*>(object_create(TAG_RUKPARTICLE, sizeof(_RukParticle)));
    if (!p)
        return nullptr;
    p->startTick = startTick;
    p->animateIndex = animateIndex;
    // The particle takes its own reference, so the caller still has to free the one it holds, as
    // generateParticles does.
    p->points = reinterpret_cast<_objectarr*>(object_addref(obj(points)));
    return p;
}

void RukParticle_free(_RukParticle* particle) {
    if (!particle)
        return;
    release_field(particle->points);
    Memory_Free(particle);
}

_PlayerList* PlayerList_create(_wstring* name, int effectIndex, int x, int y, int key) {
    rukparticleeffect_register_kinds();
    auto* play = reinterpret_cast<_PlayerList*>(object_create(TAG_PLAYERLIST, sizeof(_PlayerList)));
    if (!play)
        return nullptr;
    play->name = reinterpret_cast<_wstring*>(object_addref(obj(name)));
    play->effectIndex = effectIndex;
    play->x = x;
    play->y = y;
    play->key = key;
    return play;
}

void PlayerList_free(_PlayerList* play) {
    if (!play)
        return;
    release_field(play->name);
    Memory_Free(play);
}

// ---------------------------------------------------------------- effect sets

_RukParticleEffectSet* RukParticleEffectSet_create(_wstring* name, _bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    // The comma expression records the reason and then yields null as the result.
    if (!bytes)
        return refuse("effect file", "no data"), nullptr;
    rukparticleeffect_register_kinds();
    auto* set =
        reinterpret_cast<_RukParticleEffectSet*>(object_create(TAG_RUKPARTICLEEFFECTSET, sizeof(_RukParticleEffectSet)));
    if (!set)
        return refuse("effect file", "out of memory"), nullptr;
    // The callback is in place before the animation is requested at the end, because the request
    // passes this object as the receiver of the answer.
    set->methods.resourceReady = RukParticleEffectSet_animateReady;
    set->name = reinterpret_cast<_wstring*>(object_addref(obj(name)));
    set->effects = vector_create();
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    const int ok = in && set->effects ? RukParticleEffectSet_load(set, in, why) : refuse("effect file", "out of memory");
    if (in)
        InputStream_Close(in);
    if (!ok) {
        // Frees whatever was loaded so far through destroy_set, so a refused file leaves nothing
        // behind.
        object_free(obj(set));
        return nullptr;
    }
    // The animation name comes from the file: a name that is not one plain
    // component is never asked for, and the set never becomes drawable.
    if (!safename_is_plain_w(set->animationName))
        KAVRO_LOGE("effect file: animation name refused");
    else
        KAVRO_SERVICE_DO(image, requestAnimate, obj(set), set->animationName);
    return set;
}

// Reads the header, which is three skipped bytes, a version byte, the animation name and an effect
// count byte, and then the effects. It is all or nothing: one bad effect empties the list and
// answers 0.
int RukParticleEffectSet_load(_RukParticleEffectSet* set, _InputStream* stream, Refusal* why) {
    RefusalScope scope(why);
    PecReader r(stream);
    r.skip(3);
    set->version = static_cast<uint8_t>(r.u8());
    release_field(set->animationName);
    set->animationName = r.utf();
    set->effectCount = static_cast<uint8_t>(r.u8());
    for (int i = 0; i < set->effectCount && !r.failed(); ++i) {
        _RukParticleEffect* e = RukParticleEffect_create();
        // An effect can exist without its set vector when memory runs out in between, so both are
        // checked before read_effect adds to it.
        if (!e || !e->sets) {
            r.fail("out of memory");
            object_free(obj(e));
            break;
        }
        if (read_effect(e, r) && !vector_add(set->effects, obj(e)))
            r.fail("out of memory");
        object_free(obj(e));
    }
    if (r.failed()) {
        KAVRO_LOGE("effect file: %s", r.reason());
        vector_removeall(set->effects);
        return 0;
    }
    return 1;
}

void RukParticleEffectSet_animateReady(_object* owner, _wstring*, _object* animateSet) {
    auto* set = reinterpret_cast<_RukParticleEffectSet*>(owner);
    if (!object_has_tag(owner, TAG_RUKPARTICLEEFFECTSET))
        return;
    // Only an animation set is kept: the players draw through it.
    _object* kept = object_has_tag(animateSet, TAG_RUKANIMATESET) ? object_addref(animateSet) : nullptr;
    // The new reference was taken before the old one is dropped, so receiving the animation set
    // already held cannot destroy it in between.
    release_field(set->animateSet);
    set->animateSet = reinterpret_cast<_RukAnimateSet*>(kept);
    // Set even when what arrived was not an animation set. The manager then advances the plays of
    // this set and they come to their end, while the draw method returns early for want of an
    // animateSet.
    set->ready = 1;
}

_RukParticleEffect* RukParticleEffectSet_getEffect(_RukParticleEffectSet* set, int index) {
    return set ? reinterpret_cast<_RukParticleEffect*>(vector_get_noref(set->effects, index)) : nullptr;
}

int RukParticleEffectSet_getEffectIndex(_RukParticleEffectSet* set, _RukParticleEffect* effect) {
    return set ? vector_indexof(set->effects, obj(effect)) : -1;
}

// Generates new particles for each player, so players of one effect share no particle list. The
// player takes its own references to the list and the set; the caller owns the returned player and
// must free it.
_RukParticleEffectPlayer* RukParticleEffectSet_getPlayer(_RukParticleEffectSet* set, int effectIndex) {
    _RukParticleEffect* effect = RukParticleEffectSet_getEffect(set, effectIndex);
    if (!effect)
        return nullptr;
    _vector* particles = RukParticleEffect_generateParticles(effect);
    if (!particles)
        return nullptr;
    _RukParticleEffectPlayer* player =
        RukParticleEffectPlayer_create(set, particles, effect->startTick, effect->endTick);
    object_free(obj(particles));
    return player;
}

void RukParticleEffectSet_free(_RukParticleEffectSet* set) {
    if (!set)
        return;
    release_field(set->name);
    release_field(set->animationName);
    release_field(set->animateSet);
    release_field(set->effects);
    Memory_Free(set);
}

// Goes through sets, waves and particles, draws the random values of each particle and has the
// set's path turn them into a list of points. Reaching the point bound, or failing to make a path
// or particle, ends all three loops and keeps what was made so far. The caller owns the vector.
_vector* RukParticleEffect_generateParticles(_RukParticleEffect* effect) {
    _vector* out = vector_create();
    if (!out)
        return nullptr;
    _RUKINT64 random = int64_from_value(engineclock_now());
    Random_SetSeed(&random);
    int64_t points = 0;
    bool bounded = false;
    for (int s = 0; s < vector_size(effect->sets) && !bounded; ++s) {
        auto* ps = reinterpret_cast<_RukParticleSet*>(vector_get_noref(effect->sets, s));
        if (!ps->path)
            continue;
        for (int r = 0; r < ps->waves && !bounded; ++r) {
            const int n = rukparticle_ranged(ps->countPerWave, ps->countRange, &random);
            for (int i = 0; i < n; ++i) {
                // With firstStart 5 and waveInterval 10, the third wave (r = 2) starts at tick 25.
                // The particles of a wave all share this start.
                const int start = static_cast<int>(ps->firstStart + static_cast<int64_t>(r) * ps->waveInterval);
                // x, y, length and the path all draw from the same generator, so changing the
                // order of these calls changes the effect that a given seed produces.
                const int x = rukparticle_ranged(ps->x, ps->xRange, &random);
                const int y = rukparticle_ranged(ps->y, ps->yRange, &random);
                const int length = rukparticle_ranged(ps->pathLength, ps->pathLengthRange, &random);
                // Several sets together may still pass the player's bound:
                // the particles up to it are kept.
                if (length > 0 && points + length > kPecMaxPlayerPoints) {
                    // The test uses the requested length before the path is made, so no memory is
                    // spent on a particle that would be dropped. break leaves only the innermost
                    // loop; bounded stops the other two.
                    KAVRO_LOGE("effect: particles beyond the point bound are dropped");
                    bounded = true;
                    break;
                }
                _objectarr* path = ps->path->makePath(x, y, length, &random);
                if (!path) {
                    bounded = true;
                    break;
                }
                points += path->length;
                _RukParticle* p = RukParticle_create(start, ps->animateIndex, path);
                object_free(obj(path));
                if (!p) {
                    bounded = true;
                    break;
                }
                vector_add(out, obj(p));
                object_free(obj(p));
            }
        }
    }
    // The player's cycle stops at the first particle that has not started yet, so an unsorted list
    // would hold back particles that are due.
    sort_by_start(out);
    return out;
}

// ---------------------------------------------------------------- players

_RukParticleEffectPlayer* RukParticleEffectPlayer_create(_RukParticleEffectSet* set, _vector* particles,
                                                         int startTick, int endTick) {
    rukparticleeffect_register_kinds();
    auto* player = reinterpret_cast<_RukParticleEffectPlayer*>(
        object_create(TAG_RUKPARTICLEEFFECTPLAYER, sizeof(_RukParticleEffectPlayer)));
    if (!player)
        return nullptr;
    animateplayer_init_fields(&player->base, nullptr);
    player->particles = reinterpret_cast<_vector*>(object_addref(obj(particles)));
    player->set = reinterpret_cast<_RukParticleEffectSet*>(object_addref(obj(set)));
    player->startTick = startTick;
    player->endTick = endTick;
    player->live = vector_create();
    if (!player->particles || !player->live) {
        object_free(obj(player));
        return nullptr;
    }
    RukParticleEffectPlayer_reinit(player);
    return player;
}

// Rewinds to just before the start, because the manager raises tick before each cycle: a startTick
// of 5 sets tick to 4 and the first cycle runs at 5. A startTick of -1 leaves tick at -1, so the
// first cycle runs at 0.
void RukParticleEffectPlayer_reinit(_RukParticleEffectPlayer* player) {
    player->base.startStamp = player->startTick;
    player->base.tick = player->startTick == -1 ? -1 : player->startTick - 1;
    player->nextParticle = 0;
    player->currentEnd = player->endTick;
    vector_removeall(player->live);
    for (int i = 0; i < vector_size(player->particles); ++i) {
        _RukParticle* p = particle_at(player->particles, i);
        // A particle that starts at tick 10 with 30 points ends at 40, and the latest end becomes
        // the total. The sum is made in 64 bits and capped at INT32_MAX.
        const int64_t end = static_cast<int64_t>(p->startTick) + point_count(p);
        if (end > player->totalFrame)
            player->totalFrame = static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end);
    }
}

// Moves the play to the current tick: particles that are due join the live list, those that have
// used up their points leave it, and then the end tick is applied. The caller must already have
// advanced base.tick.
void RukParticleEffectPlayer_cycle(_RukParticleEffectPlayer* player) {
    const int t = player->base.tick;
    const int n = vector_size(player->particles);
    while (player->nextParticle < n && particle_at(player->particles, player->nextParticle)->startTick <= t) {
        vector_add(player->live, obj(particle_at(player->particles, player->nextParticle)));
        ++player->nextParticle;
    }
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = vector_size(player->live) - 1; i >= 0; --i) {
        _RukParticle* p = particle_at(player->live, i);
        // A particle that starts at 10 with 30 points is live from tick 10 to 39 and leaves at 40.
        // One without points leaves in the same cycle it joined.
        if (static_cast<int64_t>(t) - p->startTick >= point_count(p))
            vector_remove(player->live, i);
    }
    // -1 means no fixed end. Otherwise the live particles are cut off, and nextParticle jumps to
    // the end so that none starts later and play_end becomes true.
    if (player->currentEnd != -1 && t >= player->currentEnd) {
        vector_removeall(player->live);
        player->nextParticle = n;
    }
}

// Draws each live particle at the point for its age, shifted by x and y. Neighbours in the list
// that show the same frame are gathered and drawn in one call, which keeps the list's drawing
// order.
void RukParticleEffectPlayer_draw(_RukParticleEffectPlayer* player, _graphic* g, int x, int y) {
    _RukParticleEffectSet* set = player->set;
    if (!set || !set->ready || !set->animateSet)
        return;
    const int t = player->base.tick;
    // The particles of a set share their animate: its length is looked up
    // once for a run of particles showing the same one (0: nothing to show),
    // and particles of a wave show the same frame at once: a run of them is
    // drawn with one lookup of the frame.
    int animate = INT32_MIN, length = 0;
    constexpr int kRun = 32;
    float places[2 * kRun];
    int runAnimate = 0, runTick = 0, run = 0;
    _object** live = player->live->items;
    for (int i = 0; i < player->live->size; ++i) {
        auto* p = reinterpret_cast<_RukParticle*>(live[i]);
        const int64_t s = static_cast<int64_t>(t) - p->startTick;
        if (s < 0 || s >= point_count(p))
            continue;
        if (p->animateIndex != animate) {
            animate = p->animateIndex;
            length = RukAnimateSet_getAnimateFrameCount(set->animateSet, animate) < 1
                         ? 0
                         : RukAnimateSet_getAnimateLength(set->animateSet, animate);
        }
        if (length <= 0)
            continue;
        // The animation repeats when the particle outlives it: at age 25 with a length of 10, tick
        // 5 is shown.
        const int tick = static_cast<int>(s < length ? s : s % length);
        // The gathered run is drawn before the new place is stored, either because places is full
        // at 32 pairs or because this particle shows another frame. The last run has no successor
        // to trigger this and is drawn after the loop.
        if (run > 0 && (run == kRun || animate != runAnimate || tick != runTick)) {
            RukAnimateSet_drawAnimateFrameAt(set->animateSet, g, runAnimate, runTick, places, run);
            run = 0;
        }
        auto* pt = reinterpret_cast<_intarr*>(p->points->data[s]);
        runAnimate = animate;
        runTick = tick;
        places[2 * run] = static_cast<float>(pt->data[0] + x);
        places[2 * run + 1] = static_cast<float>(pt->data[1] + y);
        ++run;
    }
    if (run > 0)
        RukAnimateSet_drawAnimateFrameAt(set->animateSet, g, runAnimate, runTick, places, run);
}

// Both conditions are needed: with the live list empty there may still be a gap before a later
// wave.
uint8_t RukParticleEffectPlayer_play_end(_RukParticleEffectPlayer* player) {
    return player->nextParticle >= vector_size(player->particles) && vector_size(player->live) == 0;
}

int RukParticleEffectPlayer_getTotalFrame(_RukParticleEffectPlayer* player) { return player->totalFrame; }

// Counts the particles generated for this player, not the different animates they show.
int RukParticleEffectPlayer_getAnimateCount(_RukParticleEffectPlayer* player) {
    return vector_size(player->particles);
}

void RukParticleEffectPlayer_free(_RukParticleEffectPlayer* player) {
    if (!player)
        return;
    animateplayer_destroy(&player->base);
    release_field(player->live);
    release_field(player->particles);
    release_field(player->set);
    Memory_Free(player);
}

// ---------------------------------------------------------------- manager

_RukParticleEffectManager* RukParticleEffectManager_create() {
    rukparticleeffect_register_kinds();
    auto* m = reinterpret_cast<_RukParticleEffectManager*>(
        object_create(TAG_RUKPARTICLEEFFECTMANAGER, sizeof(_RukParticleEffectManager)));
    if (!m)
        return nullptr;
    m->requested = hashtable_create(10);
    m->loaded = hashtable_create(10);
    m->pending = vector_create();
    m->players = vector_create();
    m->keys = keymaker_create();
    // The other manager functions use these five parts without checking them, so a manager lacking
    // one is never handed out.
    if (!m->requested || !m->loaded || !m->pending || !m->players || !m->keys) {
        object_free(obj(m));
        return nullptr;
    }
    return m;
}

void RukParticleEffectManager_free(_RukParticleEffectManager* manager) {
    if (!manager)
        return;
    release_field(manager->requested);
    release_field(manager->loaded);
    release_field(manager->pending);
    release_field(manager->players);
    release_field(manager->keys);
    Memory_Free(manager);
}

namespace {

// The result is lent: callers must not free it, and it is null when the name has not been loaded.
_RukParticleEffectSet* loaded_set(_RukParticleEffectManager* m, _wstring* name) {
    _object* found = hashtable_search(m->loaded, obj(name));
    object_free(found);  // the table keeps it
    return reinterpret_cast<_RukParticleEffectSet*>(found);
}

// Reads and stores a file's set under its name; null for a refused file.
_RukParticleEffectSet* store_set(_RukParticleEffectManager* m, _wstring* name, _bytearr* bytes) {
    _RukParticleEffectSet* set = RukParticleEffectSet_create(name, bytes);
    // The request mark goes even when the file is refused, so a later loadParticleEffect may ask
    // for the name again.
    hashtable_remove(m->requested, obj(name));
    if (!set)
        return nullptr;
    hashtable_insert(m->loaded, obj(name), obj(set));
    object_free(obj(set));
    return set;
}

void go_live(_RukParticleEffectManager* m, _RukParticleEffectPlayer* player, int x, int y, int key) {
    player->x = x;
    player->y = y;
    player->base.key = key;
    // New plays go in at the front while drawAll runs from the back, so the play inserted last is
    // drawn last, over the others.
    vector_insert(m->players, 0, obj(player));
}

}  // namespace

void ParticleEffectManager_loadParticleEffect(_RukParticleEffectManager* manager, _wstring* name) {
    if (!manager || !name)
        return;
    if (hashtable_containkey(manager->loaded, obj(name)) || hashtable_containkey(manager->requested, obj(name)))
        return;
    // Names come from scripts: only plain ones are asked for.
    if (!safename_is_plain_w(name))
        return;
    // Marked before asking, because store_set clears the mark: if the data came back during the
    // request, a mark set afterwards would stay and block later requests for the name.
    hashtable_insert(manager->requested, obj(name), obj(name));
    KAVRO_SERVICE_DO(image, requestResource, name);
}

// Stores the arrived set and then starts the plays that were waiting for it. Each gets its own
// player, with the position and key fixed when play was called.
void ParticleEffectManager_recvPecData(_RukParticleEffectManager* manager, _wstring* name, _bytearr* bytes) {
    if (!manager || !name)
        return;
    _RukParticleEffectSet* set = store_set(manager, name, bytes);
    if (!set)
        return;
    for (int i = vector_size(manager->pending) - 1; i >= 0; --i) {
        auto* play = reinterpret_cast<_PlayerList*>(vector_get_noref(manager->pending, i));
        if (!string_equals(play->name, name))
            continue;
        _RukParticleEffectPlayer* player = RukParticleEffectSet_getPlayer(set, play->effectIndex);
        if (player) {
            go_live(manager, player, play->x, play->y, play->key);
            object_free(obj(player));
        }
        // A play of an index the file does not have is dropped.
        vector_remove(manager->pending, i);
    }
}

// Starts the effect at once if its set is loaded, otherwise queues the play until recvPecData
// delivers the file. It requests nothing itself; loadParticleEffect does that. The key comes back
// even if the index has no effect, so a key does not prove that something is playing.
int ParticleEffectManager_play(_RukParticleEffectManager* manager, _wstring* name, int effectIndex, int x, int y) {
    if (!manager)
        return 0;
    const int key = keymaker_nextKey(manager->keys);
    if (_RukParticleEffectSet* set = loaded_set(manager, name)) {
        if (_RukParticleEffectPlayer* player = RukParticleEffectSet_getPlayer(set, effectIndex)) {
            go_live(manager, player, x, y, key);
            object_free(obj(player));
        }
        return key;
    }
    _PlayerList* play = PlayerList_create(name, effectIndex, x, y, key);
    if (play) {
        vector_add(manager->pending, obj(play));
        object_free(obj(play));
    }
    return key;
}

// Unlike play, this looks the file up at once when it is not loaded, and stores the set for later
// use. The player does not join manager->players: the caller owns it and has to advance, draw and
// free it.
_RukParticleEffectPlayer* ParticleEffectManager_getPlayer(_RukParticleEffectManager* manager, _wstring* name,
                                                          int effectIndex) {
    if (!manager || !name)
        return nullptr;
    _RukParticleEffectSet* set = loaded_set(manager, name);
    if (!set) {
        if (!safename_is_plain_w(name))
            return nullptr;
        _bytearr* bytes = KAVRO_SERVICE(image, findResource, nullptr, name);
        if (!bytes)
            return nullptr;
        set = store_set(manager, name, bytes);
        object_free(obj(bytes));
        if (!set)
            return nullptr;
    }
    return RukParticleEffectSet_getPlayer(set, effectIndex);
}

void ParticleEffectManager_stop(_RukParticleEffectManager* manager, int key) {
    if (!manager)
        return;
    for (int i = vector_size(manager->players) - 1; i >= 0; --i) {
        auto* player = reinterpret_cast<_RukParticleEffectPlayer*>(vector_get_noref(manager->players, i));
        if (player->base.key == key) {
            vector_remove(manager->players, i);
            return;
        }
    }
}

// Players whose set is not ready are passed over with their tick unchanged, so an effect starts
// from its beginning when the animation answer arrives, however long that takes. Ended players are
// not removed here but in drawAll.
void ParticleEffectManager_cycle(_RukParticleEffectManager* manager) {
    if (!manager)
        return;
    for (int i = vector_size(manager->players) - 1; i >= 0; --i) {
        auto* player = reinterpret_cast<_RukParticleEffectPlayer*>(vector_get_noref(manager->players, i));
        if (!player->set || !player->set->ready)
            continue;
        ++player->base.tick;
        RukParticleEffectPlayer_cycle(player);
    }
}

void ParticleEffectManager_drawAll(_RukParticleEffectManager* manager, _graphic* g) {
    if (!manager)
        return;
    for (int i = vector_size(manager->players) - 1; i >= 0; --i) {
        // Taken with a counted reference, because the removal below may drop the list's reference
        // while the player is still to be drawn.
        auto* player = reinterpret_cast<_RukParticleEffectPlayer*>(vector_get(manager->players, i));
        if (player->set && player->set->ready) {
            // An ended play is drawn this one last time, then leaves.
            if (RukParticleEffectPlayer_play_end(player))
                vector_remove(manager->players, i);
            RukParticleEffectPlayer_draw(player, g, player->x, player->y);
        }
        object_free(obj(player));
    }
}

// The static local makes the registration run once, on the first call, and the language guards
// that first run between threads. The create functions call it themselves, so no separate set-up
// step has to come before them.
void rukparticleeffect_register_kinds() {
    static const bool done = [] {
        object_set_destructor(TAG_RUKPARTICLEEFFECTSET, destroy_set);
        object_set_destructor(TAG_RUKPARTICLEEFFECTPLAYER, destroy_player);
        object_set_destructor(TAG_RUKPARTICLEEFFECTMANAGER, destroy_manager);
        object_set_destructor(TAG_RUKPARTICLE, destroy_particle);
        object_set_destructor(TAG_RUKPARTICLEEFFECT, destroy_effect);
        object_set_destructor(TAG_PLAYERLIST, destroy_play);
        object_set_destructor(TAG_RUKPARTICLESET, destroy_particle_set);
        return true;
    }();
    (void)done;
}
