// The runtime's seams: what the object model, the file reader and the
// ordered map need from the layers above them. Each slot has a fallback here,
// so the runtime works alone (tests of lib/ link nothing else); the entry
// bridge fills the table at start-up and resets it at shutdown, and the test
// fixture in tests/support fills the same set.
#pragma once

struct _object;
struct _wstring;
struct _bytearr;

struct LibServices {
    // The shared empty string, a new reference; null lets the runtime make one.
    _wstring* (*emptyString)();
    // Frees an object of a tag that has no destructor registered; 0 when it
    // did nothing.
    int (*freeUnknown)(_object* value);
    // The text of an object of a tag the runtime does not know.
    _wstring* (*toStringUnknown)(_object* value);
    // The bytes of a file found in the application package, or null.
    _bytearr* (*readPackageFile)(_wstring* path);
    // Enter and leave the engine-wide monitor of a key (re-entrant).
    void (*lock)(const void* key, const char* file, int line);
    void (*unlock)(const void* key, const char* file, int line);
};

// The table in use; its slots are never null.
const LibServices& lib_services();
// Installs the slots that are not null (the others keep their fallbacks).
void lib_services_install(const LibServices& services);
// Back to the fallbacks.
void lib_services_reset();
