// VM events: notifications {type, parameter} from the engine, the host and
// the scripts to the script programs listening for their type (held as
// counted objects; the program layer says which VM each one runs). The
// queue and the listener table live in the configuration; an event is
// delivered on the tick after it was queued, by running entry 6 of every
// listener.
// Used by the program manager, the connection stack, the host services, the
// game main object and the event system calls.
#pragma once

#include "lib/object.h"

struct _GTL;
struct _uivm;

// Event types the engine raises.
enum VmEventType {
    kVmEventConnectionClosed = 0,
    kVmEventConnectionError = 1,
    kVmEventNoDownloadPending = 2,
    kVmEventFirstDownload = 3,
    kVmEventProgramDownloaded = 4,
    kVmEventLoadingAllReady = 2014,
};
// What the type query answers when no event is at the front.
constexpr int kVmEventNone = 123456789;
// Events other threads post wait in an inbox of this many; past it the
// oldest is dropped.
constexpr int kVmEventInboxCap = 256;
// The queue the loop feeds holds at most this many events by default (a
// setting): a script posting in a loop would otherwise take memory without
// end. While it is full a new event is dropped (its engine handle freed),
// and each cycle logs how many were.
constexpr int kVmEventQueueDefaultCap = 10000;
void vmevent_set_queue_cap(int events);
int vmevent_queue_cap();
// Events waiting in the queue (the end-of-tick marker not counted).
int vmevent_queue_size();

// Loop thread. Appends {type, parameter} to the queue; during a delivery it
// waits behind this tick's marker. Without a configuration it is dropped
// with a log line.
void addEvent(int type, int parameter);
// Loop thread. As addEvent for a parameter that is a permanent heap handle
// the engine made: the event frees it when it is dropped unheard (nobody
// listens, removeEvent, eventClear); once a listener ran, the script owns it.
void addEventOwnedHandle(int type, int handle);
// Any thread: queues {type, parameter} (a plain number) for the next event
// cycle, which moves it to the queue first.
void vmevent_post(int type, int parameter);
// Number of events waiting in the inbox (for tests).
int vmevent_inbox_size();

void regEvent(int type, _GTL* program);
// Removes the program's first registration for the type; an emptied list
// goes from the table.
void unreg(int type, _GTL* program);
void unregall(_GTL* program);
// Empties the listener table, the queue and the inbox.
void eventClear();

int hasEvent();
int getEventType();
int getEventParam();
void setEventParam(int value);
// Stops a delivery of this type in progress, and removes the first queued
// event of the type (the marker is skipped).
void removeEvent(int type);

// What delivery needs from the layers above: the VM a listener runs its
// event entry in (null: the listener is passed over), installed by the
// program manager; the loading overlay's look at event 2014.
typedef _uivm* (*VmEventListenerVm)(_object* listener);
void vmevent_set_listener_vm(VmEventListenerVm lookup);
void vmevent_set_loading_hook(void (*hook)(int type));

// Frees a permanent heap slot (a parameter the engine made) and its
// object; a temporary, free or out-of-range slot is left alone.
void freeObjParam(int slot);

// Delivers one record (an _intarr {type, parameter, ...}).
void publishEvent(_intarr* record);
// Delivers the events queued before it started; those posted meanwhile
// wait for the next cycle. A call from inside a delivery returns at once.
void vmeventcycle();
