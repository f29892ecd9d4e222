// The entry bridge: the thin C layer between the JNI exports and the game.
// It builds the process at start-up, forwards window events to the game
// main object, runs one loop step, and takes everything down. Its entries
// (create, GL set-up, start, loop step, exit, free) made from inside another
// entry on the same thread, as a host callback during start-up or a step
// may make them, are refused with a log line and return at once.
#pragma once

#include <cstdint>

#include "framework/gmaincalls.h"

struct _intarr;
class GameMain;

extern "C" {
// Builds the process object, the window, the loop timer (not started) and
// the game main object, reporting start-up progress to the host. A second
// call while the process object exists does nothing. Result 0.
int gmain_create(int16_t width, int16_t height);
// Factory hook for the game main object; null here, so the game layer's
// object is made.
GameMain* gmain_create_gamemain();
void gmain_initGL();
int gmain_start();
// One loop step: the input queued since the last step is delivered, then
// the game main object runs. 1 for a normal step and without a game main
// object, 0 for the step that carries out an exit. Steps from the loop
// timer and from the host never overlap.
int gmain_loop();
int gmain_exit();
void gmain_free();

// Window callbacks.
void gmain_view_size_changed(int16_t width, int16_t height);
void gmain_handle_foreground();
void gmain_handle_keyevent(int key, unsigned char state);
void gmain_handle_multitouch_event(_intarr* xs, _intarr* ys, _intarr* ids, int action);
void gmain_handle_touchevent(int x, int y, unsigned char type);
void gmain_messagebox();
}

// The window's five callbacks as the bridge sets them.
struct _window;
void gmain_set_window_callbacks(_window* window);

// Host threads that read the process object outside a loop step (the input
// exports, the global-value query) hold this while they do; creating and
// deleting the process object wait for them, so GLOBAL never goes away
// under such a reader.
class ProcessReadLock {
public:
    ProcessReadLock();
    ~ProcessReadLock();
    ProcessReadLock(const ProcessReadLock&) = delete;
    ProcessReadLock& operator=(const ProcessReadLock&) = delete;

private:
    bool m_held;  // false on the thread that is creating the process
};
