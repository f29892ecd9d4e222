// The VM event queue's producer side.
#include "kavro/vm/vmevent.h"

#include <android/log.h>

#include "kavro/framework/gameconfig.h"
#include "lib/object.h"
#include "lib/vector.h"

// Packs the pair into a new two-int array and appends it to the configuration's queue. The closing
// object_free gives up the creator's reference, leaving the array to the queue.
void addEvent(int type, int parameter) {
    if (!GAME_CONFIG || !GAME_CONFIG->vmEventQueue) {
        __android_log_print(ANDROID_LOG_WARN, "Kavro", "VM event %d dropped: no event queue", type);
        return;
    }
    _intarr* event = intarr_create(2);
    if (!event)
        return;
    event->data[0] = type;
    event->data[1] = parameter;
    vector_add(GAME_CONFIG->vmEventQueue, reinterpret_cast<_object*>(event));
    object_free(reinterpret_cast<_object*>(event));
}
