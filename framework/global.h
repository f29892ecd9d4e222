// CGlobal, the process object, and its one instance GLOBAL: the named global
// variables, the shared strings, the monitor registry, the socket service,
// the sound manager, the three game hooks, the window, the loop timer and
// the game main object. Built by the entry bridge at start-up.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _synchronized;
struct _sockserv;
struct _soundmanager;
struct _window;
struct _timer;
struct _uivm;
class GameMain;

// Destroys a value of a tag the runtime does not destroy itself (its count
// has just reached 0); the result is what object_free returns.
typedef int (*ObjectFreeFunc)(_object* value);
// Serves a script system call the engine's dispatcher does not handle.
typedef int (*VMSyscallFunc)(_uivm* vm, int number, void* arguments);
// Renders a value of such a tag as text: a new _wstring reference.
typedef _wstring* (*ObjectToStringFunc)(_object* value);

// The table of native text fields by edit id: a destroyed text field clears
// its pair and decrements the count. Nothing in the engine adds pairs.
constexpr int kEditFieldSlots = 10;
struct EditFieldTable {
    int32_t count;
    struct {
        int32_t editId;
        void* field;
    } pairs[kEditFieldSlots];
};

class CGlobal : public BaseObject {
public:
    CGlobal();
    // Releases what Init made, in the order that keeps every thread's data
    // alive until the thread is gone (see global.cpp). Fields never made
    // are skipped, so a partly built object is safe to delete.
    ~CGlobal() override;

    // Makes the variable table, the shared strings, the monitor registry and
    // the socket service with its thread (the sound manager through its hook).
    void Init();

    // The value stored under the name as a new reference, or null.
    _object* getObject(_wstring* name);
    // The stored value as a new reference (whatever its type), or a new
    // reference to the shared empty string when the name is missing or its
    // value null. Never null once Init ran.
    _wstring* getString(_wstring* name);
    // 0 for a missing name; else the 32-bit word after the stored value's
    // header (the number of an _integer).
    int getInt(_wstring* name);
    // Stores the value (the table takes its own reference), replacing an
    // earlier one.
    void setObject(_wstring* name, _object* value);
    void setObject(const char* name, _object* value);
    void setInt(_wstring* name, int value);
    void setInt(const char* name, int value);
    void deleteVar(_wstring* name);

    _hashtable* variables = nullptr;
    _wstring* emptyString = nullptr;
    _wstring* utf8Name = nullptr;
    _wstring* utf16beName = nullptr;
    _wstring* utf16leName = nullptr;
    _wstring* emptyString2 = nullptr;
    _wstring* languageVarName = nullptr;  // "cosmopolitan_type"
    _soundmanager* soundManager = nullptr;
    _sockserv* socketService = nullptr;
    _synchronized* monitor = nullptr;
    ObjectFreeFunc objectFreeFuncPtr = nullptr;
    VMSyscallFunc vmSyscallFuncPtr = nullptr;
    ObjectToStringFunc objectToStringFuncPtr = nullptr;
    _window* window = nullptr;
    _timer* loopTimer = nullptr;
    EditFieldTable* editFields = nullptr;
    GameMain* gameMain = nullptr;
};

// Null before start-up and after shutdown.
extern CGlobal* GLOBAL;

// The sound manager is built by the sound bridge: a hook it fills; while
// the hook is empty the process object runs without it (null field).
struct CGlobalServices {
    _soundmanager* (*createSoundManager)();
    void (*freeSoundManager)(_soundmanager*);
};
extern CGlobalServices g_globalServices;
