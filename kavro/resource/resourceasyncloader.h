// ResourceAsyncLoader: the background loader. Callers queue a load (a kind,
// a name and, for arrived server files, the bytes), get an int key back,
// poll it with checkLoad and collect it with getLoad. The thread
// "ResourceAsyncLoaderThread" only reads, inflates and decodes; what must
// happen on the loop thread (decoded resources into the animation cache,
// program and map loads, server requests) is posted to a delivery queue that
// the loop drains with deliver() every tick. Used by the resource manager,
// the loading overlay, the animation cache and script system calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "lib/object.h"

struct _wstring;
struct _bytearr;
struct _vector;
struct _hashtable;
struct _keymaker;
struct _thread;

enum LoadKind : int {
    LOAD_FIND = 0,      // the file's bytes
    LOAD_GROUPED = 1,   // loaded without the cache, images into pool "ui"
    LOAD_CACHED = 2,    // loaded through the cache and kept there
    LOAD_PROGRAM = 3,   // a game-logic program (on the loop thread)
    LOAD_NOTHING = 4,
    LOAD_REQUEST = 6,   // the resource manager's request (on the loop thread)
    LOAD_MAP = 7,       // the world's map load (on the loop thread)
    LOAD_IMAGE = 100,   // given bytes decoded into an image set
    LOAD_BODY = 101,    // given bytes decoded into a body-file set
    LOAD_EQUIP = 102,   // given bytes decoded into an equipment set
};

// One load (tag TAG_LOADITEM).
struct _loaditem {
    _object head;
    uint8_t kind;      // 255 at creation, then the load kind
    uint8_t done;
    int32_t key;
    _wstring* name;    // counted
    _bytearr* data;    // counted: given bytes (100-102) or found bytes (0)
    _object* result;   // counted: the loaded object (1, 2)
    uint8_t posted;    // handed to the loop thread, awaiting it
};

class ResourceAsyncLoader : public BaseObject {
public:
    // startThread false leaves the passes to the caller (runPass).
    explicit ResourceAsyncLoader(bool startThread = true);
    // Stops the thread and waits for it before anything it uses is freed.
    ~ResourceAsyncLoader() override;
    // Whether its tables were made: false when memory ran out, and then
    // the loader has no thread and must not be used.
    bool made() const { return waitingQueue && loadingTable && keyMaker && deliveries; }

    // The newest loader alive, or null.
    static ResourceAsyncLoader* getInstance();
    // Whether the calling thread is a loader thread.
    static bool onLoaderThread();

    int addLoad(int kind, _wstring* name, _bytearr* bytes);
    // Key -2: 1 when nothing waits to be moved; other negative keys 0;
    // otherwise the load's done flag (0 for an unknown key).
    int checkLoad(int key);
    // Removes the load; its bytes (kind 0) or object (1, 2), else null.
    _object* getLoad(int key);
    _wstring* getLoadName(int key);
    // Saves the arrived files, stops and joins the thread, then drops every
    // load. The thread starts again at the next deliver(), so a reset of
    // the resource manager or the cache between the two finds it stopped.
    void Clear();
    void clearLoad();
    // Loop thread: clears the texture pool "map", makes the world's package
    // from its package bytes, moves the waiting loads and runs the world's
    // map load.
    void loadPKG();

    // One pass: move the waiting loads, then work on every load not done.
    void runPass();
    void transWaitingToLoadingQueue();
    // Loop thread, once per tick: what the passes posted takes effect.
    void deliver();
    // Asks the thread to end and waits for it (also from the destructor).
    void stop();
    bool stopRequested() const { return stopFlag.load() != 0; }
    // Passes completed so far.
    int64_t passes() const { return passCount.load(); }

    _vector* waitingQueue = nullptr;  // _loaditem; monitor keyed by it
    _hashtable* loadingTable = nullptr;  // boxed key -> _loaditem; monitor keyed by it
    _keymaker* keyMaker = nullptr;
    std::atomic<uint8_t> stopFlag{0};
    _thread* thread = nullptr;
    _vector* deliveries = nullptr;  // _objectarr {action, item, object}; monitor of the table

private:
    static void* threadMain(void* self);
    void startThread();
    void work(_loaditem* item);
    void post(int action, _loaditem* item, _object* payload);
    void finish(_loaditem* item, bool removeItem);

    std::mutex passMutex;  // one pass at a time, and Clear between passes
    std::mutex napMutex;
    std::condition_variable nap;
    std::atomic<int64_t> passCount{0};
    bool threaded = false;
    bool restartPending = false;  // loop thread only
};

// Registers how TAG_LOADITEM records are freed (also done on first create).
void resourceasyncloader_register_kind();
