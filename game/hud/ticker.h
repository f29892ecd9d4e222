// The system-message ticker: announcements from the game scripts shown one
// after another as outlined text scrolling from the right edge of the screen
// to the left over a translucent band. The scripts set the band and the
// speed and queue messages through the game's system calls; the game view
// draws it over the map every frame. Loop thread only.
#pragma once

#include <cstdint>

struct _vector;
struct _wstring;

struct SystemMsgManager {
    int32_t startTime;  // time stamp (ms) at which the shown message began to scroll
    int32_t setting0;   // kept for the scripts; the ticker does not read it
    int32_t y;          // top of the band
    int32_t speed;      // pixels per second
    int32_t setting3;   // kept for the scripts; the ticker does not read it
    _vector* queue;     // waiting messages, newest first; null while none waits
};

// The one ticker of the process.
extern SystemMsgManager asystem_msg_manager;

// Messages waiting at most; one more empties the queue first.
constexpr int kSystemMsgQueueMax = 10;

// The four settings in field order.
void gamepanel_set_system_msg_layout(int setting0, int y, int speed, int setting3);
// Queues a message (referenced); null is ignored.
void gamepanel_add_system_msg(_wstring* message);
// Draws the shown message on the frame canvas, or retires it once it has
// left the screen on the left.
void gamepanel_draw_system_msg();
// Back to the state at start: the settings 0, no queue.
void gamepanel_reset_system_msg();
