// The portability layer's seams: what its libraries need from the process
// object, the configuration and the game main object above them. The
// fallbacks answer "nothing started yet"; the entry bridge fills the table
// at start-up and resets it at shutdown, and the test fixture in
// tests/support fills the same set.
#pragma once

struct _synchronized;
struct _sockserv;
struct _window;
struct _wstring;
struct _object;
struct _bytearr;
struct _uivm;

struct CpciServices {
    // The engine-wide monitor's registry, or null.
    _synchronized* (*monitor)();
    // The process object's socket service and window, or null.
    _sockserv* (*socketService)();
    _window* (*window)();
    // A process variable's text as a new reference; null without a process
    // object or variables.
    _wstring* (*variableString)(_wstring* name);
    // A process variable of any type as a new reference, or null; and the
    // name of the language variable (borrowed, null without one).
    _object* (*variable)(_wstring* name);
    _wstring* (*languageVariableName)();
    // The configuration's package path (borrowed, may be null) and whether
    // files are read through the host (1).
    _wstring* (*packagePath)();
    int (*filesThroughHost)();
    // The game main object's font size and view scale (0 without one).
    int (*fontSize)();
    float (*viewScale)();
    // A host answer for a waiting script: resumes the VM with the result.
    void (*resumeVm)(_uivm* vm, int result);
    // The partner services' answers for scripts: a cancelled payment, and a
    // result delivered as an event that owns a heap handle of the value
    // (0 when no handle could be made, so nothing was delivered).
    void (*paymentCancelled)();
    int (*partnerResult)(_object* result);
};

// The table in use; its slots are never null.
const CpciServices& cpci_services();
// Installs the slots that are not null (the others keep their fallbacks).
void cpci_services_install(const CpciServices& services);
// Back to the fallbacks.
void cpci_services_reset();

// What only the host knows, filled in by the entry points when the host
// hands it over (each may be null until then; the answers are new
// references or null).
struct SystemHost {
    // The private files path of the given kind (0: the application's path).
    _wstring* (*privateFilesPath)(int kind);
    _wstring* (*deviceId)();
    _wstring* (*clientSerial)();
    // Empties a folder through the host.
    void (*cleanFolder)(_wstring* path);
    // The resource manager's cache folder.
    _wstring* (*cacheFolder)();
    // Package files read through the host: 1 when the package holds the
    // entry, and its bytes (complete, or null).
    int (*existInPackage)(_wstring* name);
    _bytearr* (*packageFileData)(_wstring* name);
    // Drops every host reference kept at initialisation and closes the
    // package entry the archive reader keeps open (the window's exit).
    void (*unload)();
};
extern SystemHost SYSTEM_HOST;
