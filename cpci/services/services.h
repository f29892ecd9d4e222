// The portability layer's seams: what its libraries need from the process
// object, the configuration and the game main object above them. The entry
// bridge fills the table at start-up and resets it at shutdown (tests
// through its fixture).
#pragma once

#include "lib/services_table.h"

struct _synchronized;
struct _sockserv;
struct _window;
struct _wstring;
struct _object;
struct _bytearr;
struct _uivm;

#define CPCI_SERVICES_SLOTS(X)                                                        \
    /* The engine-wide monitor's registry, or null. */                               \
    X(_synchronized*, monitor, ())                                                    \
    /* The process object's socket service and window, or null. */                   \
    X(_sockserv*, socketService, ())                                                  \
    X(_window*, window, ())                                                           \
    /* A process variable's text as a new reference; null without a process object  \
       or variables. */                                                               \
    X(_wstring*, variableString, (_wstring * name))                                   \
    /* A process variable of any type as a new reference, or null; and the name of  \
       the language variable (borrowed, null without one). */                        \
    X(_object*, variable, (_wstring * name))                                          \
    X(_wstring*, languageVariableName, ())                                            \
    /* The configuration's package path (borrowed, may be null) and whether files   \
       are read through the host (1). */                                             \
    X(_wstring*, packagePath, ())                                                     \
    X(int, filesThroughHost, ())                                                      \
    /* The game main object's font size and view scale (0 without one). */           \
    X(int, fontSize, ())                                                              \
    X(float, viewScale, ())                                                           \
    /* A host answer for a waiting script: resumes the VM with the result. */        \
    X(void, resumeVm, (_uivm * vm, int result))                                       \
    /* The partner services' answers for scripts: a cancelled payment, and a result \
       delivered as an event that owns a heap handle of the value (0 when no handle  \
       could be made, so nothing was delivered). */                                  \
    X(void, paymentCancelled, ())                                                     \
    X(int, partnerResult, (_object * result))

struct CpciServices {
    CPCI_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(cpci, CpciServices);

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
