// The sound bridge: every sound is a player object of the Java host
// (SoundPlayerCallBack), driven one host call per operation. CPlayerEngine
// is one host player; _soundengine is the record scripts hold; the sound
// manager (one per process, held by the process object) keeps the two
// sound switches and stops every engine in its table.
#pragma once

#include <jni.h>

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _keymaker;
struct _vector;

class CPlayerEngine {
public:
    // The file is not kept: the player is made by the first play.
    explicit CPlayerEngine(_wstring* file);
    // Closes the player (also one never made), deletes its reference and
    // releases the file name.
    ~CPlayerEngine();
    CPlayerEngine(const CPlayerEngine&) = delete;
    CPlayerEngine& operator=(const CPlayerEngine&) = delete;

    // Plays the player of an equal file name again; otherwise replaces any
    // old player (closed, reference dropped) by a new one for the file.
    int play(_wstring* file, int first, int x, int y, uint8_t loop);
    // Only a loop byte of 1 loops.
    int play(int first, int x, int y, uint8_t loop);
    int play(const uint8_t*, int) { return 1; }
    int stop();
    int pause();
    int resume();
    void close();
    int isLoop();
    int isPlaying();
    int getVolume();
    void setVolume(int a, int b, int c, int d);
    void setVolume(int value, int last) { setVolume(value, 0, 0, last); }
    void stopAll();
    void cycle() {}
    int isFinished() { return 0; }
    void setFinished() {}
    int getEngineID() { return 0; }
    int getMediaType() { return 0; }

    jobject player() const { return m_player; }
    _wstring* file() const { return m_file; }

private:
    jobject m_player = nullptr;  // global reference to the host's SoundPlayer
    _wstring* m_file = nullptr;  // counted
};

// Tag 0x556A.
struct _soundengine {
    _object head;
    CPlayerEngine* engine;
    _wstring* file;  // counted: the name given at creation
    int32_t x;
    int32_t y;
    int32_t first;
};

_soundengine* soundengine_create(_wstring* file);
// Plays the given file (not the one of creation); the host's result.
int soundengine_play(_soundengine* s, _wstring* file, int first, int x, int y, uint8_t loop);
void soundengine_set_volume(_soundengine* s, int a, int b, int c, int d);
int soundengine_pause(_soundengine* s);
int soundengine_resume(_soundengine* s);
int soundengine_stop(_soundengine* s);
// Closes the host player; the engine keeps it, so a later play of the same
// file plays the closed player again.
void soundengine_close(_soundengine* s);
int soundengine_isLoop(_soundengine* s);
int soundengine_isPlaying(_soundengine* s);
int soundengine_getVolume(_soundengine* s);
void soundengine_setPosition(_soundengine* s, int x, int y);
// By the ending: ".mid"/".midi" 0, ".mp3" 1, ".wav" 2, other or null -1.
int soundengine_get_file_type(_wstring* file);
int soundengine_is_finished(_soundengine* s);
void soundengine_set_finished(_soundengine* s);
int soundengine_get_id(_soundengine* s);
int soundengine_get_enginetype(_soundengine* s);
int soundengine_playDes(_soundengine* s, int first, int x, int y);
// The destructor: stops the sound, destroys the player engine, releases
// the file, frees the record.
void soundengine_free(_soundengine* s);

struct _soundmanager {
    _hashtable* engines;  // walked by soundmanager_stopAll
    _keymaker* keyMaker;
    _vector* decoderObjects;
    int32_t decoderCount;
    uint8_t switches[2];
};

_soundmanager* soundmanager_create();
void soundmanager_free(_soundmanager* m);
// Index 0 or 1; other indices are ignored (get gives 0).
void soundmanager_setSoundSwitch(_soundmanager* m, int index, uint8_t value);
uint8_t soundmanager_getSoundSwitch(_soundmanager* m, int index);
// Stops every engine of the table, under the monitor keyed by the table.
void soundmanager_stopAll(_soundmanager* m);
void soundmanager_cycle(_soundmanager* m);
void soundmanager_addDecoderObjects(_soundmanager* m, _object* decoder);
int soundmanager_getDecoderNo(_soundmanager* m);
_keymaker* soundmanager_getKeyMaker(_soundmanager* m);
// The engine of the table whose file equals the name (borrowed), or null.
_soundengine* soundmanager_getsoundengine(_soundmanager* m, _wstring* file);

// Registers how TAG_SOUNDENGINE records are freed (also done on first create).
void sound_register_kind();
