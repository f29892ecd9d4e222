// CGlobal, the process object, and its one instance GLOBAL: the named global
// variables, the shared strings, the monitor registry, the socket service,
// the sound manager, the three game hooks, the window, the loop timer and
// the game main object.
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

class CGlobal : public BaseObject {
public:
    CGlobal();
    ~CGlobal() override;

    void Init();

    _object* getObject(_wstring* name);
    _wstring* getString(_wstring* name);
    int getInt(_wstring* name);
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
    void* editFields = nullptr;
    GameMain* gameMain = nullptr;
};

// Null before start-up and after shutdown.
extern CGlobal* GLOBAL;
