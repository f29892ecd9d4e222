// The background loader; see resourceasyncloader.h.
//
// Locks: a pass takes the loading table's monitor, then inside it the
// waiting queue's, only to move and snapshot the loads; the work itself
// (reading, decoding) runs with no monitor of the loader held, so the loop
// thread's checkLoad and getLoad never wait for a decode.
#include "kavro/resource/resourceasyncloader.h"

#include "lib/log.h"

#include <chrono>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/threads/thread.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resscope.h"
#include "kavro/resource/resservices.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Each constructor points this at itself, and the destructor clears it only if it still points at
// the loader being destroyed. Destroying an older loader therefore leaves a newer one registered.
ResourceAsyncLoader* g_instance = nullptr;
// Set once by threadMain and false on every other thread, including one that calls runPass itself.
// ResourceManager::findResource reads it through onLoaderThread to choose between copying bytes
// and sharing a reference.
thread_local bool t_onLoader = false;

// What a delivery asks of the loop thread.
enum DeliveryAction {
    // The values count on from 1, so DELIVER_MAP is 6. They are not load kinds: LOAD_REQUEST is
    // also 6, but travels as action 5.
    DELIVER_IMAGE = 1,
    DELIVER_BODY,
    DELIVER_EQUIP,
    DELIVER_PROGRAM,
    DELIVER_REQUEST,
    DELIVER_MAP,
};

// Registered as the destructor of TAG_LOADITEM, so it runs when the last reference to an item
// goes, whether a table, a snapshot or a message held it.
void free_loaditem(_object* o) {
    auto* item = reinterpret_cast<_loaditem*>(o);
    release_field(item->name);
    release_field(item->data);
    release_field(item->result);
    Memory_Free(item);
}

// The table is keyed by boxed integers, so a temporary box is made for the search. Callers hold
// the table's monitor and release the item they get; no box, no table or no match gives null.
_loaditem* find_item(_hashtable* table, int key) {
    _integer* box = integer_create(key);
    _object* item = box && table ? hashtable_search(table, &box->head) : nullptr;
    release_field(box);
    return reinterpret_cast<_loaditem*>(item);
}

void remove_item(_hashtable* table, int key) {
    _integer* box = integer_create(key);
    if (box && table)
        hashtable_remove(table, &box->head);
    release_field(box);
}

}  // namespace

ResourceAsyncLoader::ResourceAsyncLoader(bool startThread) {
    waitingQueue = vector_create();
    loadingTable = hashtable_create(10);
    keyMaker = keymaker_create();
    deliveries = vector_create();
    g_instance = this;
    threaded = startThread;
    // Without its tables the thread would walk null ones: it stays off, and
    // the owner drops the loader (see made()).
    if (threaded && made())
        this->startThread();
}

// The flag goes back to 0 first: after a Clear it is still 1 from stop(), and threadMain would
// leave its loop before the first pass. The thread field is filled before the resume because
// threadMain hands it to thread_init.
void ResourceAsyncLoader::startThread() {
    stopFlag = 0;
    _wstring* name = string_create4("ResourceAsyncLoaderThread");
    thread = thread_create(name, threadMain, this);
    release_field(name);
    if (thread && thread_resume(thread) != 0)
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagLoader, "loader thread did not start");
}

ResourceAsyncLoader::~ResourceAsyncLoader() {
    stop();
    if (g_instance == this)
        g_instance = nullptr;
    release_field(thread);
    // The guard's block ends before the table is released below, since the table is the key of the
    // monitor that protects the deliveries.
    if (loadingTable) {
        MonitorScope guard(loadingTable);
        vector_removeall(deliveries);
    }
    release_field(deliveries);
    release_field(waitingQueue);
    release_field(loadingTable);
    release_field(keyMaker);
}

ResourceAsyncLoader* ResourceAsyncLoader::getInstance() { return g_instance; }

bool ResourceAsyncLoader::onLoaderThread() { return t_onLoader; }

void ResourceAsyncLoader::stop() {
    {
        // The flag changes under the mutex the nap waits on. Otherwise the thread could test the
        // flag, be overtaken by the notify and then still sleep out its interval.
        std::lock_guard<std::mutex> lock(napMutex);
        stopFlag = 1;
    }
    nap.notify_all();
    if (thread)
        thread_join(thread);
}

void* ResourceAsyncLoader::threadMain(void* self) {
    auto* loader = static_cast<ResourceAsyncLoader*>(self);
    t_onLoader = true;
    thread_init(loader->thread);
    while (!loader->stopRequested()) {
        loader->runPass();
        std::unique_lock<std::mutex> lock(loader->napMutex);
        // The nap lasts up to 50 ms and ends early only for a stop; addLoad does not wake it. The
        // predicate is tested before sleeping, so a stop requested during the pass is seen at
        // once.
        loader->nap.wait_for(lock, std::chrono::milliseconds(50), [loader] { return loader->stopRequested(); });
    }
    return nullptr;
}

// ---------------------------------------------------------------- adding, polling, collecting

int ResourceAsyncLoader::addLoad(int kind, _wstring* name, _bytearr* bytes) {
    int key = keymaker_nextKey(keyMaker);
    // The destructor must be known before the first item exists, or freeing an item would not
    // release its name, bytes and result.
    resourceasyncloader_register_kind();
    auto* item = reinterpret_cast<_loaditem*>(object_create(TAG_LOADITEM, sizeof(_loaditem)));
    if (!item)
        return key;
    item->kind = static_cast<uint8_t>(kind);
    item->key = key;
    item->name = name ? reinterpret_cast<_wstring*>(object_addref(&name->head)) : nullptr;
    // Only the decoding kinds keep the bytes they were given.
    if (item->kind >= LOAD_IMAGE && item->kind <= LOAD_EQUIP && bytes)
        item->data = reinterpret_cast<_bytearr*>(object_addref(&bytes->head));
    // The reference is handed over inside the monitor the loader takes.
    MonitorScope guard(waitingQueue);
    vector_add(waitingQueue, &item->head);
    // The queue holds its own reference after vector_add, so the creating one is dropped here and
    // the queue alone keeps the item alive.
    object_free(&item->head);
    return key;
}

int ResourceAsyncLoader::checkLoad(int key) {
    // Only the waiting queue is looked at: 1 means every queued load has been moved, not that the
    // moved ones are done.
    if (key == -2) {
        MonitorScope guard(waitingQueue);
        return vector_size(waitingQueue) == 0 ? 1 : 0;
    }
    if (key < 0)
        return 0;
    // A load still in the waiting queue is not in this table yet, so it reads as 0 just like an
    // unknown key.
    MonitorScope guard(loadingTable);
    _loaditem* item = find_item(loadingTable, key);
    int done = item ? item->done : 0;
    release_field(item);
    return done;
}

// The item is removed from the table whether or not it is done, so collecting before checkLoad
// returns 1 gives null and drops the load.
_object* ResourceAsyncLoader::getLoad(int key) {
    MonitorScope guard(loadingTable);
    _loaditem* item = find_item(loadingTable, key);
    if (!item)
        return nullptr;
    // The caller's reference is taken before the item is let go, because freeing the item releases
    // its own hold on the bytes or object.
    _object* result = nullptr;
    if (item->kind == LOAD_FIND && item->data)
        result = object_addref(&item->data->head);
    else if ((item->kind == LOAD_GROUPED || item->kind == LOAD_CACHED) && item->result)
        result = object_addref(item->result);
    remove_item(loadingTable, key);
    release_field(item);
    return result;
}

// Leaves the load in the table, unlike getLoad. The caller owns the returned reference.
_wstring* ResourceAsyncLoader::getLoadName(int key) {
    MonitorScope guard(loadingTable);
    _loaditem* item = find_item(loadingTable, key);
    _wstring* name = item && item->name ? reinterpret_cast<_wstring*>(object_addref(&item->name->head)) : nullptr;
    release_field(item);
    return name;
}

void ResourceAsyncLoader::clearLoad() {
    // Waits for a running pass to end, so no work is in progress on what is dropped. The mutex is
    // not recursive: this must not be called from inside a pass.
    std::lock_guard<std::mutex> pass(passMutex);
    {
        // The queue's monitor is given up before the table's is taken. A pass nests them the other
        // way, table then queue, and holding both here in reverse could deadlock.
        MonitorScope guard(waitingQueue);
        vector_removeall(waitingQueue);
    }
    MonitorScope guard(loadingTable);
    hashtable_clear(loadingTable);
}

void ResourceAsyncLoader::loadPKG() {
    Ref<_wstring> pool(string_create4("map"));
    if (pool)
        CGLTextureManager::clearDynamicPool(pool.get());
    if (RES_SERVICES.makeWorldPackage)
        RES_SERVICES.makeWorldPackage();
    {
        std::lock_guard<std::mutex> pass(passMutex);
        MonitorScope guard(loadingTable);
        transWaitingToLoadingQueue();
    }
    if (RES_SERVICES.loadMap)
        RES_SERVICES.loadMap();
}

void ResourceAsyncLoader::Clear() {
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->SaveAllFile();
    if (thread) {
        // The join comes before the lists are emptied, so nothing the thread still posts can land
        // in the deliveries afterwards.
        stop();
        release_field(thread);
        restartPending = threaded;
    }
    clearLoad();
    MonitorScope guard(loadingTable);
    vector_removeall(deliveries);
}

// ---------------------------------------------------------------- the pass

void ResourceAsyncLoader::transWaitingToLoadingQueue() {
    // Both callers already hold the loading table's monitor, which keeps the order table, then
    // queue.
    MonitorScope guard(waitingQueue);
    for (int i = 0; i < vector_size(waitingQueue); ++i) {
        auto* item = reinterpret_cast<_loaditem*>(vector_get_noref(waitingQueue, i));
        _integer* box = integer_create(item->key);
        if (box)
            hashtable_insert(loadingTable, &box->head, &item->head);
        release_field(box);
    }
    vector_removeall(waitingQueue);
}

void ResourceAsyncLoader::runPass() {
    std::lock_guard<std::mutex> pass(passMutex);
    // Made only when something waits, so an idle pass allocates nothing.
    _vector* todo = nullptr;
    {
        MonitorScope guard(loadingTable);
        transWaitingToLoadingQueue();
        bool failed = false;
        // The flag ends the outer loop, as the break below leaves only the current bucket.
        for (uint32_t b = 0; !failed && b < loadingTable->bucketCount; ++b)
            for (_hashentry* e = loadingTable->buckets[b]; e; e = e->next) {
                auto* item = reinterpret_cast<_loaditem*>(e->value);
                // Posted items wait for the loop thread; without this test each pass would post
                // them again until deliver() finished them.
                if (item->done || item->posted)
                    continue;
                if (!todo)
                    todo = vector_create();
                if (!todo) {
                    failed = true;
                    break;
                }
                // The snapshot holds a reference to each item, so getLoad or finish may take it
                // out of the table while it is being worked on.
                vector_add(todo, &item->head);
            }
    }
    // The stop flag is tested between items, so stop() waits for the item in hand at most. The
    // rest stay in the table, not done.
    for (int i = 0; todo && i < vector_size(todo) && !stopRequested(); ++i)
        work(reinterpret_cast<_loaditem*>(vector_get_noref(todo, i)));
    if (todo) {
        // Dropping the snapshot changes the items' counts, so it happens under the monitor the
        // other threads take for that.
        MonitorScope guard(loadingTable);
        release_field(todo);
    }
    ++passCount;
}

// The caller must hold a reference of its own, from a snapshot or a message, as the removal may
// drop the table's. Once removed, the key reads as 0 in checkLoad, like an unknown one.
void ResourceAsyncLoader::finish(_loaditem* item, bool removeItem) {
    MonitorScope guard(loadingTable);
    item->done = 1;
    if (removeItem)
        remove_item(loadingTable, item->key);
}

// Takes over the payload reference. Everything the loader thread does to
// the item and the payload happens before it leaves the table's monitor
// here, and the loop takes that monitor before it looks at them: the
// counts of what changes hands are never touched by both at once.
void ResourceAsyncLoader::post(int action, _loaditem* item, _object* payload) {
    MonitorScope guard(loadingTable);
    _objectarr* message = objectarr_create(3);
    _integer* box = integer_create(action);
    if (message && box) {
        objectarr_set(message, 0, &box->head);
        objectarr_set(message, 1, &item->head);
        objectarr_set(message, 2, payload);
        vector_add(deliveries, &message->head);
    }
    release_field(box);
    release_field(message);
    // The message has its own reference to the payload by now, so the one handed in is dropped,
    // also when no message could be made.
    release_field(payload);
}

void ResourceAsyncLoader::work(_loaditem* item) {
    switch (item->kind) {
    case LOAD_FIND: {
        ResourceManager* rm = ResourceManager::getInstance();
        _bytearr* found = rm ? rm->findResource(item->name) : nullptr;
        MonitorScope guard(loadingTable);
        release_field(item->data);
        // The bytes and the done flag change under one guard, so a poller that sees 1 finds the
        // result. A file that was not found is done too, and getLoad then returns null.
        item->data = found;
        item->done = 1;
        break;
    }
    case LOAD_GROUPED:
    case LOAD_CACHED: {
        _object* loaded = nullptr;
        if (item->kind == LOAD_GROUPED) {
            _wstring* ui = string_create4("ui");
            loaded = animatecache_load_animate_with_group(item->name, ui);
            release_field(ui);
        } else {
            loaded = animatecache_load_animate(item->name, 1);
        }
        MonitorScope guard(loadingTable);
        release_field(item->result);
        item->result = loaded;
        item->done = 1;
        break;
    }
    case LOAD_NOTHING:
        finish(item, false);
        break;
    case LOAD_PROGRAM:
    case LOAD_REQUEST:
    case LOAD_MAP: {
        {
            // Marked before the message is queued, because the loop thread may deliver and finish
            // the item as soon as post() returns the monitor.
            MonitorScope guard(loadingTable);
            item->posted = 1;
        }
        int action = item->kind == LOAD_PROGRAM ? DELIVER_PROGRAM : item->kind == LOAD_REQUEST ? DELIVER_REQUEST
                                                                                               : DELIVER_MAP;
        post(action, item, nullptr);
        break;
    }
    case LOAD_IMAGE: {
        // Without bytes there is nothing to decode: done, and it stays.
        if (!item->data) {
            finish(item, false);
            break;
        }
        _imageset* set = imageset_create3(item->data);
        if (set)
            post(DELIVER_IMAGE, item, &set->head);
        // Runs after a failed decode too, so bad bytes are not decoded again in the next pass. A
        // posted message keeps the item alive after its removal from the table.
        finish(item, true);
        break;
    }
    case LOAD_BODY: {
        // Missing bytes end like a failed decode here: nothing is posted and the item is removed,
        // whereas an image load without bytes stays in the table.
        _RukAnimateSet* set = item->data ? RukAnimateSet_loadBodyFile(item->name, item->data) : nullptr;
        if (set)
            post(DELIVER_BODY, item, &set->head);
        finish(item, true);
        break;
    }
    case LOAD_EQUIP: {
        _object* set = item->data && RES_SERVICES.loadEquipment ? RES_SERVICES.loadEquipment(item->name, item->data)
                                                                : nullptr;
        if (set)
            post(DELIVER_EQUIP, item, set);
        finish(item, true);
        break;
    }
    default:
        // Unknown kinds are never worked on and never done.
        break;
    }
}

// ---------------------------------------------------------------- delivery on the loop thread

void ResourceAsyncLoader::deliver() {
    if (restartPending) {
        restartPending = false;
        startThread();
    }
    _vector* messages = nullptr;
    {
        MonitorScope guard(loadingTable);
        if (vector_size(deliveries) > 0) {
            // The messages are copied out so that the handlers run without the monitor; they load
            // programs and maps, and the loader thread may go on posting meanwhile.
            messages = vector_copy(deliveries);
            vector_removeall(deliveries);
        }
    }
    for (int i = 0; i < vector_size(messages); ++i) {
        auto* m = reinterpret_cast<_objectarr*>(vector_get_noref(messages, i));
        int action = reinterpret_cast<_integer*>(m->data[0])->value;
        auto* item = reinterpret_cast<_loaditem*>(m->data[1]);
        _object* payload = m->data[2];
        switch (action) {
        case DELIVER_IMAGE:
            animatecache_recv_image(item->name, reinterpret_cast<_imageset*>(payload));
            break;
        case DELIVER_BODY:
            animatecache_recv_body(item->name, reinterpret_cast<_RukAnimateSet*>(payload));
            break;
        case DELIVER_EQUIP:
            animatecache_recv_equip(item->name, payload);
            break;
        case DELIVER_PROGRAM:
            if (RES_SERVICES.loadProgram)
                RES_SERVICES.loadProgram(item->name);
            // Done is set only after the program load has run, so checkLoad never reports 1 too
            // early. The item stays until getLoad collects it.
            finish(item, false);
            break;
        case DELIVER_REQUEST:
            if (ResourceManager* rm = ResourceManager::getInstance())
                rm->requestResource(item->name);
            finish(item, false);
            break;
        case DELIVER_MAP:
            if (RES_SERVICES.loadMap)
                RES_SERVICES.loadMap();
            finish(item, false);
            break;
        default:
            break;
        }
    }
    {
        MonitorScope guard(loadingTable);
        release_field(messages);
    }
    // The world's discard-loads flag is the world's own state: it is read
    // here on the loop thread rather than by the loader.
    if (RES_SERVICES.discardLoads && RES_SERVICES.discardLoads()) {
        bool any;
        {
            MonitorScope guard(loadingTable);
            any = hashtable_count(loadingTable) > 0;
        }
        if (any) {
            if (ResourceManager* rm = ResourceManager::getInstance())
                rm->SaveAllFile();
            MonitorScope guard(loadingTable);
            // Only the table is emptied. Loads still in the waiting queue survive and are moved by
            // the next pass.
            hashtable_clear(loadingTable);
        }
    }
}

void resourceasyncloader_register_kind() {
    // A function-local static is initialised once, even with several threads calling, so repeated
    // calls cost only a check.
    static const bool done = [] {
        object_set_destructor(TAG_LOADITEM, free_loaditem);
        return true;
    }();
    (void)done;
}
