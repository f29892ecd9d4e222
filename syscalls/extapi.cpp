// The native service layer under the script system calls (see extapi.h).
#include "syscalls/extapi.h"

#include <cstdlib>
#include <vector>

#include "cpci/host/device.h"
#include "cpci/host/sound.h"
#include "cpci/system/system.h"
#include "image/RukAnimateSet.h"
#include "framework/gamemain.h"
#include "kavro/resource/resfile.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/ua/uasegment.h"
#include "vm/uivm.h"
#include "lib/file.h"
#include "lib/object.h"
#include "lib/safename.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// The game main object is fetched afresh on each call and never kept here, so the bridges below
// work at any moment; while it is null they drop the call or answer with a fixed value.
GameMain* game() { return GameMain::getInstance(); }

// folder + name (+ ".dat"), or null when there is no folder or the name is
// not one plain component.
_wstring* data_path(int writable, _wstring* name, bool withEnding) {
    ResourceManager* rm = ResourceManager::getInstance();
    // A missing manager becomes a null folder, so the single test below covers both cases.
    _wstring* folder = rm ? (writable ? rm->writableFolder : rm->shippedFolder) : nullptr;
    // The name is checked before it is joined, so a refused name never becomes a path and nothing
    // has been allocated yet.
    if (!folder || !safename_is_plain_w(name))
        return nullptr;
    // Nothing is put between folder and name here, so the folder string has to bring its own
    // trailing separator. The result is a new string which the caller must free.
    _wstring* path = string_concat(folder, name);
    if (path && withEnding)
        string_append_char(path, ".dat");
    return path;
}

}  // namespace

// ----------------------------------------------------- keys, time, exit

void extapi_SendKeyUp(int key) {
    if (GameMain* g = game())
        g->sendKeyUp(key);
}
void extapi_SendKeyDown(int key) {
    if (GameMain* g = game())
        g->sendKeyDown(key);
}
void extapi_SendKeyPressed(int key) {
    if (GameMain* g = game())
        g->sendKeyPressed(key);
}
void extapi_ForceKeyPressed(int key) {
    if (GameMain* g = game())
        g->forceKeyPressed(key);
}
void extapi_ClearKeys() {
    if (GameMain* g = game())
        g->clearKeys();
}
int extapi_NoKeyPressed() {
    GameMain* g = game();
    // Without a game main object this answers 0, the same as when a key is down, so 1 means that
    // the object exists and reports no key.
    return g && !g->isAnyKeyPressed() ? 1 : 0;
}
int extapi_KeyPressed(int key, int consume) {
    GameMain* g = game();
    // Any non-zero consume is reduced to exactly 1 before it is passed on.
    return g && g->isKeyPressed(key, consume != 0 ? 1 : 0) ? 1 : 0;
}
int extapi_multiKeyCheck() { return 0; }
int extapi_get_GameMain_tick() {
    GameMain* g = game();
    return g ? g->frameCounter : 0;
}
int extapi_GetTime() { return 0; }
int extapi_GetSystemTick() { return 0; }
int extapi_IsIapConnected() { return 1; }
int extapi_DoIapConnect() { return 1; }
void extapi_DoIapTerminate() {}

int extapi_getNextRnd(int low, int high) {
    // The subtraction is widened first because the full int range gives a span of 4294967295,
    // which does not fit in 32 bits.
    int64_t span = static_cast<int64_t>(high) - low;
    // An empty span has to leave here, since the remainder below would divide by zero.
    if (span == 0)
        return low;
    int64_t draw = std::llabs(static_cast<int64_t>(lrand48()));
    // For low below high, high itself is never drawn: with low 5 and high 8 the span is 3, and a
    // draw of 10 gives 5 + 10 % 3 = 6.
    return static_cast<int>(static_cast<int64_t>(low) + draw % span);
}

void extapi_ExitGame() {
    if (GameMain* g = game())
        g->exitGame();
}

void extapi_OpenWapPage(_wstring* url) {
    if (url)
        openUrl(url);
}

// --------------------------------------------------- sprites

void extapi_sprite_add_to_world(_gamesprite* sprite) {
    if (SpriteManager* registry = SpriteManager::getInstance())
        registry->AddSprite(sprite);
}

void extapi_sprite_request_destroy(_gamesprite* sprite) {
    if (SpriteManager* registry = SpriteManager::getInstance())
        registry->RequestDestorySprite(sprite);
}

// --------------------------------------------------- resources, segments

_bytearr* extapi_find_resource(_wstring* name) {
    ResourceManager* rm = ResourceManager::getInstance();
    return rm && name ? rm->findResource(name) : nullptr;
}

_bytearr* extapi_load_file(_wstring* name) { return extapi_find_resource(name); }

_RukAnimateSet* extapi_animateset_create(_objectarr* imageSets, _wstring* name) {
    _bytearr* bytes = extapi_find_resource(name);
    if (!bytes)
        return nullptr;
    _RukAnimateSet* set = RukAnimateSet_create1(imageSets, bytes);
    // The bytes are this function's own reference and are released whether or not a set came out
    // of them.
    object_free(&bytes->head);
    return set;
}

int extapi_request_resource(_wstring* name) {
    if (ResourceManager* rm = ResourceManager::getInstance(); rm && name)
        rm->requestResource(name);
    // The answer is 0 whether or not a request was made, so a caller cannot read success from it.
    return 0;
}

int extapi_request_resource_seg(_wstring* name, int argument) {
    if (ResourceManager* rm = ResourceManager::getInstance(); rm && name)
        rm->requestResource(name, argument);
    return 0;
}

int extapi_sync_resource(int compress) {
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->requstSyncVersion(0, compress);
    return 0;
}

_intarr* extapi_recv_sync_resource(_UASegment* segment) {
    ResourceManager* rm = ResourceManager::getInstance();
    return rm && segment ? rm->receiveSyncVersion(segment) : nullptr;
}

int extapi_recv_download_package(_bytearr* bytes) {
    if (ResourceManager* rm = ResourceManager::getInstance(); rm && bytes)
        rm->receiveDownloadPackage(bytes);
    return 0;
}

int extapi_clear_whole_data() {
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->ClearWholeData();
    return 0;
}

int extapi_SendRequest(_UASegment* segment) {
    GameMain* g = game();
    return g && segment ? g->sendRequest(segment) : -1;
}

void extapi_AddSegment(_UASegment* segment) {
    if (GameMain* g = game())
        g->addSegment(segment);
}

_UASegment* extapi_GetNextSegment() {
    GameMain* g = game();
    return g ? g->getCurrentSegment() : nullptr;
}

// ------------------------------------------------------------------ sound

_soundengine* extapi_Sound_Init(_wstring* file) { return soundengine_create(file); }

int extapi_Sound_Play(_soundengine* sound, _wstring* file, int first, int x, int y, int loop) {
    // Only the low 8 bits of loop survive the cast: 1 stays 1, but 256 arrives as 0.
    return sound ? soundengine_play(sound, file, first, x, y, static_cast<uint8_t>(loop)) : 0;
}

// ------------------------------------------------------------- data files

_wstring* extapi_GetAbsolutePathToRead(_wstring* name) { return data_path(0, name, false); }
_wstring* extapi_GetAbsolutePathToWrite(_wstring* name) { return data_path(1, name, false); }

int extapi_SaveFile(_wstring* name, _bytearr* data) {
    _wstring* path = data_path(1, name, true);
    if (!path || !data) {
        // Both failures share this exit. A path built for missing data must still be freed, while
        // a null path must not have its head taken.
        object_free(path ? &path->head : nullptr);
        return 0;
    }
    // file_write_data writes beside the file and renames over it, so a
    // failed write leaves the old contents and reports 0.
    int ok = file_write_data(path, data);
    object_free(&path->head);
    return ok ? 1 : 0;
}

_bytearr* extapi_LoadFile(_wstring* name) {
    // The writable folder is tried first, so a saved file hides a shipped one of the same name.
    _wstring* path = data_path(1, name, true);
    if (!path)
        return nullptr;
    // The writable folder is the device's own, never inside the package.
    if (!resfile_exists(path)) {
        // The first path is released before the variable is reused, or it would leak.
        object_free(&path->head);
        path = data_path(0, name, true);
        if (!path)
            return nullptr;
    }
    _bytearr* bytes = file_read_data(path);
    object_free(&path->head);
    return bytes;
}

void extapi_DeleteFile(_wstring* name) {
    _wstring* path = data_path(1, name, true);
    if (!path)
        return;
    // Only the writable copy is removed. If a shipped file has the same name, the next
    // extapi_LoadFile returns that one.
    system_deleteFile(path);
    object_free(&path->head);
}

// ------------------------------------------------------------------- sort

int extapi_Vector_Sort(_uivm* vm, _vector* vector, int start, int count, int functionId) {
    if (!vector || vector->head.tag != TAG_VECTOR || count <= 1)
        return 0;
    // The range is clamped in 64 bits so that start + count cannot overflow. With start -2, count
    // 5 and 10 elements, first is 0 and end is 3: the elements cut off in front are not made up at
    // the back.
    int64_t first = start < 0 ? 0 : start;
    int64_t end = static_cast<int64_t>(start) + count;
    if (end > vector->size)
        end = vector->size;
    // This also catches a start past the end: start 10 in a vector of 4 gives 4 - 10 = -6, which
    // must not reach reserve as a huge unsigned size.
    if (end - first <= 1)
        return 0;
    // The comparator is script code: it may change or empty the vector, so
    // the sort works on its own counted copy and writes back only to
    // positions the vector still has.
    object_addref(&vector->head);
    std::vector<_object*> items;
    items.reserve(static_cast<size_t>(end - first));
    // Each copied element is counted, so it outlives the vector's own reference if the comparator
    // removes it.
    for (int64_t k = first; k < end; ++k)
        items.push_back(object_addref(vector->items[k]) ? vector->items[k] : nullptr);
    int comparisons = 0;
    int n = static_cast<int>(items.size());
    // The comparator receives the two handles as its arguments; the array
    // that carries them is never seen by the script, so one serves them all.
    _intarr* pair = intarr_create(2);
    // Before each pass items[0] to items[i - 1] are in order, and x is moved left into its place.
    // For 3, 1, 2 the first pass makes 1, 3, 2 with one comparison and the second makes 1, 2, 3
    // with two, so 3 is returned.
    for (int i = 1; i < n; ++i) {
        _object* x = items[i];
        int j = i;
        while (j > 0) {
            _object* y = items[j - 1];
            int hx = uivm_makeTempObject(vm, x);
            int hy = uivm_makeTempObject(vm, y);
            // If the pair could not be allocated, the answer stays 0 and the order is left as it
            // was.
            int answer = 0;
            if (pair) {
                pair->data[0] = hx;
                pair->data[1] = hy;
                answer = uivm_callback_by_id(vm, functionId, pair);
            }
            ++comparisons;
            // A comparator that made many temporaries of its own may have
            // reused the two slots; free them only while they still hold ours.
            if (hx && uivm_followPointer(vm, hx) == x)
                uivm_heapFreeTemp(hx & 0xFFFF);
            if (hy && uivm_followPointer(vm, hy) == y)
                uivm_heapFreeTemp(hy & 0xFFFF);
            // Stopping on 0 as well as on positive answers is what keeps equal elements in their
            // old order.
            if (answer >= 0)
                break;
            // For a moment y stands in two slots and x only in the local variable; writing x back
            // after the loop restores one slot per counted reference.
            items[j] = y;
            --j;
        }
        items[j] = x;
    }
    for (int k = 0; k < n; ++k) {
        // The size is read again for every element, because the comparator may have shrunk the
        // vector.
        if (first + k < vector->size)
            vector_set(vector, static_cast<int>(first + k), items[k]);
        // The copy's reference is dropped even when its position is gone, otherwise that element
        // would leak.
        object_free(items[k]);
    }
    object_free(reinterpret_cast<_object*>(pair));
    // This pairs with the object_addref before the copy and must come after the last use of
    // vector.
    object_free(&vector->head);
    return comparisons;
}
