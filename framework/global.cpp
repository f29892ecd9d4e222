// The process object GLOBAL: the named global variables, the shared strings,
// the game layer's hooks, the monitor registry, the socket service, the
// window, the loop timer and the game main object, created at start-up by
// the entry bridge and deleted at shutdown.
#include "framework/global.h"

#include <cstring>

#include "cpci/threads/monitor.h"
#include "cpci/net/socket.h"
#include "cpci/threads/timer.h"
#include "cpci/window/window.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/string.h"

CGlobal* GLOBAL = nullptr;
CGlobalServices g_globalServices = {};

namespace {

}  // namespace

CGlobal::CGlobal() {}

// Order: the loop timer first, because its thread runs loop steps that read
// everything else here, so it is stopped and joined before anything goes.
// Then the variables and strings, the window, the edit-field table and the
// game main object, whose managers' threads still use the monitor and hand
// their sockets back to the socket service; so those go after it.
CGlobal::~CGlobal() {
    release_field(loopTimer);
    release_field(variables);
    release_field(emptyString);
    release_field(utf8Name);
    release_field(utf16beName);
    release_field(utf16leName);
    release_field(emptyString2);
    release_field(languageVarName);
    release_field(window);
    // The resource files are saved while the managers still stand.
    if (gameMain && gameMain->resourceManager && g_gameServices.res.saveAllFile)
        g_gameServices.res.saveAllFile(gameMain->resourceManager);
    Memory_Free(editFields);
    editFields = nullptr;
    // The game main object's accessors still answer while it is torn down.
    delete gameMain;
    gameMain = nullptr;
    if (socketService)
        sockserv_free(socketService);
    socketService = nullptr;
    synchronized_free(monitor);
    monitor = nullptr;
    if (soundManager && g_globalServices.freeSoundManager)
        g_globalServices.freeSoundManager(soundManager);
    soundManager = nullptr;
}

void CGlobal::Init() {
    variables = hashtable_create(10);
    emptyString = string_create4("");
    utf8Name = string_create4("UTF-8");
    utf16beName = string_create4("UTF-16BE");
    utf16leName = string_create4("UTF-16LE");
    emptyString2 = string_create4("");
    languageVarName = string_create4("cosmopolitan_type");
    gameMain = nullptr;
    objectFreeFuncPtr = nullptr;
    vmSyscallFuncPtr = nullptr;
    objectToStringFuncPtr = nullptr;
    monitor = synchronized_create();
    // The socket service's thread takes the monitor on its first pass, so
    // the registry stands before it starts.
    socketService = sockserv_create();
    if (g_globalServices.createSoundManager)
        soundManager = g_globalServices.createSoundManager();
    window = nullptr;
    editFields = static_cast<EditFieldTable*>(Memory_Calloc(1, sizeof(EditFieldTable)));
}

_object* CGlobal::getObject(_wstring* name) {
    return hashtable_search(variables, reinterpret_cast<_object*>(name));
}

_wstring* CGlobal::getString(_wstring* name) {
    _object* value = getObject(name);
    if (value)
        return reinterpret_cast<_wstring*>(value);
    if (emptyString)
        return reinterpret_cast<_wstring*>(object_addref(&emptyString->head));
    return string_create4("");
}

int CGlobal::getInt(_wstring* name) {
    _object* value = getObject(name);
    // A name stored with a null value reads as absent.
    if (!value)
        return 0;
    // The word after the header, whatever the type: an _integer's number.
    int32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(value) + sizeof(_object), sizeof word);
    object_free(value);
    return word;
}

void CGlobal::setObject(_wstring* name, _object* value) {
    if (variables)
        hashtable_insert(variables, reinterpret_cast<_object*>(name), value);
}

void CGlobal::setObject(const char* name, _object* value) {
    _wstring* key = string_create4(name);
    setObject(key, value);
    object_free(reinterpret_cast<_object*>(key));
}

void CGlobal::setInt(_wstring* name, int value) {
    _integer* boxed = integer_create(value);
    setObject(name, reinterpret_cast<_object*>(boxed));
    object_free(reinterpret_cast<_object*>(boxed));
}

void CGlobal::setInt(const char* name, int value) {
    _integer* boxed = integer_create(value);
    setObject(name, reinterpret_cast<_object*>(boxed));
    object_free(reinterpret_cast<_object*>(boxed));
}

void CGlobal::deleteVar(_wstring* name) {
    if (variables)
        hashtable_remove(variables, reinterpret_cast<_object*>(name));
}
