// The game main object's loop step: the pending exit, the logic step, the
// drawing step, the particle step and the frame's GL work; the received
// segments, sending, client resets, key bits and pointer input.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdlib>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/host/device.h"
#include "cpci/host/hostnotify.h"
#include "cpci/threads/monitor.h"
#include "cpci/window/window.h"
#include "image/SystemUtils.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "framework/gmaincalls.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "render/graphic/graphic.h"

namespace {

constexpr int kHeartbeatType = 71;
constexpr int kServerTimeType = 72;
constexpr int kHeartbeatMs = 30000;
constexpr int kDragSlop = 14;
constexpr uint32_t kPressedBit = 1;
constexpr uint32_t kHeldBit = 2;
// Every held bit of a key word: the pressed bits are the even ones.
constexpr uint32_t kHeldBits = 0xAAAAAAAAu;

// GUI input types.
constexpr int kGuiKeyPressed = 9;
constexpr int kGuiKeyReleased = 10;
constexpr int kGuiPointerPressed = 144;
constexpr int kGuiPointerReleased = 160;
constexpr int kGuiPointerDragged = 176;
constexpr int kGuiPointerCancelled = 208;

// VM events of pointer input outside the GUI.
constexpr int kEventPressed = 6;
constexpr int kEventReleased = 7;
constexpr int kEventDragged = 8;
constexpr int kEventCancelled = 9;

constexpr int kGameCommandOffline = 10008;

bool gl_current() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

_object* as_object(void* p) { return static_cast<_object*>(p); }

// Only keys 0 to 31 have bits; any other code (the host's unmapped -1
// among them) touches nothing, though the GUI is still offered it.
void set_bits(uint32_t words[2], int key, uint32_t bits) {
    if (key < 0 || key > 31)
        return;
    // A word holds 16 keys at two bits each. Key 18 gives word 18 >> 4 = 1 and shift (18 & 15) * 2
    // = 4, so both bits make 3 << 4 = 0x30 in the high word.
    words[key >> 4] |= bits << ((key & 15) * 2);
}

void clear_bits(uint32_t words[2], int key, uint32_t bits) {
    if (key < 0 || key > 31)
        return;
    words[key >> 4] &= ~(bits << ((key & 15) * 2));
}

uint32_t bits_of(const uint32_t words[2], int key) {
    if (key < 0 || key > 31)
        return 0;
    // Gives 0 for up, 1 for pressed and already released, 2 for held since an earlier tick, and 3
    // for newly pressed and still held.
    return (words[key >> 4] >> ((key & 15) * 2)) & 3;
}

// Positions pack into 16 bits for the event word and 15 for the touch words:
// outside coordinates are clamped so that one cannot spill into the other.
int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

int event_word(int x, int y) {
    // x takes the high half and y the low half. Without the mask, the sign bits of a negative y
    // would overwrite x. So (3, 5) gives 0x00030005 and (3, -1) gives 0x0003FFFF.
    return static_cast<int>((static_cast<uint32_t>(clamp16(y)) & 0xFFFFu) | (static_cast<uint32_t>(clamp16(x)) << 16));
}

int32_t touch_word(int x, int y) {
    // For x from 0 to 32767, x stays in bits 0 to 14 and y starts at bit 15: (100, 200) gives 100
    // + 200 * 32768 = 6553700.
    return static_cast<int32_t>(static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 15));
}

}  // namespace

// --------------------------------------------------------------- the step

int GameMain::run() {
    GameServices& s = g_gameServices;
    // The exit is carried out at the start of a step, before any other work, so a step during
    // which it was requested still runs to its end.
    if (exitRequested) {
        exit_game(GLOBAL ? GLOBAL->window : nullptr);
        forceExitGame();
        return 0;
    }
    // Host answers that arrived since the last step take effect first.
    host_notify_dispatch();
    if (graphics)
        graphics->clear();
    cycle();
    paint();
    // A fixed step of 0.04 seconds, whatever time really passed: 25 steps advance the particles by
    // one second, so a slower loop slows them down.
    if (s.engine.particlesUpdate)
        s.engine.particlesUpdate(0.04f);
    glDraw();
    return 1;
}

void GameMain::cycle() {
    GameServices& s = g_gameServices;
    // A reset takes the place of the whole logic step, while run still goes on to paint and
    // glDraw. The flag drops first, so a resetClent made during clear or initGame holds for the
    // next tick instead of being lost.
    if (resetPending) {
        resetPending = 0;
        gmain_pause();
        clear();
        initGame();
        gmain_resume();
        return;
    }
    ++frameCounter;
    // Pressed-since-the-last-tick bits go; the snapshot taken before this
    // still shows them to this tick's queries.
    keyState[0] &= kHeldBits;
    // For example, 0xB is key 0 pressed and held (3) plus key 1 held (2 << 2); the mask leaves
    // 0xA, both keys held only. A key already released again drops to 0.
    keyState[1] &= kHeldBits;

    int now = SystemUtils::getTimeStamp();
    // The sum is made in 64 bits, since adding 30000 could overflow an int near the top of its
    // range. The time moves on even when no segment could be made, so the next attempt waits for
    // the full interval.
    if (uaStack && s.net.isConnected && s.net.isConnected(uaStack) &&
        static_cast<int64_t>(now) > static_cast<int64_t>(lastHeartbeatTime) + kHeartbeatMs && s.net.segmentCreate) {
        _UASegment* beat = s.net.segmentCreate(kHeartbeatType);
        if (beat) {
            if (s.net.segmentWriteInt)
                s.net.segmentWriteInt(beat, SystemUtils::getServerTime());
            sendRequest(beat);
            object_free(as_object(beat));
        }
        lastHeartbeatTime = now;
    }
    if (uaStack && s.net.sendNextSegment)
        s.net.sendNextSegment(uaStack);
    if (s.net.cycleDownloads)
        s.net.cycleDownloads();
    if (gtlManager && s.progs.cycle)
        s.progs.cycle(gtlManager);
    cycleSegments();
    if (s.engine.soundCycle)
        s.engine.soundCycle();
    if (world) {
        if (s.world.cycle)
            s.world.cycle(world);
        if (s.world.moveMap)
            s.world.moveMap(world);
    }
    if (s.res.loadingCheckCycle && loading)
        s.res.loadingCheckCycle(loading);
    if (s.progs.eventCycle)
        s.progs.eventCycle();
    if (GAME_CONFIG && GAME_CONFIG->animateCache && s.res.animateReadyQueue)
        s.res.animateReadyQueue();
    if (GAME_CONFIG && GAME_CONFIG->tickPlayers && s.anim.cycleObject) {
        _objectarr* players = GAME_CONFIG->tickPlayers;
        for (int i = 0; i < players->length; ++i)
            if (players->data[i])
                s.anim.cycleObject(players->data[i]);
    }
    if (effectManager && s.sprites.effectsCycle)
        s.sprites.effectsCycle(effectManager);
    if (tapPlayer) {
        if (s.anim.cycle)
            s.anim.cycle(tapPlayer);
        if (s.anim.playEnd && s.anim.setShown && s.anim.playEnd(tapPlayer))
            s.anim.setShown(tapPlayer, false);
    }
}

void GameMain::paint() {
    GameServices& s = g_gameServices;
    // The layers go from back to front: world, effects, programs, tap ripple, loading overlay,
    // statistics. A world that can be drawn is left out only if the program manager answers false
    // to isAllTransparent; without a manager or that slot it is drawn.
    if (world && s.world.draw && (!gtlManager || !s.progs.isAllTransparent || s.progs.isAllTransparent(gtlManager)))
        s.world.draw(world, viewWidth, viewHeight);
    if (effectManager && s.sprites.effectsDrawAll)
        s.sprites.effectsDrawAll(effectManager, graphics);
    if (gtlManager && s.progs.drawAll)
        s.progs.drawAll(gtlManager, graphics);
    if (tapPlayer && s.anim.draw)
        s.anim.draw(tapPlayer, graphics, lastPointerX, lastPointerY);
    if (loading && s.res.loadingPaint)
        s.res.loadingPaint(loading);
    if (GAME_CONFIG && GAME_CONFIG->scriptDebug && graphics)
        paintTextureStatistics(graphics);
}

// While scripts are debugged: each texture pool's name and page count, one
// line each, then the number of recycled pages.
void GameMain::paintTextureStatistics(CGLGraphics* canvas) {
    constexpr int kX = 160, kTop = 32, kLine = 30, kAnchor = 20;
    canvas->setColor(static_cast<int>(0xFF00FFFFu));
    int line = 0;
    {
        // The monitor is keyed by the address of the table pointer, so code that changes the table
        // has to use the same key. It is held from the count to the last entry so that an index
        // stays valid.
        MonitorGuard guard(&CGLTextureManager::dynamicPool);
        _hashtable* pools = CGLTextureManager::dynamicPool;
        for (int i = 0, n = pools ? hashtable_count(pools) : 0; i < n; ++i, ++line) {
            _object* box = hashtable_search_by_index(pools, i);
            auto* pool = static_cast<CGLDynamicTexturePool*>(longger_to_pointer(reinterpret_cast<_longger*>(box)));
            // Gives back only the box around the pointer. The pool itself is not freed and is
            // still used below.
            object_free(box);
            _wstring* text = string_concat1(pool->name, ":");
            _wstring* counted = string_concat4(text, static_cast<int>(pool->pages.size()));
            canvas->drawString(counted, kX, kTop + kLine * line, kAnchor);
            object_free(as_object(counted));
            object_free(as_object(text));
        }
    }
    int recycledCount;
    {
        MonitorGuard guard(&CGLTextureManager::recycledTexture);
        recycledCount = static_cast<int>(CGLTextureManager::recycledTexture.size());
    }
    _wstring* recycled = string_concat3("recycled:", recycledCount);
    // Here line has gone past the last pool: with three pools it is 3, which puts this text at y =
    // 32 + 30 * 3 = 122.
    canvas->drawString(recycled, kX, kTop + kLine * line, kAnchor);
    object_free(as_object(recycled));
}

// A step on a thread without the GL context does everything but the GL
// calls; the canvas is emptied either way so that it does not grow.
void GameMain::glDraw() {
    // Asked once and used for the whole frame, so that the texture manager's update and
    // onFrameOver come as a pair.
    bool gl = gl_current();
    if (gl && glesContext::_pESContext)
        glesContext::_pESContext->setCurContext();
    if (gl)
        CGLTextureManager::update();
    if (graphics) {
        // Both counts are read before the canvas is cleared below, while it still holds the frame
        // they describe.
        lastPaintCount = graphics->getPaintCount();
        lastAtomicCount = graphics->getAtomicCount();
        if (gl) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            graphics->apply();
        }
        graphics->clear();
    }
    if (gl) {
        // The window's context presents nothing: the host owns the surface
        // and presents it once it has the frame, so each tick shows once.
        if (glesContext::_pESContext)
            glesContext::_pESContext->presentContext();
        CGLTextureManager::onFrameOver();
    }
}

// Reset modes: 0 everything and the connection, 1 (and unknown modes) keeps
// the programs and the connection, 2 closes the programs, 3 also empties
// the download cache and resets the resource manager.
void GameMain::clear() {
    GameServices& s = g_gameServices;
    int mode = resetMode;
    if (asyncLoader && s.res.loaderClear)
        s.res.loaderClear(asyncLoader);
    if (resourceManager && s.res.clear)
        s.res.clear(resourceManager);
    if (mode == 3) {
        if (s.engine.cleanCacheFolder)
            s.engine.cleanCacheFolder();
        if (resourceManager && s.res.reset)
            s.res.reset(resourceManager);
    }
    if (s.res.animateCacheClear)
        s.res.animateCacheClear();
    // The programs are closed before quests, events, sprites and the world are emptied, so those
    // are still there while the programs shut down. Mode 1 and unknown modes skip this, and the
    // programs stay loaded across the reset.
    if ((mode == 0 || mode == 2 || mode == 3) && gtlManager) {
        if (s.progs.closeAll)
            s.progs.closeAll(gtlManager);
        if (s.progs.clear)
            s.progs.clear(gtlManager);
    }
    if (s.progs.questClear)
        s.progs.questClear();
    if (s.progs.eventClear)
        s.progs.eventClear();
    // This drops held bits too: a key kept down through the reset reads as up until it is pressed
    // again.
    clearKeyStates();
    if (spriteManager && s.sprites.clear)
        s.sprites.clear(spriteManager);
    if (world && s.world.destroy)
        s.world.destroy(world);
    if (s.engine.soundStopAll)
        s.engine.soundStopAll();
    if (mode == 0)
        disConnectServer();
}

// Only records the request, which cycle carries out at the start of a tick, so a script can ask
// for a reset without its own program being closed under it. A second call before then replaces
// the mode.
void GameMain::resetClent(int mode) {
    resetMode = mode;
    resetPending = 1;
}

// --------------------------------------------------------------- segments

int GameMain::addSegment(_UASegment* segment) {
    if (!segment || !receivedQueue)
        return 0;
    MonitorGuard guard(receivedQueue);
    vector_add(receivedQueue, as_object(segment));
    return 1;
}

// The caller's reference goes to the queue under the queue's monitor, the
// one the loop takes, so the two threads never change the count at once.
int GameMain::takeSegment(_UASegment* segment) {
    if (!segment || !receivedQueue)
        return 0;
    MonitorGuard guard(receivedQueue);
    vector_add(receivedQueue, as_object(segment));
    // The queue holds its own reference by now, so this release cannot destroy the segment.
    object_free(as_object(segment));
    return 1;
}

void GameMain::cycleSegments() {
    GameServices& s = g_gameServices;
    if (!receivedQueue)
        return;
    _vector* batch;
    {
        // The batch is copied and the queue emptied under one hold of the monitor, so no segment
        // can slip in between and be lost. Dispatch then runs without the monitor: the socket
        // thread can go on adding, and what arrives meanwhile waits for the next tick.
        MonitorGuard guard(receivedQueue);
        if (vector_size(receivedQueue) == 0)
            return;
        batch = vector_copy(receivedQueue);
        vector_removeall(receivedQueue);
    }
    if (!batch)
        return;
    for (int i = 0; i < vector_size(batch); ++i) {
        auto* segment = reinterpret_cast<_UASegment*>(vector_get_noref(batch, i));
        object_free(as_object(currentSegment));
        currentSegment = nullptr;
        if (!segment)
            continue;
        int type = s.net.segmentType ? s.net.segmentType(segment) : -1;
        if (type == kServerTimeType) {
            if (s.net.segmentReadInt) {
                // The first int is read only to move past it; the time is the second. The segment
                // ends here and reaches neither the programs nor the world.
                s.net.segmentReadInt(segment);
                SystemUtils::setServerTime(s.net.segmentReadInt(segment));
            }
            continue;
        }
        // This extra reference keeps the segment alive for getCurrentSegment while the handlers
        // run. It is released and set to null after them, so no segment is current between
        // dispatches.
        currentSegment = reinterpret_cast<_UASegment*>(object_addref(as_object(segment)));
        if (gtlManager && s.progs.handleSegment)
            s.progs.handleSegment(gtlManager, segment);
        // A program that marks the segment as handled keeps it from the world. Otherwise the
        // programs may have read part of it, so the read position goes back before the world reads
        // it. Without the segmentHandled slot the world is offered each segment that gets here.
        if (!(s.net.segmentHandled && s.net.segmentHandled(segment))) {
            if (s.net.segmentReset)
                s.net.segmentReset(segment);
            if (world && s.world.processPacket)
                s.world.processPacket(world, segment);
        }
        object_free(as_object(currentSegment));
        currentSegment = nullptr;
    }
    object_free(as_object(batch));
}

// Offline, the world script hears of every segment but the heartbeat as
// game command 10008 with the segment's type.
int GameMain::sendRequest(_UASegment* segment) {
    GameServices& s = g_gameServices;
    if (!uaStack || !segment)
        return -1;
    if (s.net.isConnected && s.net.isConnected(uaStack))
        return s.net.writeSegment ? s.net.writeSegment(uaStack, segment) : -1;
    int type = s.net.segmentType ? s.net.segmentType(segment) : -1;
    if (type == kHeartbeatType)
        return -1;
    if (!gtlManager || !s.progs.getVMGame || !s.progs.getVM || !s.progs.callback)
        return -1;
    _wstring* name = string_create4("zelbar_world");
    _GTL* program = s.progs.getVMGame(gtlManager, name);
    object_free(as_object(name));
    if (!program)
        return -1;
    _uivm* vm = s.progs.getVM(program);
    if (vm) {
        _integer* boxedType = integer_create(type);
        _intarr* args = intarr_create(3);
        if (boxedType && args) {
            args->data[0] = 0;
            args->data[1] = kGameCommandOffline;
            // The arguments are ints, so the boxed type travels as a handle. For a segment of type
            // 80 the script function gets 0, 10008 and the handle of an integer holding 80.
            args->data[2] = uivm_makeTempObject(vm, as_object(boxedType));
            _wstring* function = string_create4("GameCommand");
            // The guard ends with the inner block, before the vm reference is released below, so
            // the object that keys the monitor is still held when the monitor is left.
            MonitorGuard guard(vm);
            s.progs.callback(vm, function, args);
            object_free(as_object(function));
        }
        object_free(as_object(args));
        object_free(as_object(boxedType));
        object_free(as_object(vm));
    }
    object_free(as_object(program));
    return -1;
}

// -------------------------------------------------------------------- keys

bool GameMain::gatherGUIInput(int type, int a, int b) {
    GameServices& s = g_gameServices;
    // A loaded UI program claims the input: the answer is true even when the gatherInput slot is
    // null.
    if (gtlManager && s.progs.isUIVmExisted && s.progs.isUIVmExisted(gtlManager)) {
        if (s.gui.gatherInput) {
            float scale = GetControlScale();
            // At the present scale of 1.0 the values pass unchanged. Key codes go through the same
            // division as coordinates, so another scale would alter them too.
            s.gui.gatherInput(type, static_cast<int>(a / scale), static_cast<int>(b / scale));
        }
        return true;
    }
    if (s.gui.clearInputQueue)
        s.gui.clearInputQueue();
    return false;
}

void GameMain::keyPressed(int key) {
    if (!inputLocked)
        gatherGUIInput(kGuiKeyPressed, key, -1);
    // The key bits change even while input is locked; for keys, the lock only keeps the GUI from
    // hearing of them.
    set_bits(keyState, key, kPressedBit | kHeldBit);
}

// The pressed bit stays until the next tick, so a press and a release
// within one tick still read as pressed.
void GameMain::keyReleased(int key) {
    if (!inputLocked)
        gatherGUIInput(kGuiKeyReleased, key, -1);
    clear_bits(keyState, key, kHeldBit);
}

void GameMain::sendKeyDown(int key) {
    if (!inputLocked)
        gatherGUIInput(kGuiKeyPressed, key, -1);
    set_bits(keyState, key, kPressedBit | kHeldBit);
}

void GameMain::sendKeyUp(int key) {
    if (!inputLocked)
        gatherGUIInput(kGuiKeyReleased, key, -1);
    clear_bits(keyState, key, kHeldBit);
}

void GameMain::sendKeyPressed(int key) {
    if (!inputLocked) {
        gatherGUIInput(kGuiKeyPressed, key, -1);
        gatherGUIInput(kGuiKeyReleased, key, -1);
    }
    // Leaves the key pressed but not held, so the next mask in cycle removes it completely.
    set_bits(keyState, key, kPressedBit);
    clear_bits(keyState, key, kHeldBit);
}

// Has to run before cycle masks off the pressed bits: a key tapped between two ticks has nothing
// but its pressed bit, and a snapshot taken later would miss it.
void GameMain::setKeyFlag2() {
    keySnapshot[0] = keyState[0];
    keySnapshot[1] = keyState[1];
}

void GameMain::clearKeyFlag2() { keySnapshot[0] = keySnapshot[1] = 0; }

bool GameMain::isKeyPressed(int key, unsigned char consume) {
    // Either bit counts, so a key held down is reported on each tick and not only when it goes
    // down.
    if (bits_of(keySnapshot, key) == 0)
        return false;
    // Clearing the live state as well keeps the key out of the next snapshot, so a consumed key
    // that is still held reads as up until it is pressed again.
    if (consume) {
        clear_bits(keyState, key, kPressedBit | kHeldBit);
        clear_bits(keySnapshot, key, kPressedBit | kHeldBit);
    }
    return true;
}

bool GameMain::isAnyKeyPressed() const { return keySnapshot[0] != 0 || keySnapshot[1] != 0; }

int GameMain::multiKeyCheck(_intarr* keys, unsigned char consume) {
    if (!keys)
        return -1;
    // Stops at the first match, so only that key is consumed and later keys in the array keep
    // their bits.
    for (int i = 0; i < keys->length; ++i)
        if (isKeyPressed(keys->data[i], consume))
            return keys->data[i];
    return -1;
}

void GameMain::forceKeyPressed(int key) { set_bits(keyState, key, kPressedBit); }

void GameMain::clearKeys() { clearKeyStates(); }

void GameMain::clearKeyStates() {
    keyState[0] = keyState[1] = 0;
    keySnapshot[0] = keySnapshot[1] = 0;
}

// ---------------------------------------------------------------- pointers

void GameMain::pointerPressed(int x, int y) {
    dragging = 0;
    lastPointerX = x;
    lastPointerY = y;
    // Recorded even when input is locked. If the GUI then takes the press, kNoPointer replaces the
    // position, so readers of lastPress do not see a touch the GUI has claimed.
    if (GAME_CONFIG)
        GAME_CONFIG->lastPress = touch_word(x, y);
    if (!inputLocked) {
        if (gatherGUIInput(kGuiPointerPressed, x, y)) {
            if (GAME_CONFIG)
                GAME_CONFIG->lastPress = kNoPointer;
        } else {
            addEvent(kEventPressed, event_word(x, y));
        }
        if (needRecEvent)
            addEvent(kEventPressed, event_word(x, y));
    }
}

// A drag is ignored until it leaves the press area (14 pixels either way).
void GameMain::pointerDragged(int x, int y) {
    // After a press at x = 100, x = 114 is ignored and x = 115 starts the drag. The stored
    // position stays at the press, and once dragging is set each move is reported, even back
    // inside the area, until the next press.
    if (!dragging && std::abs(x - lastPointerX) <= kDragSlop && std::abs(y - lastPointerY) <= kDragSlop)
        return;
    dragging = 1;
    if (GAME_CONFIG)
        GAME_CONFIG->lastDrag = touch_word(x, y);
    if (!inputLocked) {
        if (gatherGUIInput(kGuiPointerDragged, x, y)) {
            if (GAME_CONFIG)
                GAME_CONFIG->lastDrag = kNoPointer;
        } else {
            addEvent(kEventDragged, event_word(x, y));
        }
        if (needRecEvent)
            addEvent(kEventDragged, event_word(x, y));
    }
}

void GameMain::pointerReleased(int x, int y) {
    lastPointerX = x;
    lastPointerY = y;
    if (GAME_CONFIG)
        GAME_CONFIG->lastRelease = touch_word(x, y);
    pointerUp(x, y, kGuiPointerReleased, kEventReleased);
}

// Unlike a release, this leaves the stored position alone, so the ripple shows where the pointer
// was last pressed or released.
void GameMain::pointerCancelled(int x, int y) { pointerUp(x, y, kGuiPointerCancelled, kEventCancelled); }

void GameMain::pointerUp(int x, int y, int guiType, int eventType) {
    GameServices& s = g_gameServices;
    if (!inputLocked) {
        if (gatherGUIInput(guiType, x, y)) {
            if (GAME_CONFIG)
                GAME_CONFIG->lastRelease = kNoPointer;
        } else {
            addEvent(eventType, event_word(x, y));
        }
        if (needRecEvent)
            addEvent(eventType, event_word(x, y));
    }
    // This stands outside the lock test, so the ripple also shows for locked input. cycle hides it
    // again once its animation has ended.
    if (world && tapPlayer && s.world.hasCurrentMap && s.world.hasCurrentMap(world) && s.anim.setShown)
        s.anim.setShown(tapPlayer, true);
}
