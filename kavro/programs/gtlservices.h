// What script programs, the program manager and the VM events need from the
// layers above the VM (resource manager, game main object, connection
// segments, the UI toolkit, quests, the loading overlay). The game main
// object's start-up fills these tables; every slot may be null, which makes
// the step it serves do nothing.
#pragma once

#include "lib/object.h"

struct _wstring;
struct _GTL;
struct _uivm;
struct _UASegment;
class CGLGraphics;

struct GtlEngineServices {
    // The stored (gzip) bytes of a resource as a new reference, or null when
    // it is not at hand locally.
    _bytearr* (*findResource)(_wstring* resourceName);
    // Asks the server for a resource; it arrives through
    // GTLM_postEtfData or GTLM_recvEtfData.
    void (*requestResource)(_wstring* resourceName);
    // Forgets the local copy of a resource (its index record and stored
    // file), so that the next request goes to the server.
    void (*dropStoredResource)(_wstring* resourceName);
    // Clears the tick's key snapshot of the game main object.
    void (*clearKeySnapshot)();
    // Rewinds a segment's read position to just after its type; its handled
    // flag (set by scripts that consumed it).
    void (*segmentReset)(_UASegment* segment);
    int (*segmentHandled)(_UASegment* segment);
    // The quest module's event word gets the value's bit.
    void (*questSetEventMask)(int value);
    // Whether the configuration keeps this program's image once loaded.
    int (*isKeptImage)(_wstring* name);
    // The world program's VM bound in the configuration (lent), or null.
    _uivm* (*worldVm)();
};

// The UI toolkit's side of a UI program: its widget tables, canvas units,
// event queue and per-phase callback lists live with the toolkit, which
// fills these slots.
struct GtlUiServices {
    // Makes and releases the program's tables (GTL_init, GTL_free).
    void (*init)(_GTL* program);
    void (*release)(_GTL* program);
    // Empties the tables (GTL_guiClear).
    void (*clear)(_GTL* program);
    // Unregisters every canvas unit, running the widgets' destroy callbacks.
    void (*processDestroy)(_GTL* program);
    // The per-phase widget callbacks of the canvas units.
    void (*cycleCallbacks)(_GTL* program);
    void (*packetCallbacks)(_GTL* program);
    void (*paintCallbacks)(_GTL* program);
    // Offers the GUI inputs to the canvas units and drains the event queue.
    void (*cycleUI)(_GTL* program);
    // Number of canvas units of the program.
    int (*canvasUnitCount)(_GTL* program);
    // Empties the GUI's input queue.
    void (*clearInputQueue)();
};

// Install a table (a copy is kept); each returns the previous one.
GtlEngineServices gtl_set_engine_services(const GtlEngineServices& services);
GtlUiServices gtl_set_ui_services(const GtlUiServices& services);
const GtlEngineServices& gtl_engine_services();
const GtlUiServices& gtl_ui_services();
