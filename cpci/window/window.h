// The game window: the screen size, the five event callbacks the entry
// bridge fills, the platform peer, and the queue through which input from
// host threads reaches the loop. Also the host's key and touch codes.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _intarr;
class CRuKWindow;
struct WindowInputQueue;

typedef void (*WindowSizeChangedFunc)(int16_t width, int16_t height);
typedef void (*WindowForegroundFunc)();
typedef void (*WindowKeyFunc)(int key, unsigned char state);
typedef void (*WindowMultiTouchFunc)(_intarr* xs, _intarr* ys, _intarr* ids, int action);
typedef void (*WindowTouchFunc)(int x, int y, unsigned char type);

// Key states the key callback receives.
enum WindowKeyState : unsigned char {
    WINDOW_KEY_RELEASED = 1,
    WINDOW_KEY_PRESSED = 2,
};

// Touch types the touch callback receives (255: an unmapped host action).
enum WindowTouchType : unsigned char {
    WINDOW_TOUCH_PRESSED = 6,
    WINDOW_TOUCH_RELEASED = 7,
    WINDOW_TOUCH_DRAGGED = 8,
    WINDOW_TOUCH_CANCELLED = 9,
};

struct _window {
    _object head;
    int16_t width;
    int16_t height;
    WindowSizeChangedFunc sizeChanged;
    WindowForegroundFunc foreground;
    WindowKeyFunc key;
    WindowMultiTouchFunc multiTouch;
    WindowTouchFunc touch;
    CRuKWindow* peer;
    WindowInputQueue* input;  // guarded by the monitor keyed by the window
};

// The platform peer: the size, the owner and the GL window context (made by
// the drawing layer; null until then).
class CRuKWindow {
public:
    CRuKWindow();
    ~CRuKWindow();
    CRuKWindow(const CRuKWindow&) = delete;
    CRuKWindow& operator=(const CRuKWindow&) = delete;

    void ConstructL(_window* owner, int width, int height);
    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    int GetDC() const { return 0; }
    void FlushScreen() {}
    // Host touch action to touch type: 0, 1, 2 to 6, 7, 8; others -1.
    static int MapToGameTouch(int action);
    // Host key code to game key code (see window.cpp); others -1.
    static int MapToGameKey(int key);
    // Forwards a size change to the process object's window.
    void HandleSizeChanged(short width, short height);
    // Drops the host references (the game is ending).
    void exitGame();
    _window* Owner() const { return m_owner; }

    // The GL window context the drawing layer makes for this window.
    void* glesWindowContext = nullptr;

private:
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    _window* m_owner = nullptr;
};

// New window (count 1) of the size (16 bits each), callbacks null.
_window* window_create(int width, int height);
// Destructor of TAG_WINDOW: the peer, pending input, then the record.
void window_free(_window* window);

// Direct delivery to the callbacks (nothing for a null window or callback).
void window_handle_key_event(_window* window, int key, unsigned char state);
void window_handle_touch_event(_window* window, int x, int y, unsigned char type);
void window_handle_multi_touch_event(_window* window, _intarr* xs, _intarr* ys, _intarr* ids, int action);
void window_handle_size_changed(_window* window, int width, int height);
void exit_game(_window* window);
int window_get_dc(_window* window);
void window_flush(_window* window);

// Input arriving on host threads is queued here and delivered on the loop
// by window_deliver_input, in arrival order. The queue holds at most
// kWindowInputCapacity events; beyond that new events are dropped (logged).
constexpr int kWindowInputCapacity = 512;
void window_post_key_event(_window* window, int key, unsigned char state);
void window_post_touch_event(_window* window, int x, int y, unsigned char type);
// Takes its own references to the arrays.
void window_post_multi_touch_event(_window* window, _intarr* xs, _intarr* ys, _intarr* ids, int action);
// Runs the callbacks of everything queued so far; returns how many events
// were delivered.
int window_deliver_input(_window* window);

// Registers how TAG_WINDOW records are freed (also done on first create).
void window_register_kind();
