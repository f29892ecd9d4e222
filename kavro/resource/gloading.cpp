// The loading overlay; see gloading.h.
#include "kavro/resource/gloading.h"

#include "render/graphic/graphic.h"
#include "cpci/system/system.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resservices.h"
#include "lib/string.h"

namespace {

// These four numbers are both sent and received: raise() queues one, and event() acts only on the
// last of them, which is how a finished request list gets cleared.
constexpr int kEventOpened = 2011;
constexpr int kEventClosed = 2012;
constexpr int kEventTimedOut = 2013;
constexpr int kEventAllLoaded = 2014;
constexpr int64_t kShowDelayMs = 1000;
constexpr int64_t kTimeoutMs = 25001;

void raise(int type) {
    if (RES_SERVICES.addEvent)
        RES_SERVICES.addEvent(type, 0);
}

void lock_input(int locked) {
    if (RES_SERVICES.setInputLock)
        RES_SERVICES.setInputLock(locked);
}

// The frames of the box: corners (frame 7) and edges (frame 8), turned by
// their transforms; -1 sizes are the frame's own.
struct BoxPiece {
    int frame, dx, dy, transform, anchor, w, h;
};
// The edges fill what the 17-unit corners leave free: 301 - 2 * 17 = 267 across and 115 - 2 * 17 =
// 81 down. All four edges give their length first and the thickness 17 second, the turned side
// edges included.
constexpr BoxPiece kBoxPieces[] = {
    {7, 0, 0, 0, 20, -1, -1},      {7, 301, 0, 5, 24, -1, -1},    {7, 301, 115, 3, 40, -1, -1},
    {7, 0, 115, 6, 36, -1, -1},    {8, 17, 0, 0, 20, 267, 17},    {8, 301, 17, 5, 24, 81, 17},
    {8, 17, 115, 3, 36, 267, 17},  {8, 0, 17, 6, 20, 81, 17},
};

}  // namespace

// The load returns a new reference or null. An image set is kept until the destructor; a resource
// of another kind is released here and boxImages stays null.
GLoading::GLoading(int width, int height) : viewHeight(height), viewWidth(width) {
    _wstring* name = string_create4("ui_loading.ruk");
    _wstring* pool = string_create4("ui");
    _object* images = animatecache_load_animate_with_group(name, pool);
    if (object_has_tag(images, TAG_IMAGESET))
        boxImages = reinterpret_cast<_imageset*>(images);
    else if (images)
        object_free(images);
    object_free(&pool->head);
    object_free(&name->head);
}

GLoading::~GLoading() {
    if (requestList)
        object_free(&requestList->head);
    if (boxImages)
        object_free(&boxImages->head);
    if (text)
        object_free(&text->head);
}

// Callers clear bit 1 first, since only bit 0 is tested here. While a list is pending, the overlay
// stays up until event() ends it.
void GLoading::hideUnlessPending() {
    if (flags & 1)
        return;
    lock_input(0);
    shown = 0;
}

// Phases nest through depth, so two starts need two ends. Each start restarts the clock, and the
// delay and the timeout count from the latest one.
void GLoading::start() {
    flags |= 2;
    ++depth;
    dotsCounter = 0;
    startTime = engineclock_now();
    lock_input(1);
    raise(kEventOpened);
}

void GLoading::end() {
    if (--depth <= 0) {
        // A timeout has already lowered depth, so the end() that follows it can reach -1; the
        // reset keeps the next start at 1.
        depth = 0;
        flags &= ~2;
        startTime = 0;
        hideUnlessPending();
    }
    raise(kEventClosed);
}

// The new list is referenced before the old one is released, so passing the same array again is
// harmless.
void GLoading::setRequestList(_intarr* keys, int count) {
    if (keys)
        object_addref(&keys->head);
    if (requestList)
        object_free(&requestList->head);
    requestList = keys;
    int length = keys ? keys->length : 0;
    // For a list of 5 keys, a count of 8 becomes 5 and -1 becomes 0.
    requested = count < 0 ? 0 : count > length ? length : count;
    loaded = 0;
    flags |= 1;
    // Set without the one-second delay, because key checks and the completion event both need
    // shown. The box itself is drawn only while a phase is open.
    shown = 1;
}

void GLoading::event(int type) {
    if (type != kEventAllLoaded)
        return;
    requested = 0;
    loaded = 0;
    bool phaseOpen = flags & 2;
    flags &= ~1;
    if (!phaseOpen) {
        lock_input(0);
        shown = 0;
    }
}

void GLoading::resAsynCheckCycle() {
    int64_t now = engineclock_now();
    if (!shown) {
        // A phase exactly 1000 ms old is still hidden; at 1001 ms it shows.
        if (startTime > 0 && now - startTime > kShowDelayMs)
            shown = 1;
        return;
    }
    ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance();
    // At most one key advances per call, in list order, so a later key that is ready waits for
    // those before it.
    if (requestList && loaded < requested && loader && loader->checkLoad(requestList->data[loaded]))
        ++loaded;
    if ((flags & 2) && now - startTime >= kTimeoutMs) {
        raise(kEventTimedOut);
        flags &= ~2;
        hideUnlessPending();
        // Zero keeps the hidden branch above from showing the overlay again.
        startTime = 0;
        --depth;
    }
}

int GLoading::visibleTextLength() const {
    // With a text of 10 characters, counters 0 to 3 show 7, 4 to 7 show 8, 8 to 11 show 9, 12 to
    // 15 show 10, and 16 starts again at 7.
    int visible = textLength - 3 + ((dotsCounter >> 2) & 3);
    return visible < 0 ? 0 : visible > textLength ? textLength : visible;
}

void GLoading::paint() {
    if (!shown)
        return;
    _graphic* g = RES_SERVICES.systemGraphics ? RES_SERVICES.systemGraphics() : nullptr;
    if (flags & 2) {
        // The flag, not the pointer, records the attempt, so a null answer is not asked for again
        // on each paint.
        if (!textFetched) {
            textFetched = 1;
            text = RES_SERVICES.getGlobalString ? RES_SERVICES.getGlobalString("loadingStr") : nullptr;
            textLength = text ? text->length : 0;
        }
        if (g) {
            const int x0 = boxX(), y0 = boxY();
            for (const BoxPiece& p : kBoxPieces)
                imageset_draw_frame3(boxImages, g, p.frame, static_cast<float>(x0 + p.dx),
                                     static_cast<float>(y0 + p.dy), p.transform, p.anchor, static_cast<float>(p.w),
                                     static_cast<float>(p.h));
            GraphicUtils::FillAlphaRect(g, static_cast<int>(0xAD000000), x0 + 17, y0 + 17, 267, 81);
            if (text) {
                _wstring* shownText = string_sub_string(text, 0, visibleTextLength());
                graphic_set_color(g, static_cast<int>(0xFFFFFFFF));
                graphic_draw_text(g, shownText, x0 + 150, y0 + 57, 3);
                if (shownText)
                    object_free(&shownText->head);
            }
        }
        ++dotsCounter;
    }
    // Repeats on each paint until event() clears bit 0. An empty list matches at once, 0 == 0.
    if ((flags & 1) && loaded == requested)
        raise(kEventAllLoaded);
}
