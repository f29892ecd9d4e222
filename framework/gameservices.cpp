// The one place the game main object's service table is filled: each slot
// bound to the module that provides it; managers not in the build yet leave
// their slots null. The table is constant-initialised, so it is complete
// before any code of the process runs.
#include "framework/gameservices.h"
#include "kavro/sprite/animateplayer.h"

#include "cpci/host/sound.h"
#include "cpci/system/system.h"
#include "image/RukParticleEffect.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "framework/resourcebindings.h"
#include "kavro/resource/gloading.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "kavro/quest/quest.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/world/GameWorld.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/params/StringInterface.h"
#include "render/GLGraphics.h"
#include "ui/ggui.h"
#include "ui/ginputmanager.h"
#include "ui/gtlui.h"

namespace {

// Does nothing until the global object and its sound manager both exist, so the tick can call this
// slot without a check of its own.
void sound_cycle() {
    if (GLOBAL && GLOBAL->soundManager)
        soundmanager_cycle(GLOBAL->soundManager);
}

void sound_stop_all() {
    if (GLOBAL && GLOBAL->soundManager)
        soundmanager_stopAll(GLOBAL->soundManager);
}

void particles_update(float seconds) { ParticleSystemManager::getSingletonPtr()->update(seconds); }

// The manager is released before the parameter dictionary is cleaned up. Keep that order, so that
// the dictionary is still there while the manager is torn down.
void particles_free() {
    ParticleSystemManager::freeInstance();
    StringInterface::cleanupDictionary();
}

// A null canvas is passed on as a null graphic, unlike in anim_draw, which skips the draw.
void effects_draw_all(_RukParticleEffectManager* manager, CGLGraphics* canvas) {
    ParticleEffectManager_drawAll(manager, canvas ? canvas->asGraphic() : nullptr);
}

int segment_type(_UASegment* segment) { return segment->type; }

// net: the connection stack hands finished segments to the game main
// object's queue (on the socket thread).
void deliver_segment(_UASegment* segment, void*) {
    GameMain* game = GameMain::getInstance();
    // takeSegment answers 1 when the queue has taken over the reference and 0 when it has not, as
    // happens without a queue. In the second case, and when no game object exists, the segment is
    // still owned here and must be released, or it would leak.
    if (!game || !game->takeSegment(segment))
        object_free(reinterpret_cast<_object*>(segment));
}

CUAStack* net_create() {
    auto* stack = new CUAStack();
    // The sink is set before the stack is handed out, so it is in place before a caller can
    // connect. The null second argument comes back as the pointer that deliver_segment ignores.
    stack->setSegmentSink(deliver_segment, nullptr);
    return stack;
}

void net_destroy(CUAStack* stack) { delete stack; }

// This wrapper and the ones below use the stack at once, so the caller has to check it for null
// first, as cycle and sendRequest do.
bool net_is_connected(CUAStack* stack) { return stack->IsConnected() != 0; }
void net_send_next(CUAStack* stack) { stack->SendNextSegment(); }
int net_write(CUAStack* stack, _UASegment* segment) { return stack->writeSegment(segment); }
void net_connect(CUAStack* stack, _uivm* waiting, _wstring* address) { stack->Connect(waiting, address); }
void net_disconnect(CUAStack* stack) { stack->DisConnect(); }
void net_send_exit(CUAStack* stack) { stack->SendExitSegment(); }

bool segment_handled(_UASegment* segment) { return segment->handled != 0; }

// What the program manager and the VM events need from here; installed
// when the manager is made, and
// read through this table at call time so fakes put into it reach the
// programs too.
void bind_program_services() {
    // Zero-initialised, so an entry not set below stays null. The lambdas capture nothing: their
    // state comes from globals looked up at each call, so a configuration or game object made
    // later is still found.
    GtlEngineServices engine = {};
    engine.findResource = [](_wstring* name) {
        return g_gameServices.res.findResource ? g_gameServices.res.findResource(name) : nullptr;
    };
    engine.requestResource = [](_wstring* name) {
        if (g_gameServices.res.requestResource)
            g_gameServices.res.requestResource(name);
    };
    engine.dropStoredResource = [](_wstring* name) {
        if (g_gameServices.res.dropStoredCopy)
            g_gameServices.res.dropStoredCopy(name);
    };
    engine.clearKeySnapshot = [] {
        if (GameMain* g = GameMain::getInstance())
            g->clearKeyFlag2();
    };
    engine.segmentReset = [](_UASegment* segment) {
        if (g_gameServices.net.segmentReset)
            g_gameServices.net.segmentReset(segment);
    };
    engine.segmentHandled = [](_UASegment* segment) {
        // The && binds tighter than the ?:, so a null slot gives 0, meaning not handled, without a
        // call.
        return g_gameServices.net.segmentHandled && g_gameServices.net.segmentHandled(segment) ? 1 : 0;
    };
    engine.isKeptImage = [](_wstring* name) -> int {
        return GAME_CONFIG && hashtable_containkey(GAME_CONFIG->keptUiTable, reinterpret_cast<_object*>(name)) ? 1 : 0;
    };
    engine.worldVm = []() -> _uivm* { return GAME_CONFIG ? GAME_CONFIG->worldVm : nullptr; };
    engine.questSetEventMask = Quest_setEventMask;
    gtl_set_engine_services(engine);
    // Takes the UI module's own set of services and replaces one entry, so that emptying the input
    // queue also goes through the table.
    GtlUiServices ui = ui_program_services();
    ui.clearInputQueue = [] {
        if (g_gameServices.gui.clearInputQueue)
            g_gameServices.gui.clearInputQueue();
    };
    gtl_set_ui_services(ui);
    vmevent_set_loading_hook([](int type) {
        GameMain* g = GameMain::getInstance();
        // The overlay pointer is read anew for each event, so the hook can outlive an overlay;
        // events that come while there is no game object or overlay are dropped.
        if (g && g->loading)
            g->loading->event(type);
    });
}

_GTLManager* create_programs() {
    // The services go in first, so they are already set while GTLM_create runs.
    bind_program_services();
    return GTLM_create();
}

// world: the tick and the frame go through the world's own slots, which the
// game layer's world may have refilled.
void world_cycle(_GameWorld* world) {
    // This tests the world's own slot, not the one in the table; a world without the step is
    // skipped.
    if (world->cycle)
        world->cycle(world);
}

void world_draw(_GameWorld* world, int width, int height) {
    if (world->draw)
        world->draw(world, width, height);
}

void world_process_packet(_GameWorld* world, _UASegment* segment) {
    if (world->processPacket)
        world->processPacket(world, segment);
}

// pointerUp asks this before it shows the tap ripple, so no ripple appears without a map.
bool world_has_current_map(_GameWorld* world) { return world->map != nullptr; }

SpriteManager* sprites_create() { return new SpriteManager(); }
void sprites_destroy(SpriteManager* manager) { delete manager; }
void sprites_clear(SpriteManager* manager) { manager->Clear(); }

// The tap ripple and the configuration's players: animate 0, play type 0,
// no callback.
_animateplayer* anim_player_create(_wstring* name, _RukAnimateSet* set) {
    _animateplayer* p = animateplayer_create(name);
    if (!p)
        return nullptr;
    animateplayer_init(p, set);
    animateplayer_set_animate(p, 0, 0, -1, nullptr);
    return p;
}

void anim_draw(_animateplayer* p, CGLGraphics* canvas, int x, int y) {
    if (canvas)
        animateplayer_draw(p, canvas->asGraphic(), x, y, 0, 0);
}

void anim_cycle_object(_object* o) {
    // Players of these three kinds share animateplayer_cycle through the cast. The tag test is
    // what keeps any other object in the configuration's list from being treated as a player.
    if (object_has_tag(o, TAG_ANIMATEPLAYER) || object_has_tag(o, TAG_RUKPARTICLEEFFECTPLAYER) ||
        object_has_tag(o, TAG_PARTICLEEFFECTPLAYER))
        animateplayer_cycle(reinterpret_cast<_animateplayer*>(o));
}

constexpr GameServices defaults() {
    // Value initialisation makes each slot null, so one that is not bound below reads as an absent
    // manager. What is called here has to stay usable in a constant expression, or the table would
    // no longer be ready before other static constructors run.
    GameServices s{};
    s.net.create = net_create;
    s.net.destroy = net_destroy;
    s.net.isConnected = net_is_connected;
    s.net.sendNextSegment = net_send_next;
    s.net.writeSegment = net_write;
    s.net.connect = net_connect;
    s.net.disconnect = net_disconnect;
    s.net.sendExit = net_send_exit;
    s.net.cycleDownloads = DownloadPackage_cycle;
    s.net.segmentCreate = UASegment_create1;
    s.net.segmentWriteInt = UASegment_writeInt;
    s.net.segmentReadInt = UASegment_readInt;
    s.net.segmentType = segment_type;
    s.net.segmentHandled = segment_handled;
    s.net.segmentReset = UASegment_reset;

    // res: resource manager, background loader, loading overlay, animation cache.
    resourcebindings_slots(s.res);

    // These come after resourcebindings_slots, so they win over whatever it may have put in the
    // same three slots.
    s.res.findResource = resbind_find_resource;
    s.res.requestResource = resbind_request_resource;
    s.res.dropStoredCopy = resbind_drop_stored_copy;

    s.progs.create = create_programs;
    s.progs.free = GTLM_free;
    s.progs.loadVMGame = GTLM_loadVMGame;
    s.progs.cycle = GTLM_cycle;
    s.progs.handleSegment = GTLM_handleSegment;
    s.progs.drawAll = GTLM_drawAll;
    // The world is drawn unless a shown UI program is marked opaque.
    s.progs.isAllTransparent = [](_GTLManager* m) { return GTLM_isAllTransparent(m, 0) != 0; };
    s.progs.isUIVmExisted = [](_GTLManager* m) { return GTLM_isUIVmExisted(m) != 0; };
    s.progs.getVMGame = GTLM_getVMGame;
    s.progs.getVM = GTL_getVM;
    s.progs.closeAll = GTLM_closeAllGTL;
    s.progs.clear = GTLM_clear;
    s.progs.callback = uivm_callback;
    s.progs.eventCycle = vmeventcycle;
    s.progs.eventClear = eventClear;
    s.progs.questClear = Quest_clear;
    s.progs.freeRuntime = uivm_free_runtime_environment;

    s.world.create = GameWorld_create;
    s.world.cycle = world_cycle;
    s.world.moveMap = GameWorld_moveMap;
    s.world.draw = world_draw;
    s.world.processPacket = world_process_packet;
    // GameMain::clear calls this and keeps its world pointer, so the object itself has to survive
    // the call and be usable by the next initGame.
    s.world.destroy = GameWorld_destory;
    s.world.hasCurrentMap = world_has_current_map;

    s.sprites.create = sprites_create;
    s.sprites.destroy = sprites_destroy;
    s.sprites.clear = sprites_clear;
    // 2D effects.
    s.sprites.effectsCreate = RukParticleEffectManager_create;
    s.sprites.effectsCycle = ParticleEffectManager_cycle;
    s.sprites.effectsDrawAll = effects_draw_all;

    s.anim.playerCreate = anim_player_create;
    s.anim.cycle = animateplayer_cycle;
    s.anim.playEnd = [](_animateplayer* p) { return animateplayer_play_end(p) != 0; };
    s.anim.setShown = [](_animateplayer* p, bool shown) { animateplayer_set_shown(p, shown ? 1 : 0); };
    s.anim.draw = anim_draw;
    s.anim.cycleObject = anim_cycle_object;
    // The GUI singleton (made on first use, released by free).
    s.gui.setGraphicContext = [](CGLGraphics* canvas) {
        UI::GGui::getInstance()->setGraphicContext(canvas ? reinterpret_cast<_graphic*>(canvas->asObject()) : nullptr);
    };
    s.gui.setScreenDimension = [](int width, int height) {
        UI::GGui::getInstance()->setScreenDimension(UI::GDimension(width, height));
    };
    s.gui.gatherInput = [](int type, int a, int b) {
        UI::GGui::getInstance()->inputManagerNR()->gatherInput(type, a, b);
    };
    s.gui.clearInputQueue = [] {
        // Reads the instance pointer directly instead of calling getInstance, which would create
        // the GUI. gatherGUIInput lands here for each input while no UI program is loaded, and
        // that must not build a GUI only to empty its queue.
        if (UI::GGui* gui = UI::GGui::instance)
            gui->inputManagerNR()->clearInputQueue();
    };
    s.gui.free = UI::GGui::tearDown;

    s.engine.soundCycle = sound_cycle;
    s.engine.soundStopAll = sound_stop_all;
    s.engine.particlesUpdate = particles_update;
    s.engine.particlesFree = particles_free;
    s.engine.cleanCacheFolder = system_cleanCacheFolder;
    return s;
}

}  // namespace

GameServices g_gameServices = defaults();

// Overwrites the whole table, not just the slots that were changed. It creates and frees no
// manager, so an object made by a fake should be gone before its destroy slot is the real one
// again.
void gameservices_reset() { g_gameServices = defaults(); }
