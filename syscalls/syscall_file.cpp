// The file and resource calls (0x3400-0x3434): the script's data files in
// the private folder, named resources found locally or requested from the
// server, the version sync, download packages, background loads, the
// prefetch table and the configuration's two tables of animation players.
#include "cpci/system/system.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/ua/uasegment.h"
#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/string.h"

namespace {

// Only the pointer type changes; no reference is taken or dropped.
template <typename T>
_object* obj(T* p) {
    return reinterpret_cast<_object*>(p);
}

// Makes a table of the same length that holds its own reference to each object, so it stays usable
// after the source is released or altered. Empty slots stay empty.
_objectarr* copy_table(_objectarr* from) {
    _objectarr* to = objectarr_create(from->length);
    for (int i = 0; to && i < from->length; ++i)
        to->data[i] = from->data[i] ? object_addref(from->data[i]) : nullptr;
    return to;
}

// The player in a slot of a table, lent; null outside the table.
_animateplayer* slot(_objectarr* table, int index) {
    if (!table || index < 0 || index >= table->length)
        return nullptr;
    _object* o = table->data[index];
    return o && o->tag == TAG_ANIMATEPLAYER ? reinterpret_cast<_animateplayer*>(o) : nullptr;
}

// Whether the animation cache holds a resource of that name.
bool cached(_wstring* name) {
    // The lookup hands over a reference even though only its presence matters, so it has to be
    // dropped again before answering.
    _object* held = animatecache_get_cached_animate(name);
    if (!held)
        return false;
    object_free(held);
    return true;
}

// An animation set's image sets go to the "ui" pool under their own
// names, each one the cache does not hold yet.
void bind_images_of(_RukAnimateSet* set, _wstring* pool) {
    if (!set->images || !set->imageNames)
        return;
    // Images and names are paired by index and the shorter array sets the limit: with 5 images and
    // 3 names, only the first 3 are considered.
    for (int i = 0; i < set->images->length && i < set->imageNames->length; ++i) {
        _object* image = set->images->data[i];
        _object* imageName = set->imageNames->data[i];
        // A pair with a missing or wrongly tagged half is skipped on its own; the rest of the set
        // is still bound.
        if (!image || image->tag != TAG_IMAGESET || !imageName || imageName->tag != TAG_WSTRING)
            continue;
        auto* n = reinterpret_cast<_wstring*>(imageName);
        if (!cached(n))
            imageset_bindTexture(reinterpret_cast<_imageset*>(image), pool, n, 0, 1);
    }
}

// Hands the caller the finished object after putting its images into the cache. The name is
// fetched before the result is taken, because binding needs both, and is released here; the
// result's reference passes on to the caller.
_object* take_load(int key) {
    ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance();
    if (!loader)
        return nullptr;
    _wstring* name = loader->getLoadName(key);
    _object* result = loader->getLoad(key);
    syscall_file_bind_taken(name, result);
    if (name)
        object_free(obj(name));
    return result;
}

}  // namespace

// Only a named image set or animation set is bound, and only when its name is not cached yet.
// Other results pass through untouched. For an animation set this test uses the name it was loaded
// under, and bind_images_of then tests each image's own name.
void syscall_file_bind_taken(_wstring* name, _object* result) {
    if (!result || !name || (result->tag != TAG_IMAGESET && result->tag != TAG_RUKANIMATESET) || cached(name))
        return;
    _wstring* pool = string_create4("ui");
    if (result->tag == TAG_IMAGESET)
        imageset_bindTexture(reinterpret_cast<_imageset*>(result), pool, name, 0, 1);
    else
        bind_images_of(reinterpret_cast<_RukAnimateSet*>(result), pool);
    object_free(obj(pool));
}

namespace {

// Receives each number that syscall_file does not handle itself, so an unknown number ends here
// with 0. The manager may be absent, which is why the asynchronous calls test rm before using it.
int resource_calls(_uivm* vm, int number, int32_t* a) {
    ResourceManager* rm = ResourceManager::getInstance();
    switch (number) {
    case 0x3400:
    case 0x3414: {
        _wstring* name = sc_string(vm, a[0]);
        return name ? sc_return(vm, number == 0x3400 ? extapi_load_file(name) : extapi_find_resource(name)) : 0;
    }
    case 0x3409:
    case 0x3415:
        if (_wstring* name = sc_string(vm, a[0]))
            extapi_request_resource(name);
        return 0;
    case 0x341B:
        if (_wstring* name = sc_string(vm, a[0]))
            extapi_request_resource_seg(name, a[1]);
        return 0;
    case 0x3411:
        // Only the low byte counts: 0x1FF is passed on as 0xFF.
        extapi_sync_resource(a[0] & 0xFF);
        return 0;
    case 0x341A: {
        auto* segment = sc_need_as<_UASegment>(vm, a[0], TAG_UASEGMENT);
        return segment ? sc_return(vm, extapi_recv_sync_resource(segment)) : 0;
    }
    case 0x341C:
        if (auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR))
            extapi_recv_download_package(bytes);
        return 0;
    case 0x3413:
        extapi_clear_whole_data();
        return 0;
    case 0x3433: {
        _object* names = uivm_followPointer(vm, a[0]);
        if (rm && assertNotNull1(names, vm) && names->tag == TAG_OBJECTARR)
            rm->requestResourceAsynSend(reinterpret_cast<_objectarr*>(names));
        return 0;
    }
    case 0x3431: {
        _object* name = nullptr;
        // sc_may can accept the argument and still leave name null, so both are tested before the
        // cast.
        if (!sc_may(vm, a[0], TAG_WSTRING, &name) || !name || !rm)
            return 0;
        return rm->requestResourceAsynCheck(reinterpret_cast<_wstring*>(name)) ? 1 : 0;
    }
    case 0x3432: {
        _object* name = nullptr;
        if (!sc_may(vm, a[0], TAG_WSTRING, &name) || !name || !rm)
            return 0;
        return sc_return(vm, rm->requestResourceAsynGet(reinterpret_cast<_wstring*>(name)));
    }
    case 0x3434:
        if (rm)
            rm->requestResourceAsynClean();
        return 0;
    default:
        return 0;
    }
}

// Works on two separate tables. tickPlayers is replaced whole by 0x3417 and read by 0x3418.
// scriptPlayers is created empty by 0x3419, filled slot by slot by 0x3420 and read by 0x3421, so
// 0x3419 has to come first; without a table the other two have nothing to work on.
int player_calls(_uivm* vm, int number, int32_t* a) {
    GameConfig* c = GAME_CONFIG;
    if (!c)
        return 0;
    switch (number) {
    case 0x3417: {
        auto* players = sc_need_as<_objectarr>(vm, a[0], TAG_OBJECTARR);
        if (!players)
            return 0;
        // The configuration keeps a copy, so later changes to the script's array do not reach it.
        // It is made before the old table is released, so a failed copy leaves the old one in
        // place.
        _objectarr* copy = copy_table(players);
        if (!copy)
            return 0;
        if (c->tickPlayers)
            object_free(obj(c->tickPlayers));
        c->tickPlayers = copy;
        return 0;
    }
    case 0x3418: {
        _animateplayer* p = slot(c->tickPlayers, a[0]);
        return p ? sc_return(vm, animateplayer_get_relate_copy(p)) : 0;
    }
    case 0x3419: {
        // A negative size is refused and the current table kept. Zero is accepted and gives a
        // table in which every index is out of range.
        if (a[0] < 0)
            return 0;
        _objectarr* table = objectarr_create(a[0]);
        if (!table)
            return 0;
        if (c->scriptPlayers)
            object_free(obj(c->scriptPlayers));
        c->scriptPlayers = table;
        return 0;
    }
    case 0x3420: {
        auto* p = sc_need_as<_animateplayer>(vm, a[1], TAG_ANIMATEPLAYER);
        _objectarr* t = c->scriptPlayers;
        if (!p || !t || a[0] < 0 || a[0] >= t->length)
            return 0;
        _object* old = t->data[a[0]];
        // The new reference is taken before the old one is dropped. If a player is stored again in
        // the slot it already occupies and the table holds its last reference, the count goes 1,
        // 2, 1 and does not touch 0.
        t->data[a[0]] = object_addref(obj(p));
        if (old)
            object_free(old);
        return 0;
    }
    case 0x3421: {
        _animateplayer* p = slot(c->scriptPlayers, a[0]);
        if (!p)
            return 0;
        // The animation is set on a copy, so the player in the table serves as a template and
        // later calls start from it again.
        _animateplayer* copy = animateplayer_get_copy(p);
        if (copy) {
            // A zero handle means no data and is not followed.
            _object* data = a[4] ? uivm_followPointer(vm, a[4]) : nullptr;
            animateplayer_set_animate_ex(copy, a[1], a[2], a[3], data, nullptr);
        }
        return sc_return(vm, copy);
    }
    case 0x3416: {
        auto* p = sc_need_as<_animateplayer>(vm, a[0], TAG_ANIMATEPLAYER);
        if (p) {
            // Unlike 0x3421, this acts on the script's own player, with only the animation index
            // taken from the script, and then makes it visible.
            animateplayer_set_animate(p, a[1], 0, -1, nullptr);
            animateplayer_set_shown(p, 1);
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int syscall_file(_uivm* vm, int number, int32_t* a) {
    // Only the low 16 bits select the call, so 0x00013401 is handled as 0x3401.
    number &= 0xFFFF;
    switch (number) {
    case 0x3401: {
        _wstring* name = sc_string(vm, a[0]);
        return name ? sc_return(vm, extapi_LoadFile(name)) : 0;
    }
    case 0x3402: {
        _wstring* name = sc_string(vm, a[0]);
        auto* data = sc_need_as<_bytearr>(vm, a[1], TAG_BYTEARR);
        // 1 only when every byte is in place: a refused name or a failed
        // write is not reported as saved.
        return name && data ? extapi_SaveFile(name, data) : 0;
    }
    case 0x3403:
        if (_wstring* name = sc_string(vm, a[0]))
            extapi_DeleteFile(name);
        return 0;
    case 0x340A:
        system_cleanCacheFolder();
        return 0;
    case 0x3404: {
        _wstring* name = sc_string(vm, a[1]);
        ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance();
        // The load's kind is the low byte of a[0]. The value returned is 0 when there is no name
        // or loader, otherwise whatever addLoad gives.
        return name && loader ? loader->addLoad(a[0] & 0xFF, name, nullptr) : 0;
    }
    case 0x3405: {
        ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance();
        return loader ? loader->checkLoad(a[0]) : 0;
    }
    case 0x3406:
        return sc_return(vm, take_load(a[0]));
    // This list must match the cases in player_calls. A number added only there would go to
    // resource_calls and return 0.
    case 0x3417: case 0x3418: case 0x3419: case 0x3420: case 0x3421: case 0x3416:
        return player_calls(vm, number, a);
    case 0x3422:
        // Exactly 1 sets the flag; 0, 2 or -1 clears it.
        if (GAME_CONFIG)
            GAME_CONFIG->spareFlag = a[0] == 1 ? 1 : 0;
        return 0;
    default:
        return resource_calls(vm, number, a);
    }
}
