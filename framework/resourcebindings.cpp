// The resource layer's bindings; see resourcebindings.h.
#include "framework/resourcebindings.h"

#include "lib/log.h"

#include "cpci/threads/monitor.h"
#include "image/RukAnimateSet.h"
#include "image/RukParticleEffect.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/gloading.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resservices.h"
#include "kavro/sprite/equipments.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/vmhold.h"
#include "vm/vmevent.h"
#include "kavro/world/GameWorld.h"
#include "lib/safename.h"
#include "lib/string.h"
#include "particles/ParticleSerializer.h"
#include "render/GLGraphics.h"

// Connects the resource layer to the rest of the game through tables of function pointers, and
// wraps the life cycle of the resource manager, background loader and loading screen in plain
// functions. resbind_create fills the tables and then builds the manager; resbind_destroy deletes
// the manager and then empties them. The lambdas capture nothing and look up the game main object,
// world, GLOBAL or GAME_CONFIG at each call, so binding can happen before those exist.
_bytearr* resbind_find_resource(_wstring* name) {
    ResourceManager* rm = ResourceManager::getInstance();
    return rm ? rm->findResource(name) : nullptr;
}

void resbind_request_resource(_wstring* name) {
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->requestResource(name);
}

void resbind_drop_stored_copy(_wstring* name) {
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->dropStoredCopy(name);
}

namespace {

_bytearr* find_resource(_wstring* name) { return resbind_find_resource(name); }

// A script image that arrived: the resource manager may deliver it on the
// loader thread, so it is posted (bytes copied) for the next tick.
void recv_etf(_wstring* name, _bytearr* bytes) {
    // Both are dereferenced below, so a delivery that lacks either is dropped.
    if (!name || !bytes)
        return;
    GTLM_postEtfData(reinterpret_cast<const char16_t*>(name->units), name->length,
                     reinterpret_cast<const uint8_t*>(bytes->data), bytes->length);
}

// The background loader's program load, delivered on the loop thread.
void load_program(_wstring* name) {
    // A program that arrives while there is no manager is dropped.
    if (_GTLManager* m = GameMain::getGTLManagerNR())
        GTLM_loadAndNotify(m, name, kGtlGameLogic);
}

// The engine's own files (the identity file) live in the same folders as
// the resources but are not resources: their path is folder and name.
_wstring* own_file_path(_wstring* name, int directory) {
    ResourceManager* rm = ResourceManager::getInstance();
    // The name must pass the plain-name check before it is joined to a folder. A name that fails
    // it, or a missing manager, gives a null path, so callers must expect null.
    _wstring* folder = rm && safename_is_plain_w(name) ? rm->getResDir(directory) : nullptr;
    _wstring* path = folder ? string_concat(folder, name) : nullptr;
    // The folder string is a reference held here; it is released only after the concatenation has
    // read it.
    if (folder)
        object_free(&folder->head);
    return path;
}

// The getter is a template argument rather than a captured value, so each instantiation is an
// ordinary function whose address fits a slot in the service table.
template <_wstring* (GameMain::*Get)()>
_wstring* client_string() {
    GameMain* g = GameMain::getInstance();
    return g ? (g->*Get)() : nullptr;
}

_RukAnimateSet* load_with_group(const char* name, const char* pool) {
    _wstring* n = string_create4(name);
    _wstring* p = string_create4(pool);
    _object* loaded = animatecache_load_animate_with_group(n, p);
    object_free(&p->head);
    object_free(&n->head);
    // The loader returns a plain object, so its tag is checked before the cast. On a match the
    // reference passes to the caller; an object of another type is released here and reads as a
    // failed load.
    if (object_has_tag(loaded, TAG_RUKANIMATESET))
        return reinterpret_cast<_RukAnimateSet*>(loaded);
    if (loaded)
        object_free(loaded);
    return nullptr;
}

// The loader's deliveries are drained beside the cache's ready queue, so
// what a decode made is announced on the same tick as before.
void ready_queue() {
    // Deliveries go first because they can add to the ready queue. In the reverse order, those
    // entries would wait for the next call.
    if (ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance())
        loader->deliver();
    animatecache_process_animate_ready_queue();
}

// The world program's "RevcFile" {name, version, 10007}, under the
// monitor keyed by its VM.
void revc_file(_wstring* name, int version) {
    _uivm* vm = GAME_CONFIG ? GAME_CONFIG->worldVm : nullptr;
    uivm_call_held(vm, [&](_uivm* held) {
        _intarr* args = intarr_create(3);
        _wstring* function = string_create4("RevcFile");
        if (args && function) {
            // The argument slots are integers, so the string goes in as the handle
            // uivm_makeTempObject gives, while the version goes in as it is: version 3 gives
            // {handle, 3, 10007}.
            args->data[0] = uivm_makeTempObject(held, &name->head);
            args->data[1] = version;
            args->data[2] = 10007;
            uivm_callback(held, function, args);
        }
        if (function)
            object_free(&function->head);
        if (args)
            object_free(&args->head);
    });
}

// Starts from a reset table, so no slot keeps a binding from an earlier manager.
void bind_services() {
    resservices_reset();
    ResourceServices& r = RES_SERVICES;
    r.uiModel = client_string<&GameMain::getUIModel>;
    r.channelCode = client_string<&GameMain::getChannelCode>;
    r.clientVersion = client_string<&GameMain::getClientVersion>;
    r.model = client_string<&GameMain::getModel>;
    r.sendRequest = [](_UASegment* segment) {
        if (GameMain* g = GameMain::getInstance())
            g->sendRequest(segment);
    };
    r.setGlobalInt = [](const char* name, int value) {
        if (GLOBAL)
            GLOBAL->setInt(name, value);
    };
    r.getGlobalString = [](const char* name) -> _wstring* {
        _wstring* key = string_create4(name);
        // getObject hands over a new reference. A string passes it on to the caller; a value of
        // another type is released and null returned. CGlobal::getString would instead cast any
        // type and give an empty string for a missing name.
        _object* value = GLOBAL ? GLOBAL->getObject(key) : nullptr;
        object_free(&key->head);
        if (object_has_tag(value, TAG_WSTRING))
            return reinterpret_cast<_wstring*>(value);
        if (value)
            object_free(value);
        return nullptr;
    };
    r.recvPec = [](_wstring* name, _bytearr* bytes) {
        GameMain* g = GameMain::getInstance();
        if (g && g->effectManager)
            ParticleEffectManager_recvPecData(g->effectManager, name, bytes);
    };
    r.recvMap = [](_bytearr* bytes) { GameWorld_recvMap(GameMain::getWorldNR(), bytes); };
    r.loadMap = [] {
        _GameWorld* world = GameMain::getWorldNR();
        // loadMap is a function pointer stored in the world, so it may be unset, and it takes the
        // world explicitly.
        if (world && world->loadMap)
            world->loadMap(world);
    };
    r.makeWorldPackage = [] { GameWorld_makePackage(GameMain::getWorldNR()); };
    r.discardLoads = [] {
        _GameWorld* world = GameMain::getWorldNR();
        return world ? static_cast<int>(world->discardLoads) : 0;
    };
    r.revcFile = revc_file;
    r.addEvent = addEvent;
    r.recvEtf = recv_etf;
    r.loadProgram = load_program;
    r.setInputLock = [](int locked) {
        // Reduced to 0 or 1 before narrowing: a bare cast to eight bits would turn 256 into 0 and
        // unlock the input.
        if (GameMain* g = GameMain::getInstance())
            g->inputLocked = static_cast<uint8_t>(locked ? 1 : 0);
    };
    r.systemGraphics = []() -> _graphic* {
        CGLGraphics* canvas = GameMain::getGraphicNR();
        return canvas ? canvas->asGraphic() : nullptr;
    };
    r.animateCacheMode = [] { return GAME_CONFIG ? GAME_CONFIG->animateCacheMode : 0; };
    r.setFilesThroughHost = [](int value) {
        if (!GAME_CONFIG)
            return 0;
        int old = GAME_CONFIG->filesThroughHost;
        GAME_CONFIG->filesThroughHost = static_cast<uint8_t>(value);
        // The previous setting is returned so that a caller can put it back afterwards. Without a
        // config nothing is stored and the result is 0.
        return old;
    };

    r.loadEquipment = equipmentset_load_new;
    r.bindEquipmentTextures = equipmentset_bind_textures;

    // The particle code has its own table, which resbind_destroy empties separately.
    PARTICLE_RESOURCE_SERVICES.getCachedAnimate = animatecache_get_cached_animate;
    PARTICLE_RESOURCE_SERVICES.addAnimateToCache = animatecache_add_animate_to_cache;
    PARTICLE_RESOURCE_SERVICES.findResource = find_resource;
}

}  // namespace

ResourceManager* resbind_create() {
    // Bound before construction, so the services are already in place when the constructor runs.
    bind_services();
    return new ResourceManager();
}

void resbind_destroy(ResourceManager* m) {
    // The manager goes first, while the tables are still filled, so its destructor can still reach
    // the services.
    delete m;
    resservices_reset();
    PARTICLE_RESOURCE_SERVICES = {};
}

// This call and the two after it use the pointer unchecked, so the manager must exist.
void resbind_clear(ResourceManager* m) { m->Clear(); }
void resbind_reset(ResourceManager* m) { m->reset(); }
void resbind_save_all(ResourceManager* m) { m->SaveAllFile(); }
_wstring* resbind_own_file_path(_wstring* name, int directory) { return own_file_path(name, directory); }
ResourceAsyncLoader* resbind_loader_create() {
    auto* loader = new ResourceAsyncLoader(true);
    // The constructor cannot return a failure, so made() is asked afterwards. A loader that was
    // not made is deleted and null returned, which the caller must handle.
    if (!loader->made()) {
        KAVRO_LOGE("background loader not made: out of memory");
        delete loader;
        return nullptr;
    }
    return loader;
}
void resbind_loader_destroy(ResourceAsyncLoader* l) { delete l; }
void resbind_loader_clear(ResourceAsyncLoader* l) { l->Clear(); }
GLoading* resbind_loading_create(int width, int height) { return new GLoading(width, height); }
void resbind_loading_destroy(GLoading* o) { delete o; }
void resbind_loading_check(GLoading* o) { o->resAsynCheckCycle(); }
void resbind_loading_paint(GLoading* o) { o->paint(); }
_RukAnimateSet* resbind_load_with_group(const char* name, const char* pool) { return load_with_group(name, pool); }
void resbind_ready_queue() { ready_queue(); }
void resbind_cache_clear() { animatecache_clear(); }
