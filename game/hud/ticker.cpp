// The system-message ticker.
#include "game/hud/ticker.h"

#include <algorithm>
#include <climits>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/SystemUtils.h"
#include "kavro/world/worldservices.h"
#include "lib/ref.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

SystemMsgManager asystem_msg_manager = {};

namespace {

// The cast is needed because the value is above INT_MAX.
constexpr int kBandColour = static_cast<int>(0x90000000u);
constexpr int kBandHeight = 20;
constexpr int kTextColour = 0x0000FFFF;

}  // namespace

// The queue and start time stay as they are. The offset is worked out from the start time, so a
// new speed moves the shown message at once: two seconds in, going from 50 to 100 takes it from
// 100 to 200 pixels.
void gamepanel_set_system_msg_layout(int setting0, int y, int speed, int setting3) {
    asystem_msg_manager.setting0 = setting0;
    asystem_msg_manager.y = y;
    asystem_msg_manager.speed = speed;
    asystem_msg_manager.setting3 = setting3;
}

void gamepanel_add_system_msg(_wstring* message) {
    if (!message)
        return;
    SystemMsgManager& m = asystem_msg_manager;
    if (!m.queue) {
        m.queue = vector_create();
        if (!m.queue)
            return;
        m.startTime = SystemUtils::getTimeStamp();
    }
    if (vector_size(m.queue) < kSystemMsgQueueMax) {
        // New messages go in at the front while the shown one sits at the end, so adding does not
        // disturb it.
        vector_insert(m.queue, 0, reinterpret_cast<_object*>(message));
        return;
    }
    // An eleventh message drops the ten waiting, the shown one included, and starts scrolling
    // itself.
    vector_removeall(m.queue);
    vector_add(m.queue, reinterpret_cast<_object*>(message));
    m.startTime = SystemUtils::getTimeStamp();
}

void gamepanel_draw_system_msg() {
    SystemMsgManager& m = asystem_msg_manager;
    const int n = vector_size(m.queue);
    if (n == 0)
        return;
    auto* shown = reinterpret_cast<_wstring*>(vector_get_noref(m.queue, n - 1));
    CGLGraphics* canvas = WORLD_SERVICES.frameCanvas ? WORLD_SERVICES.frameCanvas() : nullptr;
    _graphic* g = canvas ? canvas->asGraphic() : nullptr;
    const int64_t now = SystemUtils::getTimeStamp();
    // At speed 50, 3000 ms give 150 pixels. The product is 64-bit, and the clamp keeps the later
    // cast to int in range.
    const int64_t offset = std::clamp<int64_t>((now - m.startTime) * m.speed / 1000, INT_MIN / 2, INT_MAX / 2);
    const int width = WORLD_SERVICES.viewWidth ? WORLD_SERVICES.viewWidth() : 0;
    const int textWidth = graphic_get_string_width(g, shown);
    // True until the text's right end reaches the left edge: 800 wide with a text of 200 takes
    // 1000 pixels.
    if (offset - textWidth < width) {
        GraphicUtils::FillAlphaRect(g, kBandColour, 0, m.y, width, kBandHeight);
        GraphicUtils::Draw3DString(g, shown, static_cast<int>(width - offset), m.y, kTextColour, 0, 0);
        return;
    }
    if (n == 1)
        release_field(m.queue);
    else
        vector_remove(m.queue, n - 1);
    // The next message starts from the right edge on the next draw; this frame shows none.
    m.startTime = static_cast<int32_t>(now);
}

void gamepanel_reset_system_msg() {
    // Released first, as the assignment below overwrites the pointer.
    release_field(asystem_msg_manager.queue);
    asystem_msg_manager = SystemMsgManager{};
}
