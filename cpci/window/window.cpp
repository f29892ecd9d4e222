// The game window, the host code mapping and the input queue.
#include "cpci/window/window.h"

#include <new>

#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "cpci/hostcall/hoststate.h"
#include "lib/log.h"

namespace {

void destroy_window(_object* o) { window_free(reinterpret_cast<_window*>(o)); }

enum InputKind : uint8_t { INPUT_KEY, INPUT_TOUCH, INPUT_MULTI_TOUCH };

// The fields are shared between kinds: a key event uses a and c, a touch uses a, b and c, and a
// multi-touch uses a and the three arrays. The array pointers are null for the first two kinds;
// for a multi-touch the event holds one reference to each array.
struct InputEvent {
    InputKind kind;
    int a;  // key, x, or multi-touch action
    int b;  // y
    unsigned char c;  // key state or touch type
    _intarr* xs;
    _intarr* ys;
    _intarr* ids;
};

// Clears the pointers as well, because a slot stays in its buffer after use and must not keep
// pointers to arrays it no longer holds.
void release_arrays(InputEvent& e) {
    object_free(reinterpret_cast<_object*>(e.xs));
    object_free(reinterpret_cast<_object*>(e.ys));
    object_free(reinterpret_cast<_object*>(e.ids));
    e.xs = e.ys = e.ids = nullptr;
}

}  // namespace

// Two fixed buffers: host threads fill one under the monitor while the loop
// delivers the other, so neither side allocates while holding the monitor.
struct WindowInputQueue {
    InputEvent buffers[2][kWindowInputCapacity];
    InputEvent* pending = buffers[0];
    InputEvent* delivering = buffers[1];
    // Counts the pending buffer only; the size of the batch being delivered lives in a local of
    // window_deliver_input.
    int count = 0;
    bool overflowLogged = false;
};

namespace {

void post(_window* window, const InputEvent& event) {
    if (!window || !window->input)
        return;
    // A copy, since release_arrays has to null the fields and the parameter is const.
    InputEvent e = event;
    WindowInputQueue* q = window->input;
    bool stored, logIt;
    {
        KAVRO_SYNCHRONIZED(window);
        stored = q->count < kWindowInputCapacity;
        if (stored) {
            q->pending[q->count++] = e;
            // Room again ends the overflow, so a run of dropped events logs one line and a later
            // run logs anew.
            q->overflowLogged = false;
        }
        logIt = !stored && !q->overflowLogged;
        if (logIt)
            q->overflowLogged = true;
    }
    if (!stored) {
        if (logIt)
            KAVRO_LOGE("window: input queue full, events dropped");
        // Done after the monitor is left, like the logging, so the loop is not held up by either.
        release_arrays(e);
    }
}

}  // namespace

// Host key codes: 4 back, 19-23 up, down, left, right, centre, 7-16 digits.
int CRuKWindow::MapToGameKey(int key) {
    switch (key) {
    case 4: return 24;
    case 19: return 0;
    case 20: return 1;
    case 21: return 2;
    case 22: return 3;
    case 23: return 4;
    default: break;
    }
    // Digits keep their order: 7 becomes 11 and 16 becomes 20.
    if (key >= 7 && key <= 16)
        return key + 4;
    return -1;
}

int CRuKWindow::MapToGameTouch(int action) {
    switch (action) {
    case 0: return WINDOW_TOUCH_PRESSED;
    case 1: return WINDOW_TOUCH_RELEASED;
    case 2: return WINDOW_TOUCH_DRAGGED;
    default: return -1;
    }
}

CRuKWindow::CRuKWindow() {}

CRuKWindow::~CRuKWindow() {}

void CRuKWindow::ConstructL(_window* owner, int width, int height) {
    m_owner = owner;
    // Unsigned here but signed in the record: a width of 40000 reads 40000 from the peer and
    // -25536 from the record.
    m_width = static_cast<uint16_t>(width);
    m_height = static_cast<uint16_t>(height);
}

void CRuKWindow::HandleSizeChanged(short width, short height) {
    if (_window* window = KAVRO_SERVICE(cpci, window, nullptr))
        window_handle_size_changed(window, width, height);
}

void CRuKWindow::exitGame() {
    if (SYSTEM_HOST.unload)
        SYSTEM_HOST.unload();
}

_window* window_create(int width, int height) {
    window_register_kind();
    auto* w = reinterpret_cast<_window*>(object_create(TAG_WINDOW, sizeof(_window)));
    if (!w)
        return nullptr;
    w->width = static_cast<int16_t>(width);
    w->height = static_cast<int16_t>(height);
    w->peer = new (std::nothrow) CRuKWindow();
    w->input = new (std::nothrow) WindowInputQueue();
    // Both fields are set before this test, so window_free finds each one either valid or null and
    // can undo a half-built window.
    if (!w->peer || !w->input) {
        window_free(w);
        return nullptr;
    }
    w->peer->ConstructL(w, width, height);
    return w;
}

void window_free(_window* window) {
    if (!window)
        return;
    delete window->peer;
    if (window->input) {
        // Only pending events still hold references here; window_deliver_input releases those of
        // the batch it took.
        for (int i = 0; i < window->input->count; ++i)
            release_arrays(window->input->pending[i]);
        delete window->input;
    }
    Memory_Free(window);
}

void window_handle_key_event(_window* window, int key, unsigned char state) {
    if (window && window->key)
        window->key(key, state);
}

void window_handle_touch_event(_window* window, int x, int y, unsigned char type) {
    if (window && window->touch)
        window->touch(x, y, type);
}

void window_handle_multi_touch_event(_window* window, _intarr* xs, _intarr* ys, _intarr* ids, int action) {
    if (window && window->multiTouch)
        window->multiTouch(xs, ys, ids, action);
}

void window_handle_size_changed(_window* window, int width, int height) {
    if (window && window->sizeChanged)
        window->sizeChanged(static_cast<int16_t>(width), static_cast<int16_t>(height));
}

void exit_game(_window* window) {
    if (window && window->peer)
        window->peer->exitGame();
}

int window_get_dc(_window* window) { return window && window->peer ? window->peer->GetDC() : 0; }

void window_flush(_window* window) {
    if (window && window->peer)
        window->peer->FlushScreen();
}

void window_post_key_event(_window* window, int key, unsigned char state) {
    post(window, InputEvent{INPUT_KEY, key, 0, state, nullptr, nullptr, nullptr});
}

void window_post_touch_event(_window* window, int x, int y, unsigned char type) {
    post(window, InputEvent{INPUT_TOUCH, x, y, type, nullptr, nullptr, nullptr});
}

void window_post_multi_touch_event(_window* window, _intarr* xs, _intarr* ys, _intarr* ids, int action) {
    // The references are taken before queuing because delivery happens later, when the caller may
    // have dropped its own. They are given back after the callback, or at once when the queue is
    // full.
    object_addref(reinterpret_cast<_object*>(xs));
    object_addref(reinterpret_cast<_object*>(ys));
    object_addref(reinterpret_cast<_object*>(ids));
    post(window, InputEvent{INPUT_MULTI_TOUCH, action, 0, 0, xs, ys, ids});
}

// Must run on one thread at a time and not from within a callback: a second swap would hand the
// batch still being read back to the host threads. The window must also outlive the call, as the
// batch lies inside its queue.
int window_deliver_input(_window* window) {
    if (!window || !window->input)
        return 0;
    WindowInputQueue* q = window->input;
    InputEvent* taken;
    int count;
    {
        KAVRO_SYNCHRONIZED(window);
        taken = q->pending;
        count = q->count;
        // With 3 events pending, the batch keeps those 3 and the next post lands in slot 0 of the
        // other buffer. Callbacks then run outside the monitor, and input posted meanwhile waits
        // for the next call.
        q->pending = q->delivering;
        q->delivering = taken;
        q->count = 0;
    }
    for (int i = 0; i < count; ++i) {
        InputEvent& e = taken[i];
        switch (e.kind) {
        case INPUT_KEY: window_handle_key_event(window, e.a, e.c); break;
        case INPUT_TOUCH: window_handle_touch_event(window, e.a, e.b, e.c); break;
        case INPUT_MULTI_TOUCH: window_handle_multi_touch_event(window, e.xs, e.ys, e.ids, e.a); break;
        }
        // A callback that wants an array beyond its own return needs its own reference.
        release_arrays(e);
    }
    return count;
}

void window_register_kind() {
    // The static initialiser runs once, even when several threads create their first window
    // together.
    static const bool done = [] {
        object_set_destructor(TAG_WINDOW, destroy_window);
        return true;
    }();
    (void)done;
}
