// The process object GLOBAL: the named global variables, the shared strings,
// the game layer's hooks and the monitor registry, created at start-up by
// the entry bridge and deleted at shutdown.
#include "kavro/framework/global.h"

#include <cstring>

#include "cpci/monitor.h"
#include "cpci/timer.h"
#include "lib/hashtable.h"
#include "lib/string.h"

CGlobal* GLOBAL = nullptr;

namespace {

template <typename T>
void release(T*& field) {
    object_free(reinterpret_cast<_object*>(field));
    field = nullptr;
}

}  // namespace

CGlobal::CGlobal() {}

CGlobal::~CGlobal() {
    // The loop timer goes first: its thread runs loop steps that read the
    // variables and strings, so it is stopped and joined before they go.
    release(loopTimer);
    release(variables);
    release(emptyString);
    release(utf8Name);
    release(utf16beName);
    release(utf16leName);
    release(emptyString2);
    release(languageVarName);
    Memory_Free(editFields);
    editFields = nullptr;
    synchronized_free(monitor);
    monitor = nullptr;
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
    window = nullptr;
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
