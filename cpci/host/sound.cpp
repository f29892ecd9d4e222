// The sound bridge to the host's SoundPlayerCallBack class.
#include "cpci/host/sound.h"

#include "cpci/threads/monitor.h"
#include "cpci/hostcall/hostcall.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "lib/vector.h"

namespace {

// Passes sound operations from script-held records through a CPlayerEngine to a Java player
// object. Creating a record makes no host player; the first play with a file name does, and that
// player is kept until a different name is played or the engine is destroyed. The record's file is
// the name given at creation, by which the manager finds it, while the engine's own file is the
// name last played, so the two can differ. The manager's table yields counted references that each
// walk releases.
constexpr const char* kSoundClass = "com/ruk/kavro/SoundPlayerCallBack";
// A JNI type descriptor, joined to its neighbours by literal concatenation: "(" KAVRO_PLAYER ")Z"
// describes a method that takes a player and returns a boolean.
#define KAVRO_PLAYER "Lcom/ruk/android/media/SoundPlayer;"

_object* as_object(void* p) { return static_cast<_object*>(p); }

bool player_call(const char* name, jobject player) {
    HostMethod m(kSoundClass, name, "(" KAVRO_PLAYER ")Z");
    return m.callBoolean(player);
}

// Adapts soundengine_free to the destructor signature; the cast relies on head being the first
// member of _soundengine.
void destroy_sound_engine(_object* o) { soundengine_free(reinterpret_cast<_soundengine*>(o)); }

}  // namespace

// ---------------------------------------------------------------- CPlayerEngine

CPlayerEngine::CPlayerEngine(_wstring*) {}

CPlayerEngine::~CPlayerEngine() {
    // The host call takes m_player, so closing comes before the global reference is deleted.
    close();
    if (m_player) {
        if (JNIEnv* env = jni_get_env())
            env->DeleteGlobalRef(m_player);
        m_player = nullptr;
    }
    object_free(as_object(m_file));
    m_file = nullptr;
}

int CPlayerEngine::play(_wstring* file, int first, int x, int y, uint8_t loop) {
    // Names are compared by content, so an equal string in another object reuses the player. When
    // creation failed earlier, m_player is null and the same name tries to create it again.
    if (m_player && m_file && file && string_equals(m_file, file))
        return play(first, x, y, loop);
    JNIEnv* env = jni_get_env();
    if (m_player) {
        close();
        if (env)
            env->DeleteGlobalRef(m_player);
        m_player = nullptr;
    }
    {
        HostMethod m(kSoundClass, "createSoundPlayer2", "(Ljava/lang/String;)" KAVRO_PLAYER);
        if (m) {
            LocalString name(m.env(), file);
            jobject player = m.callObject(name.get());
            if (player) {
                m_player = m.env()->NewGlobalRef(player);
                jni_clear_exception(m.env(), "NewGlobalRef");
                m.env()->DeleteLocalRef(player);
            }
        }
    }
    // The new name is counted before the old one is released because both may be the same object,
    // as on a retry after a failed creation; the other order could free it while still in use.
    if (file)
        object_addref(as_object(file));
    object_free(as_object(m_file));
    m_file = file;
    return play(first, x, y, loop);
}

int CPlayerEngine::play(int first, int x, int y, uint8_t loop) {
    HostMethod m(kSoundClass, "SoundPlaySync", "(" KAVRO_PLAYER "IZII)Z");
    // A loop byte of 2 is passed as false, just like 0.
    return m.callBoolean(m_player, static_cast<jint>(first), static_cast<jboolean>(loop == 1 ? JNI_TRUE : JNI_FALSE),
                         static_cast<jint>(x), static_cast<jint>(y))
               ? 1
               : 0;
}

int CPlayerEngine::stop() { return player_call("SoundStopSync", m_player) ? 1 : 0; }
int CPlayerEngine::pause() { return player_call("SoundPauseSync", m_player) ? 1 : 0; }
int CPlayerEngine::resume() { return player_call("SoundResumeSync", m_player) ? 1 : 0; }
int CPlayerEngine::isLoop() { return player_call("SoundIsLooping", m_player) ? 1 : 0; }
int CPlayerEngine::isPlaying() { return player_call("SoundIsPlaying", m_player) ? 1 : 0; }

void CPlayerEngine::close() {
    HostMethod m(kSoundClass, "SoundClose", "(" KAVRO_PLAYER ")V");
    m.callVoid(m_player);
}

int CPlayerEngine::getVolume() {
    HostMethod m(kSoundClass, "SoundGetVolume", "(" KAVRO_PLAYER ")I");
    return m.callInt(m_player);
}

void CPlayerEngine::setVolume(int a, int b, int c, int d) {
    HostMethod m(kSoundClass, "SoundSetVolume", "(" KAVRO_PLAYER "IIII)V");
    m.callVoid(m_player, static_cast<jint>(a), static_cast<jint>(b), static_cast<jint>(c), static_cast<jint>(d));
}

void CPlayerEngine::stopAll() {
    HostMethod m(kSoundClass, "SoundStopAll", "()V");
    m.callVoid();
}

// ---------------------------------------------------------------- _soundengine

_soundengine* soundengine_create(_wstring* file) {
    // Registered before the first record exists, so that releasing a record runs soundengine_free.
    sound_register_kind();
    auto* s = reinterpret_cast<_soundengine*>(object_create(TAG_SOUNDENGINE, sizeof(_soundengine)));
    if (!s)
        return nullptr;
    s->engine = new CPlayerEngine(file);
    if (file)
        object_addref(as_object(file));
    // Holds its own count on the creation name; soundengine_play leaves this field alone, so
    // lookups by file keep matching that name.
    s->file = file;
    return s;
}

int soundengine_play(_soundengine* s, _wstring* file, int first, int x, int y, uint8_t loop) {
    if (!s || !s->engine)
        return 0;
    // The arguments are recorded before the host is asked, so they stay even when the play fails.
    s->first = first;
    s->x = x;
    s->y = y;
    return s->engine->play(file, first, x, y, loop);
}

void soundengine_set_volume(_soundengine* s, int a, int b, int c, int d) {
    if (!s || !s->engine)
        return;
    s->first = a;
    s->x = b;
    s->y = c;
    s->engine->setVolume(a, b, c, d);
}

int soundengine_pause(_soundengine* s) { return s && s->engine ? s->engine->pause() : 0; }
int soundengine_resume(_soundengine* s) { return s && s->engine ? s->engine->resume() : 0; }
int soundengine_stop(_soundengine* s) { return s && s->engine ? s->engine->stop() : 0; }

void soundengine_close(_soundengine* s) {
    if (s && s->engine)
        s->engine->close();
}

int soundengine_isLoop(_soundengine* s) { return s && s->engine ? s->engine->isLoop() : 0; }
int soundengine_isPlaying(_soundengine* s) { return s && s->engine ? s->engine->isPlaying() : 0; }
int soundengine_getVolume(_soundengine* s) { return s && s->engine ? s->engine->getVolume() : 0; }

void soundengine_setPosition(_soundengine* s, int x, int y) {
    if (!s)
        return;
    s->x = x;
    s->y = y;
}

int soundengine_get_file_type(_wstring* file) {
    if (!file)
        return -1;
    // Both endings are needed: "a.midi" does not end with ".mid".
    if (string_ends_with_char(file, ".mid") || string_ends_with_char(file, ".midi"))
        return 0;
    if (string_ends_with_char(file, ".mp3"))
        return 1;
    if (string_ends_with_char(file, ".wav"))
        return 2;
    return -1;
}

int soundengine_is_finished(_soundengine*) { return 0; }
void soundengine_set_finished(_soundengine*) {}
int soundengine_get_id(_soundengine* s) { return s ? 0 : -1; }
int soundengine_get_enginetype(_soundengine* s) { return s ? 0 : -1; }

// Only records the values: no host call is made, and the result is 1 even for a null record.
int soundengine_playDes(_soundengine* s, int first, int x, int y) {
    if (s) {
        s->first = first;
        s->x = x;
        s->y = y;
    }
    return 1;
}

void soundengine_free(_soundengine* s) {
    if (!s)
        return;
    if (s->engine) {
        // Stopping needs the player, which deleting the engine closes and releases. The record's
        // memory goes last, since the steps before it still read its fields.
        s->engine->stop();
        delete s->engine;
        s->engine = nullptr;
    }
    object_free(as_object(s->file));
    s->file = nullptr;
    Memory_Free(s);
}

// ---------------------------------------------------------------- the sound manager

_soundmanager* soundmanager_create() {
    // Zero-filled memory starts both switches and the decoder count at 0.
    auto* m = static_cast<_soundmanager*>(Memory_Calloc(1, sizeof(_soundmanager)));
    if (!m)
        return nullptr;
    m->engines = hashtable_create(5);
    m->keyMaker = keymaker_create();
    m->decoderObjects = vector_create();
    return m;
}

void soundmanager_free(_soundmanager* m) {
    if (!m)
        return;
    object_free(as_object(m->decoderObjects));
    object_free(as_object(m->engines));
    object_free(as_object(m->keyMaker));
    Memory_Free(m);
}

void soundmanager_setSoundSwitch(_soundmanager* m, int index, uint8_t value) {
    // The index test also keeps the write inside the two-element array.
    if (m && (index == 0 || index == 1))
        m->switches[index] = value;
}

uint8_t soundmanager_getSoundSwitch(_soundmanager* m, int index) {
    return m && (index == 0 || index == 1) ? m->switches[index] : 0;
}

void soundmanager_stopAll(_soundmanager* m) {
    if (!m || !m->engines)
        return;
    KAVRO_SYNCHRONIZED(m->engines);
    // The count is read once under the monitor; it stays right for the walk only while code that
    // changes the table takes the same monitor.
    const int n = hashtable_count(m->engines);
    for (int i = 0; i < n; ++i) {
        _object* value = hashtable_search_by_index(m->engines, i);
        // The tag is checked before the cast, so other kinds of value in the table are skipped but
        // still released below.
        if (object_has_tag(value, TAG_SOUNDENGINE))
            soundengine_stop(reinterpret_cast<_soundengine*>(value));
        object_free(value);
    }
}

void soundmanager_cycle(_soundmanager*) {}

void soundmanager_addDecoderObjects(_soundmanager* m, _object* decoder) {
    if (!m || !m->decoderObjects)
        return;
    KAVRO_SYNCHRONIZED(m->decoderObjects);
    vector_add(m->decoderObjects, decoder);
    // Counts additions; nothing here lowers it, so it serves as a running number.
    ++m->decoderCount;
}

int soundmanager_getDecoderNo(_soundmanager* m) { return m ? m->decoderCount : 0; }

_keymaker* soundmanager_getKeyMaker(_soundmanager* m) { return m ? m->keyMaker : nullptr; }

_soundengine* soundmanager_getsoundengine(_soundmanager* m, _wstring* file) {
    if (!m || !m->engines || !file)
        return nullptr;
    _soundengine* found = nullptr;
    const int n = hashtable_count(m->engines);
    for (int i = 0; i < n && !found; ++i) {
        _object* value = hashtable_search_by_index(m->engines, i);
        auto* s = reinterpret_cast<_soundengine*>(value);
        if (object_has_tag(value, TAG_SOUNDENGINE) && s->file && string_equals(s->file, file))
            found = s;
        // The match is released too, so the returned pointer lives only as long as the table keeps
        // the engine. With several equal names the lowest index wins.
        object_free(value);
    }
    return found;
}

void sound_register_kind() {
    // A static local is initialised once, even with concurrent callers, so repeated calls cost
    // nothing more.
    static const bool done = [] {
        object_set_destructor(TAG_SOUNDENGINE, destroy_sound_engine);
        return true;
    }();
    (void)done;
}
