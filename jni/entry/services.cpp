// The bindings of the lower layers' seams to the process object and the
// modules above them. Each binding reads the process object when it is
// called, so installing before the object exists or after it is gone is safe.
#include "jni/entry/services.h"

#include <initializer_list>
#include <string>

#include "cpci/host/thirdparty.h"
#include "cpci/host/hostui.h"
#include "cpci/host/sound.h"
#include "cpci/package/apkfile.h"
#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "game/world/gamekinds.h"
#include "game/hud/gamepanel.h"
#include "game/world/gameworldex.h"
#include "game/hud/minimap.h"
#include "game/world/mvsprite.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "framework/gameservices.h"
#include "game/outmap/outmap.h"
#include "image/RukAnimateSet.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/equipments.h"
#include "kavro/sprite/flyingstring.h"
#include "kavro/sprite/sprite.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/gamespriteops.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/sprite/track.h"
#include "kavro/programs/gtl.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/ua/uaservices.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/debug/vmdebug.h"
#include "vm/vmevent.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/keymaker.h"
#include "kavro/quest/quest.h"
#include "lib/memory.h"
#include "vm/services.h"
#include "syscalls/syscall_calls.h"
#include "vm/syscall.h"
#include "syscalls/syscall_ui.h"
#include "syscalls/syscalls.h"
#include "particles/ParticleSyscalls.h"
#include "particles/affectors/AffectorFactories.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/core/services.h"
#include "particles/emitters/EmitterFactories.h"
#include "ui/ggui.h"
#include "ui/gtextfield.h"
#include "ui/gwidget.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/services.h"
#include "cpci/net/http.h"
#include "cpci/net/socket.h"
#include "cpci/text/offscreen.h"
#include "cpci/threads/lock.h"
#include "cpci/threads/semaphore.h"
#include "cpci/threads/thread.h"
#include "cpci/threads/timer.h"
#include "cpci/window/window.h"
#include "image/RukParticleEffect.h"
#include "codec/image.h"
#include "codec/pngimage.h"
#include "codec/rgbimage.h"
#include "codec/rukimage.h"
#include "image/imageset.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/Landform.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/sprite/waypointinfo.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/GameView.h"
#include "kavro/world/PendingDrawItem.h"
#include "lib/hashtable.h"
#include "lib/sorthashtable.h"
#include "lib/streams.h"
#include "lib/vector.h"
#include "particles/ParticleEffectPlayer.h"
#include "render/GLGraphics.h"
#include "image/services.h"
#include "framework/resourcebindings.h"
#include "lib/ref.h"

namespace {

// Adds a reference to the process object's one empty string and hands it to the caller, who has to
// free it. Null until the process object stands and its string is set.
_wstring* shared_empty_string() {
    if (GLOBAL && GLOBAL->emptyString)
        return reinterpret_cast<_wstring*>(object_addref(&GLOBAL->emptyString->head));
    return nullptr;
}

// The && chain is the whole condition of the ?:, so the hook is called only when both the process
// object and its hook are there. Otherwise the answer is 0.
int free_by_game(_object* value) {
    return GLOBAL && GLOBAL->objectFreeFuncPtr ? GLOBAL->objectFreeFuncPtr(value) : 0;
}

// Same guard as free_by_game, with null for "no text" when the process object or its hook is not
// there.
_wstring* text_by_game(_object* value) {
    return GLOBAL && GLOBAL->objectToStringFuncPtr ? GLOBAL->objectToStringFuncPtr(value) : nullptr;
}

// The engine's locks need a registry from the first install on, also before
// the process object stands and after it is gone; the process object's own
// registry serves while it stands. Made once and kept for the process.
_synchronized* g_installMonitor = nullptr;

// The choice is made anew on each call. While CGlobal is being constructed GLOBAL is still null,
// so a lock taken by the constructor goes to g_installMonitor; the process object's registry takes
// over once GLOBAL is set and its monitor is filled.
_synchronized* process_monitor() { return GLOBAL && GLOBAL->monitor ? GLOBAL->monitor : g_installMonitor; }
_sockserv* process_socket_service() { return GLOBAL ? GLOBAL->socketService : nullptr; }
_window* process_window() { return GLOBAL ? GLOBAL->window : nullptr; }

// The variables table is tested as well as GLOBAL, because a call can come after GLOBAL is set but
// before CGlobal::Init has run. The result is a reference the caller frees, as variable_text does.
_wstring* process_variable(_wstring* name) {
    return GLOBAL && GLOBAL->variables ? GLOBAL->getString(name) : nullptr;
}

_object* process_object_variable(_wstring* name) { return GLOBAL ? GLOBAL->getObject(name) : nullptr; }
_wstring* process_language_name() { return GLOBAL ? GLOBAL->languageVarName : nullptr; }

_wstring* config_package_path() { return GAME_CONFIG ? GAME_CONFIG->apkPath : nullptr; }
// 0 stands both for "not through the host" and for "no configuration yet", so a caller cannot tell
// the two apart.
int config_files_through_host() { return GAME_CONFIG ? GAME_CONFIG->filesThroughHost : 0; }

// 0 means that there is no game main object yet. That is the case during the first part of
// gmain_create, where the window and the timer are made before the game.
int game_font_size() {
    GameMain* g = GameMain::getInstance();
    return g ? g->fontSize : 0;
}

int game_frame_counter() {
    GameMain* g = GameMain::getInstance();
    return g ? g->frameCounter : 0;
}

// These three give map code usable limits before a configuration exists: 7 layers and the two
// default caps, where a 0 would read as "no layers" or "no room".
int config_map_layer_count() { return GAME_CONFIG ? GAME_CONFIG->mapLayerCount : 7; }
int64_t config_map_tile_cap() { return GAME_CONFIG ? GAME_CONFIG->mapTileCap : kMapDefaultTileCap; }
int64_t config_map_data_cap() { return GAME_CONFIG ? GAME_CONFIG->mapDataCap : kMapDefaultDataCap; }
// Passes a script's system call to the game's handler and returns 0 when none is set. The number
// is narrowed to 16 bits on the way, so it has to lie within -32768 to 32767: 40000 would reach
// the handler as -25536.
int game_syscall(_uivm* vm, int number, int32_t* arguments) {
    if (!GLOBAL || !GLOBAL->vmSyscallFuncPtr)
        return 0;
    return GLOBAL->vmSyscallFuncPtr(vm, static_cast<int16_t>(number), arguments);
}

// Bound as the particle layer's installPlugins slot. The manager is passed in by the caller, so
// nothing here depends on the process object.
void install_particle_plugins(ParticleSystemManager* manager) {
    installEmitterFactories(manager);
    installAffectorFactories(manager);
}

_soundmanager* create_sound_manager() { return soundmanager_create(); }

// -1 (no id) without a configuration.
int next_request_id() {
    return GAME_CONFIG && GAME_CONFIG->requestKeyMaker ? keymaker_nextKey(GAME_CONFIG->requestKeyMaker) : -1;
}

// Enter and leave have to be called in pairs with the same key, since the key is what identifies
// the lock. The file and line are only passed through.
void monitor_enter(const void* key, const char* file, int line) {
    synchronized_lock(synchronized_global(), key, file, line);
}

void monitor_leave(const void* key, const char* file, int line) {
    synchronized_unlock(synchronized_global(), key, file, line);
}

// With a world the argument is ignored and the world's own target counts; without one the key
// comes back unchanged. For mapKey 12 the result is 12 with no world, and 30 with a world whose
// targetMapKey is 30.
int world_target_map_key(int mapKey) {
    _GameWorld* world = GameMain::getWorldNR();
    return world ? world->targetMapKey : mapKey;
}

// Hands on the pointer just as getRoleNR gives it, adding no reference here. Null without a game
// main object.
_sprite* world_role() {
    GameMain* g = GameMain::getInstance();
    return g ? reinterpret_cast<_sprite*>(g->getRoleNR()) : nullptr;
}

// The loaded program "zelbar_world"'s VM (a new reference), or null.
_uivm* world_program_vm() {
    // The lookups go through the game services table, whose two slots may be unset. Both are
    // tested before the name string is made, so that this early return has nothing to free.
    GameServices& s = g_gameServices;
    _GTLManager* manager = GameMain::getGTLManagerNR();
    if (!manager || !s.progs.getVMGame || !s.progs.getVM)
        return nullptr;
    _wstring* name = string_create4("zelbar_world");
    _GTL* program = name ? s.progs.getVMGame(manager, name) : nullptr;
    // The name is needed for the lookup only and is freed whether or not a program was found.
    if (name)
        object_free(&name->head);
    if (!program)
        return nullptr;
    // The VM is fetched while the program reference is still held. Freeing the program first could
    // destroy it, and getVM would then read a dead object.
    _uivm* vm = s.progs.getVM(program);
    object_free(reinterpret_cast<_object*>(program));
    return vm;
}

// Fills the world layer's table. The reset comes first, so a slot that nothing below assigns does
// not keep a value from an earlier install. The lambdas look up their manager on each call, so
// they may be bound before any manager exists.
void install_world_services() {
    worldservices_reset();
    WorldServices& w = WORLD_SERVICES;
    w.world = GameMain::getWorldNR;
    w.role = world_role;
    w.frameCanvas = GameMain::getGraphicNR;
    w.viewWidth = GameMain::getViewWidth;
    w.viewHeight = GameMain::getViewHeight;
    w.worldProgramVm = world_program_vm;
    w.flyingTextMotion = flyingstringinfo_motion;
    // The record arrives as a plain object, so its tag is checked before the cast; a record of
    // another kind draws nothing.
    w.drawFlyingText = [](_object* record, _graphic* g, int x, int y, int number, int colour, int rise, int progress,
                          int tick) {
        if (object_has_tag(record, TAG_FLYINGSTRINGINFO))
            flyingstringinfo_draw_flying(reinterpret_cast<_flyingstringinfo*>(record), g, x, y, number, colour, rise,
                                         progress, tick);
    };
    // Three kinds of player share this slot and all are drawn through animateplayer_draw. A new
    // kind of player has to be added to the tag test, or it is silently not drawn.
    w.drawAnimatePlayer = [](_object* player, _graphic* g, int x, int y, int offsetX, int offsetY) {
        if (object_has_tag(player, TAG_ANIMATEPLAYER) || object_has_tag(player, TAG_RUKPARTICLEEFFECTPLAYER) ||
            object_has_tag(player, TAG_PARTICLEEFFECTPLAYER))
            animateplayer_draw(reinterpret_cast<_animateplayer*>(player), g, x, y, offsetX, offsetY);
    };
    w.questCycle = Quest_cycle;
    // Receives the table itself to work on, so it has to stay after worldservices_reset, which
    // would wipe what it binds.
    OutMap_bindWorld(&w);
    w.forgetParticleFiles = particle_syscall_forget_loaded_files;
    // Null, and not an empty list, when there is no sprite manager.
    w.spriteList = []() {
        SpriteManager* registry = GameMain::getSpriteManagerNR();
        return registry ? registry->spriteList() : nullptr;
    };
    w.spritesCycle = []() {
        if (SpriteManager* registry = GameMain::getSpriteManagerNR())
            registry->Cycle();
    };
    w.tracksCycle = track_cycle;
    w.setSpritePosition = sprite_set_position;
    // The cast is unchecked: a caller of this slot has to pass a sprite that really is a
    // _gamesprite.
    w.spriteCommand = [](_sprite* s, int code, _object* value) {
        gamesprite_send_command(reinterpret_cast<_gamesprite*>(s), code, value);
    };
    w.spriteCollisionObject = [](_sprite* s) { return s ? reinterpret_cast<_gamesprite*>(s)->collisionObject : nullptr; };
    // The request is dropped without a word when there is no resource manager; the two receive
    // slots below do the same with their segment.
    w.requestResource = [](_wstring* name) {
        if (ResourceManager* rm = ResourceManager::getInstance())
            rm->requestResource(name);
    };
    w.receiveResource = [](_UASegment* segment) {
        if (ResourceManager* rm = ResourceManager::getInstance())
            rm->receiveResource(segment);
    };
    w.receiveSegResource = [](_UASegment* segment) {
        if (ResourceManager* rm = ResourceManager::getInstance())
            rm->receiveSegResource(segment);
    };
}

_uivm* top_ui_vm() { return GTL_getVM(GTLM_getTopUIVM(gtlm_current())); }

// Takes both arguments as void* to match its slot in the host UI table. The casts check nothing,
// so the caller has to pass a _GTL and a UI::GWidget, in that order.
int unregister_widget(void* program, void* widget) {
    return UI::GGui::unregisterWidget(static_cast<_GTL*>(program), static_cast<UI::GWidget*>(widget));
}

// Copies the text into a std::string and frees the intermediate buffer, so the caller has nothing
// to release. A null string gives "", which makes it look the same as an empty one.
std::string utf8_of(_wstring* s) {
    char* c = s ? string_to_char(s) : nullptr;
    std::string out = c ? c : "";
    Memory_Free(c);
    return out;
}

// The value is converted before it is freed, and the result is a copy that outlives both
// references. A variable that does not exist reads as "", which debugger_peer relies on to detect
// a missing host or port.
std::string variable_text(const char* name) {
    _wstring* key = string_create4(name);
    _wstring* value = process_variable(key);  // a new reference
    std::string out = utf8_of(value);
    object_free(reinterpret_cast<_object*>(value));
    object_free(reinterpret_cast<_object*>(key));
    return out;
}

// Debugging is on only when the configuration says so (the packaged file
// and the private folder, see GameConfigEx::load); the peer comes from the
// same configuration.
bool debugger_peer(_uivm* vm, VmDebugPeer* peer) {
    if (!GAME_CONFIG || !GAME_CONFIG->scriptDebug)
        return false;
    peer->host = variable_text("varJ0IP");
    std::string port = variable_text("varJ0Port");
    // The checks also keep std::stoi from throwing: at most five digits gives at most 99999, which
    // fits an int, and no other character gets through. "5005" passes, while "-1", "50 05" and
    // "123456" are refused.
    if (peer->host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    peer->port = std::stoi(port);
    // Only a VM owned by a program has a name to report. For a null VM or another owner peer->name
    // is left as the caller set it.
    if (vm && vm->owner && vm->owner->tag == TAG_GTL)
        peer->name = utf8_of(reinterpret_cast<_GTL*>(vm->owner)->name);
    // Informative only: when this variable is missing the field is "" and the session still goes
    // ahead.
    peer->uiModel = variable_text("varUIModel");
    return true;
}

// Hands an outgoing segment to the game main object's connection (or, offline,
// to the world script as every request goes).
void send_segment(int type, const uint8_t* body, int length) {
    // Without a game main object the segment is dropped. A negative length is refused, while 0 is
    // valid and sends a segment with a type and no body.
    GameMain* game = GameMain::getInstance();
    if (!game || length < 0)
        return;
    Ref<_UASegment> segment(UASegment_create1(type));
    if (!segment)
        return;
    // Appended in order after the segment was made with its type. With length 0 the loop never
    // reads body, which may then be null.
    for (int i = 0; i < length; ++i)
        UASegment_writeByte(segment.get(), body[i]);
    game->sendRequest(segment.get());
}

}  // namespace

// Runs at the start of each engine_services_install, so every call in this list has to tolerate
// being repeated. A module with a new kind of record needs a line here if its records can be made
// directly.
void engine_register_kinds() {
    hashtable_register_kind();
    keymaker_register_kind();
    sorthashtable_register_kind();
    streams_register_kinds();
    string_register_kind();
    vector_register_kind();
    sound_register_kind();
    http_register_kind();
    socket_register_kind();
    offscreen_register_kind();
    lock_register_kind();
    semaphore_register_kind();
    thread_register_kind();
    timer_register_kind();
    window_register_kind();
    glgraphics_register_kind();
    rukanimateset_register_kind();
    rukparticleeffect_register_kinds();
    image_register_kind();
    pngimage_register_kind();
    rgbimage_register_kind();
    rukimage_register_kind();
    imageset_register_kind();
    particleeffectplayer_register_kind();
    mapdata_register_kind();
    gamemap_register_kind();
    gamepackage_register_kind();
    landform_register_kind();
    animatecache_register_kind();
    resourceasyncloader_register_kind();
    resourcemanager_register_kinds();
    animateplayer_register_kind();
    equipments_register_kinds();
    flyingstring_register_kind();
    gameseparateanimate_register_kind();
    track_register_kinds();
    waypointinfo_register_kind();
    downloadpackage_register_kind();
    uasegment_register_kind();
    gtl_register_kind();
    quest_register_kind();
    vm_register_kind();
    gameview_register_kind();
    gameworld_register_kind();
    pendingdrawitem_register_kind();
    minimap_register_kind();
}

// gmain_create calls this before it makes the process object, so nothing here may read GLOBAL or
// GAME_CONFIG at once; the bindings do so when they are called. Some tables are built as locals
// and passed to an install function, others are global and are assigned in place.
void engine_services_install() {
    engine_register_kinds();
    // Made before the table below publishes process_monitor, which falls back on it while GLOBAL
    // is null. engine_services_reset leaves it alone, so a later install finds it and does not
    // make a second one.
    if (!g_installMonitor)
        g_installMonitor = synchronized_create();

    // The empty initialiser nulls every slot, so one that is not assigned below is null and not
    // garbage. The other local tables follow the same pattern.
    LibServices lib = {};
    lib.emptyString = shared_empty_string;
    lib.freeUnknown = free_by_game;
    lib.toStringUnknown = text_by_game;
    lib.readPackageFile = getFileDataFromApk;
    lib.lock = monitor_enter;
    lib.unlock = monitor_leave;
    lib_services_install(lib);

    CpciServices cpci = {};
    cpci.monitor = process_monitor;
    cpci.socketService = process_socket_service;
    cpci.window = process_window;
    cpci.variableString = process_variable;
    cpci.variable = process_object_variable;
    cpci.languageVariableName = process_language_name;
    cpci.packagePath = config_package_path;
    cpci.filesThroughHost = config_files_through_host;
    cpci.fontSize = game_font_size;
    cpci.viewScale = GameMain::getViewScale;
    cpci.resumeVm = uivm_continue;
    cpci.paymentCancelled = [] { addEvent(kEventPaymentCancelled, 0); };
    // Turns the host's result object into a VM handle in two steps, a temporary and then a real
    // handle, where 0 means failure at either step. The event is raised only with a valid handle,
    // and the returned 1 or 0 tells the host side whether it was.
    cpci.partnerResult = [](_object* result) {
        const int temporary = uivm_makeTempObject(nullptr, result);
        const int handle = temporary ? uivm_realize(nullptr, temporary) : 0;
        if (handle)
            addEventOwnedHandle(kEventPartnerResult, handle);
        return handle ? 1 : 0;
    };
    cpci_services_install(cpci);

    ParticleServices particles = {};
    particles.installPlugins = install_particle_plugins;
    particles.releaseCompiler = &ScriptCompilerManager::freeInstance;
    particle_services_install(particles);

    VmServices vm = {};
    vm.gameSyscall = game_syscall;
    // The debug hooks are bound whether or not debugging is wanted, because the configuration may
    // not be loaded yet. That decision is left to debugger_peer, which is bound further down and
    // reads the configuration when asked.
    vm.debugAttach = vmdebug_attach;
    vm.debugBefore = vmdebug_before;
    vm.debugDetach = vmdebug_detach;
    vm.debugHeapAlloc = vmdebug_heap_alloc;
    vm.debugHeapFree = vmdebug_heap_free;
    vm.debugHeapReleased = vmdebug_heap_released;
    vm_services_install(vm);
    ImageServices image = {};
    image.requestAnimate = animatecache_request_animate;
    image.requestResource = resbind_request_resource;
    image.findResource = resbind_find_resource;
    image.paintHook = equipments_paint_hook;
    image.hookBox = equipments_get_box;
    image.findParticleHookPoint = equipments_findParticleHookPoint;
    image.sendSegment = send_segment;
    image_services_install(image);

    VmDebugServices debug = {};
    debug.peer = debugger_peer;
    vmdebug_services_install(debug);

    GAME_CONFIG_MAKERS.createAnimateCache = animatecache_create;
    GAME_CONFIG_MAKERS.createSeparateAnimate = gameseparateanimate_create;

    SpriteServices sprites = {};
    sprites.frameCounter = game_frame_counter;
    sprites.programVm = GTL_getVM;
    sprites.spriteManager = GameMain::getSpriteManagerNR;
    // The sprite comes in as void* and is cast unchecked, so the sprite layer may pass only a
    // _gamesprite here.
    sprites.spriteCallback = [](void* s, int callbackId, int key, _object* object) {
        gamesprite_callback_by_data(static_cast<_gamesprite*>(s), callbackId, key, object);
    };
    sprite_services_install(sprites);
    gamesprite_install_ops();
    // Sprites hung on hooks are drawn with their layers, head strings and
    // texts at the hook point.
    EQUIPMENT_SPRITE_OPS.draw = [](_object* sprite, _graphic* g, int x, int y) {
        sprite_draw1(reinterpret_cast<_sprite*>(sprite), g, x, y, 1);
    };
    // Copies the sprite's box into the caller's array. An array that is null or has fewer than 4
    // elements is left untouched, and the caller is not told.
    EQUIPMENT_SPRITE_OPS.getBox = [](_object* sprite, _intarr* box) {
        _intarr* world = sprite_get_animate_box(reinterpret_cast<_sprite*>(sprite));
        if (world && box && box->length >= 4)
            for (int i = 0; i < 4; ++i)
                box->data[i] = world->data[i];
        // The box array from sprite_get_animate_box is a reference held here, so it is released
        // also when nothing was copied.
        if (world)
            object_free(&world->head);
    };

    g_globalServices.createSoundManager = create_sound_manager;
    g_globalServices.freeSoundManager = soundmanager_free;

    // The world fills the target map key and the game layer the mini map.
    MAP_SERVICES.mapLayerCount = config_map_layer_count;
    MAP_SERVICES.mapTileCap = config_map_tile_cap;
    MAP_SERVICES.mapDataCap = config_map_data_cap;
    MAP_SERVICES.viewWidth = GameMain::getViewWidth;
    MAP_SERVICES.viewHeight = GameMain::getViewHeight;
    MAP_SERVICES.targetMapKey = world_target_map_key;
    MAP_SERVICES.createMiniMap = [](_MapData* md) { return reinterpret_cast<_object*>(MiniMap_create(md)); };
    // Does nothing when the map's miniMap is not of the mini map kind, which the tag shows; that
    // test is what makes the cast valid.
    MAP_SERVICES.rebuildMiniMap = [](_MapData* md) {
        if (md && object_has_tag(md->miniMap, TAG_MINIMAP))
            MiniMap_rebuildMiniMap(reinterpret_cast<_MiniMap*>(md->miniMap));
    };
    MINIMAP_SERVICES.markOf = mvsprite_mini_map_mark;
    install_world_services();
    g_uaServices.nextRequestId = next_request_id;
    g_uaServices.resumeVm = uivm_continue;
    g_uaServices.raiseEvent = addEvent;

    // The engine's system-call libraries, and the game's sprite kinds for
    // the calls that take a sprite.
    syscalls_install();
    syscall_calls_install();
    // The setter returns the set it replaces, so passing an empty one fetches the libraries
    // already in place. Only gui is then changed and the whole set is put back. This has to follow
    // syscalls_install, and no script may run between the two calls, since the VM has no libraries
    // at that moment.
    UivmSyscallLibraries libraries = uivm_set_syscall_libraries({});
    libraries.gui = gui_syscall;
    uivm_set_syscall_libraries(libraries);
    // Adds each of the game's sprite tags to the Sprite family, so that system calls taking a
    // sprite accept these kinds too.
    for (uint16_t tag : kGameSpriteTags)
        syscall_register_tag(SyscallTagFamily::Sprite, tag);
    // The web form's and text fields' needs of the toolkit.
    g_hostUiServices.topUiVm = top_ui_vm;
    g_hostUiServices.unregisterWidget = unregister_widget;
    g_hostUiServices.textFieldInputEnd = UI::GTextField::inputEndOf;
    // The HUD panel's items and records and the game's sprite kinds die
    // through the game's object hook; the kinds also answer the world's
    // sprite messages.
    gamepanel_install();
    gamesprites_install();
}

// gmain_free calls this only after the process object is deleted, because its teardown may still
// need the lock, free and window bindings. Each table that the install fills needs its counterpart
// here, or its old bindings stay in place after shutdown.
void engine_services_reset() {
    lib_services_reset();
    cpci_services_reset();
    vm_services_reset();
    vmdebug_services_reset();
    particle_services_reset();
    // Tables assigned in place are cleared in place: the empty value nulls all their slots at
    // once.
    g_globalServices = {};
    GAME_CONFIG_MAKERS = {};
    sprite_services_reset();
    gamespriteactions_reset();
    gamesprite_ops_reset();
    SPRITE_GAME_OPS = {};
    image_services_reset();
    EQUIPMENT_SPRITE_OPS = {nullptr, nullptr};
    MapServices_reset();
    minimap_services_reset();
    worldservices_reset();
    uaservices_reset();
    syscalls_reset();
    syscall_calls_reset();
    g_hostUiServices = {};
}

// Gives the same visitor and context to six layers in turn, so one context can gather results
// across all of them. A layer whose table gets its own walk function is visited only once a line
// for it is added here.
void engine_services_walk(ServicesSlotVisit visit, void* context) {
    lib_services_walk(visit, context);
    cpci_services_walk(visit, context);
    vm_services_walk(visit, context);
    vmdebug_services_walk(visit, context);
    image_services_walk(visit, context);
    particle_services_walk(visit, context);
}
