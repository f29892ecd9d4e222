// The entry bridge: start-up, loop steps, window events and shutdown.
#include "jni/entry/gmain.h"

#include "lib/log.h"
#include <pthread.h>

#include <atomic>

#include "cpci/threads/thread.h"
#include "cpci/threads/timer.h"
#include "cpci/window/window.h"
#include "game/gamemainex.h"
#include "framework/gamemain.h"
#include "jni/entry/services.h"
#include "framework/global.h"
#include "lib/string.h"

namespace {

constexpr int kLoopIntervalMs = 40;

// The step lock: a step from the loop timer and one from the host's loop
// export never run at once, and the process object is not deleted while a
// step runs.
pthread_mutex_t g_stepLock = PTHREAD_MUTEX_INITIALIZER;

struct StepLock {
    StepLock() { pthread_mutex_lock(&g_stepLock); }
    ~StepLock() { pthread_mutex_unlock(&g_stepLock); }
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;
};

// The bridge entry this thread is inside, or null. An entry made from
// inside another on the same thread (a host call made by start-up or by a
// step that comes back into the bridge) is refused: it would wait for a
// lock its own thread holds, release a lock it never took, or delete the
// process object under the outer entry.
thread_local const char* t_entry = nullptr;

class BridgeEntry {
public:
    // what: the entry as a log line names it; during: what it is while it
    // runs ("start-up", "a loop step").
    BridgeEntry(const char* what, const char* during) : m_refused(t_entry != nullptr) {
        // The host's threads meet the engine here first: the crash handler
        // needs a signal stack on each of them.
        thread_prepare_signal_stack();
        if (m_refused)
            KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagMain, "%s from inside %s refused", what, t_entry);
        else
            t_entry = during;
    }
    ~BridgeEntry() {
        if (!m_refused)
            t_entry = nullptr;
    }
    BridgeEntry(const BridgeEntry&) = delete;
    BridgeEntry& operator=(const BridgeEntry&) = delete;
    bool refused() const { return m_refused; }

private:
    bool m_refused;
};

// Guards the GLOBAL pointer itself for readers outside the step lock.
pthread_rwlock_t g_processLock = PTHREAD_RWLOCK_INITIALIZER;

struct ProcessWriteLock {
    ProcessWriteLock() { pthread_rwlock_wrlock(&g_processLock); }
    ~ProcessWriteLock() { pthread_rwlock_unlock(&g_processLock); }
    ProcessWriteLock(const ProcessWriteLock&) = delete;
    ProcessWriteLock& operator=(const ProcessWriteLock&) = delete;
};

GameMain* game_main() { return GLOBAL ? GLOBAL->gameMain : nullptr; }

// The loop timer's callback: its result 0 ends the timer.
uint8_t loop_timer_step() { return gmain_loop() ? 1 : 0; }

}  // namespace

// The thread that holds the write lock (a host call made during start-up
// that comes back into an export) reads without it: the lock refuses it.
// The input exports come in on host threads through here: each such thread
// takes its signal stack now, as the bridge entries' threads do.
ProcessReadLock::ProcessReadLock() : m_held((thread_prepare_signal_stack(), pthread_rwlock_rdlock(&g_processLock) == 0)) {}

ProcessReadLock::~ProcessReadLock() {
    if (m_held)
        pthread_rwlock_unlock(&g_processLock);
}

void gmain_set_window_callbacks(_window* window) {
    if (!window)
        return;
    window->sizeChanged = gmain_view_size_changed;
    window->foreground = gmain_handle_foreground;
    window->key = gmain_handle_keyevent;
    window->multiTouch = gmain_handle_multitouch_event;
    window->touch = gmain_handle_touchevent;
}

extern "C" {

GameMain* gmain_create_gamemain() { return nullptr; }

int gmain_create(int16_t width, int16_t height) {
    BridgeEntry entry("create", "start-up");
    if (entry.refused())
        return 0;
    ProcessWriteLock process;
    if (GLOBAL) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagMain, "create: the process object exists already");
        return 0;
    }
    // A loop step from another host thread waits until the game stands.
    StepLock lock;
    engine_services_install();
    gmain_sendUserReport(-100);
    auto* global = new CGlobal();
    GLOBAL = global;
    global->Init();

    global->window = window_create(width, height);
    gmain_set_window_callbacks(global->window);
    global->loopTimer = cpci_timer_create(kLoopIntervalMs, loop_timer_step);
    gmain_sendUserReport(-90);

    GameMain* game = gmain_create_gamemain();
    if (!game)
        game = new GameMainEx();
    global->gameMain = game;
    game->setViewWidth(width);
    game->setViewHeight(height);
    gmain_sendUserReport(-80);
    game->init();

    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagMain, "over");
    gmain_sendUserReport(-1);
    return 0;
}

void gmain_initGL() {
    BridgeEntry entry("GL set-up", "GL set-up");
    if (entry.refused())
        return;
    StepLock lock;
    if (GameMain* game = game_main())
        game->onSurfaceCreated();
}

int gmain_start() {
    BridgeEntry entry("start", "start");
    if (entry.refused())
        return -1;
    return GLOBAL ? timer_start(GLOBAL->loopTimer) : -1;
}

int gmain_loop() {
    BridgeEntry entry("loop step", "a loop step");
    if (entry.refused())
        return 1;
    StepLock lock;
    GameMain* game = game_main();
    if (!game)
        return 1;
    window_deliver_input(GLOBAL->window);
    return game->run();
}

int gmain_exit() {
    BridgeEntry entry("exit", "exit");
    if (!GLOBAL || entry.refused())
        return 0;
    {
        StepLock lock;
        if (GameMain* game = game_main())
            game->exitGame();
    }
    // Outside the step lock: stopping waits for a timer step in flight,
    // which may be waiting for the lock.
    timer_stop(GLOBAL->loopTimer);
    return 0;
}

void gmain_free() {
    BridgeEntry entry("free", "free");
    if (!GLOBAL || entry.refused())
        return;
    timer_stop(GLOBAL->loopTimer);
    ProcessWriteLock process;
    StepLock lock;
    CGlobal* global = GLOBAL;
    delete global;
    GLOBAL = nullptr;
    engine_services_reset();
}

void gmain_view_size_changed(int16_t width, int16_t height) {
    if (GameMain* game = game_main())
        game->viewSizeChange(width, height);
}

void gmain_handle_foreground() {}

void gmain_handle_keyevent(int key, unsigned char state) {
    GameMain* game = game_main();
    if (!game)
        return;
    if (state == WINDOW_KEY_RELEASED)
        game->keyReleased(key);
    else if (state == WINDOW_KEY_PRESSED)
        game->keyPressed(key);
}

void gmain_handle_multitouch_event(_intarr*, _intarr*, _intarr*, int) {}

void gmain_handle_touchevent(int x, int y, unsigned char type) {
    GameMain* game = game_main();
    if (!game)
        return;
    switch (type) {
    case WINDOW_TOUCH_PRESSED: game->pointerPressed(x, y); break;
    case WINDOW_TOUCH_RELEASED: game->pointerReleased(x, y); break;
    case WINDOW_TOUCH_DRAGGED: game->pointerDragged(x, y); break;
    case WINDOW_TOUCH_CANCELLED: game->pointerCancelled(x, y); break;
    default: break;
    }
}

void gmain_messagebox() {}

}  // extern "C"
