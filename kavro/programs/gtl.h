// _GTL: one loaded script program, a module image running in its own VM
// under a name and a stacking key: game logic (runs every tick, draws, gets
// segments), UI (also owns widget trees through the UI toolkit) or library
// (only lends functions to programs that link it). The program manager
// creates, stacks and drives programs; the UI toolkit and the program and
// event system calls use them.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _uivm;
struct _UASegment;
struct _GTLManager;
namespace UI {
class GHashtable;
class GVector;
}  // namespace UI

enum GtlKind : uint8_t {
    kGtlGameLogic = 0,
    kGtlUI = 1,
    kGtlLibrary = 2,
};

// Entry points every program may export by function index.
enum GtlEntry {
    kGtlEntryInit = 0,
    kGtlEntryCycle = 1,
    kGtlEntryPacket = 2,
    kGtlEntryUICycle = 3,
    kGtlEntryDraw = 4,
    kGtlEntryDestroy = 5,
    kGtlEntryEvent = 6,
};

struct _GTL {
    _object head;
    uint8_t kind;
    _wstring* name;
    _integer* key;
    uint8_t replaceOnLoad;
    uint8_t transparent;
    uint8_t closing;
    uint8_t inputCapture;
    _uivm* vm;                     // null once destroyed
    // The UI toolkit's tables (UI programs; made by the toolkit's init).
    UI::GHashtable* widgetIds;     // client id -> widget
    UI::GVector* canvasUnits;      // bottom first
    UI::GVector* eventQueue;
    UI::GVector* currentList;      // the callback list being run
    _intarr* commonArguments;      // 1 word, for per-phase widget callbacks
    _intarr* eventArguments;       // 4 words, for event handlers (UI only)
    uint8_t shown;
    UI::GHashtable* cycleLists;
    UI::GHashtable* paintLists;
    UI::GHashtable* packetLists;
    UI::GHashtable* destroyLists;
    // The manager's own bookkeeping. A program whose VM is running when it
    // is destroyed waits in the manager's pending list (see GTL_destroy).
    uint8_t destroyPending;
    // The toolkit made this program's tables and has not released them.
    uint8_t uiTablesMade;
};

// Creation and teardown. GTL_create makes the program, its VM (owner: the
// program), links it and takes the current manager's next key; entry 0 is
// not run here. The image is the inflated one; null when the record or
// the VM cannot be made.
_GTL* GTL_create(_wstring* name, _bytearr* image, int unused, int kind);
void GTL_init(_GTL* program);
// Runs the destroy callbacks and entry 5 (not for libraries), releases the
// VM and takes the program out of the manager. A program whose VM is
// running (the caller is inside that run, for example its own system call)
// is marked closing, leaves the manager's table at once, and is finished at
// the manager's next safe point; its run ends right after the current call.
void GTL_destroy(_GTL* program);
// The destructor for the tag.
void GTL_free(_GTL* program);
void GTL_close(_GTL* program);
// New reference to the VM, null for a null or destroyed program.
_uivm* GTL_getVM(_GTL* program);

int gtl_isShown(_GTL* program);
void gtl_setShown(_GTL* program, int shown);
// 1 for a UI program that is not transparent, or that is transparent but
// captures input when useCapture is set.
int isUnTransparent(_GTL* program, int useCapture);
// Opaque in the manager's count: UI, and not transparent or capturing.
inline int gtl_isOpaque(_GTL* program) { return isUnTransparent(program, 1); }

// Per-tick phases.
void GTL_vmCycle(_GTL* program);
void GTL_cycleUI(_GTL* program);
void GTL_processPacket(_GTL* program, _UASegment* segment);
void GTL_draw(_GTL* program);

// Calls an exported function of the program's VM under the monitor keyed
// by the VM: null arguments give 0, an _integer its value, any other object
// a temporary handle. The function's result, 0 when nothing exports the
// name, -1 for a program without VM.
int GTL_callback(_GTL* program, const char* function, _objectarr* arguments);
int GTL_callback_w(_GTL* program, _wstring* function, _objectarr* arguments);

// Widgets and events: kept by the UI toolkit.
void GTL_guiClear(_GTL* program);
void GTL_guiClearFuncCallstack(_GTL* program);
int GTL_pumpVmWidgetCallee(_GTL* program);

// Registers how TAG_GTL records are freed (also done on first create).
void gtl_register_kind();
