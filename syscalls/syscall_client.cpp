// The client, network, download and world calls (0x0042-0x007B and
// 0x0B00-0x0B04): leaving the game, web pages and text messages through the
// host, the game server connection, HTTP downloads, named game data kept in
// the world, the world's map words, the animation cache and calls into
// other loaded programs. Calls that answer later (connect, HTTP) hand the
// calling VM to the service, which holds it counted until the answer is
// applied on a tick.
#include <cstdint>

#include "cpci/host/device.h"
#include "codec/BytesUtils.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "kavro/map/GameMap.h"
#include "kavro/resource/animatecache.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "kavro/world/GameWorld.h"
#include "lib/string.h"

namespace {

template <typename T>
_object* obj(T* p) {
    return reinterpret_cast<_object*>(p);
}

bool breaks_lines(_wstring* s) {
    for (int i = 0; i < s->length; ++i)
        if (s->units[i] == '\r' || s->units[i] == '\n' || s->units[i] == 0)
            return true;
    return false;
}

_DownloadPackage* package(_uivm* vm, int32_t handle) {
    return sc_need_as<_DownloadPackage>(vm, handle, TAG_DOWNLOADPACKAGE);
}

// 0x0047 and 0x0050. A header table or body of another kind goes as none.
int http_request(_uivm* vm, int32_t* a, bool quiet) {
    _wstring* url = sc_string(vm, a[0]);
    if (!url)
        return 0;
    _object* headers = nullptr;
    _object* body = nullptr;
    if (!sc_may(vm, a[2], TAG_SORTHASHTABLE, &headers))
        headers = nullptr;
    if (!sc_may(vm, a[3], TAG_BYTEARR, &body))
        body = nullptr;
    return sc_return(vm, DownloadPackage_create(url, a[1] & 0xFF, reinterpret_cast<_bytearr*>(body),
                                                reinterpret_cast<tag_sorthashtable*>(headers), quiet ? nullptr : vm,
                                                quiet ? 1 : 0));
}

_uivm* program_vm(_wstring* name) {
    _GTLManager* m = gtlm_current();
    _GTL* p = m && name ? GTLM_getVMGame(m, name) : nullptr;
    _uivm* vm = p ? GTL_getVM(p) : nullptr;
    if (p)
        object_free(obj(p));
    return vm;
}

// Arguments for another program's function: an int array goes as it is,
// anything else as no arguments.
_intarr* argument_words(_uivm* vm, int32_t handle) {
    _object* o = handle ? uivm_followPointer(vm, handle) : nullptr;
    return o && o->tag == TAG_INTARR ? reinterpret_cast<_intarr*>(o) : nullptr;
}

uint32_t isqrt64(uint64_t v) {
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return static_cast<uint32_t>(r);
}

}  // namespace

int syscall_client(_uivm* vm, int number, int32_t* a) {
    GameMain* game = GameMain::getInstance();
    _GameWorld* world = GameMain::getWorldNR();
    switch (number & 0xFFFF) {
    case 0x0042:
        if (game)
            game->exitGame();
        return 0;
    case 0x0043:
        // Refused as the HTTP client refuses such a URL: CR, LF or NUL
        // would let the text end the host's intent early.
        if (_wstring* url = sc_string(vm, a[0]))
            if (!breaks_lines(url))
                extapi_OpenWapPage(url);
        return 0;
    case 0x0044: {
        _wstring* to = sc_string(vm, a[0]);
        _wstring* text = sc_string(vm, a[1]);
        if (to && text)
            SendSMSMessage(to, text);
        return 0;
    }
    case 0x0045:
        if (_wstring* address = sc_string(vm, a[0]))
            if (game)
                game->connectServer(vm, address);
        return 0;
    case 0x0046:
        if (game)
            game->disConnectServer();
        return 0;
    case 0x0047:
        return http_request(vm, a, false);
    case 0x0050:
        return http_request(vm, a, true);
    case 0x0048:
        if (_DownloadPackage* p = package(vm, a[0]))
            DownloadPackage_cancelDownload(p);
        return 0;
    case 0x0049: {
        _DownloadPackage* p = package(vm, a[0]);
        return p ? sc_return(vm, DownloadPackage_getDownloadData(p)) : 0;
    }
    case 0x0051: {
        _DownloadPackage* p = package(vm, a[0]);
        return p ? DownloadPackage_getState(p) : 0;
    }
    case 0x005A: {
        _DownloadPackage* p = package(vm, a[0]);
        return p ? DownloadPackage_getProgress(p) : 0;
    }
    case 0x005B: {
        _DownloadPackage* p = package(vm, a[0]);
        return p ? DownloadPackage_getBodySize(p) : 0;
    }
    case 0x0058: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR);
        return bytes ? sc_return(vm, BytesUtils::gzipInflate(bytes)) : 0;
    }
    case 0x0059: {
        int64_t v = a[0];
        return static_cast<int>(isqrt64(static_cast<uint64_t>(v < 0 ? -v : v)));
    }
    case 0x0060:
        return a[0] == INT32_MIN ? a[0] : (a[0] < 0 ? -a[0] : a[0]);
    case 0x0061:
        return world ? sc_return_borrowed(vm, obj(world)) : 0;
    case 0x0065: {
        _wstring* name = sc_string(vm, a[0]);
        _object* value = name ? GameWorld_readGameData(world, obj(name)) : nullptr;
        if (value && value->tag == TAG_UASEGMENT) {
            auto* segment = reinterpret_cast<_UASegment*>(value);
            UASegment_flush(segment);
            UASegment_reset(segment);
        }
        return sc_return(vm, value);
    }
    case 0x0066: {
        _wstring* name = sc_string(vm, a[0]);
        _object* value = a[1] ? uivm_followPointer(vm, a[1]) : nullptr;
        if (name && assertNotNull1(value, vm))
            GameWorld_saveGameData(world, obj(name), value);
        return 0;
    }
    case 0x0067:
        if (_wstring* name = sc_string(vm, a[0]))
            GameWorld_removeGameData(world, obj(name));
        return 0;
    case 0x0071:
        return world ? world->stage : 0;
    case 0x0072:
        return world ? world->targetMapKey : 0;
    case 0x0073:
        return world ? world->targetMapInstance : 0;
    case 0x0078:
        animatecache_clear();
        return 0;
    case 0x007A:
        if (_wstring* name = sc_string(vm, a[0]))
            animatecache_release_resource(name);
        return 0;
    case 0x007B: {
        _wstring* name = string_create4("varSerial");
        _object* serial = GLOBAL && name ? GLOBAL->getObject(name) : nullptr;
        if (name)
            object_free(obj(name));
        return sc_return(vm, serial);
    }
    case 0x0B00:
        if (game)
            game->resetClent(a[0]);
        return 0;
    case 0x0B01:
        // The background loader saves what has arrived and drops its
        // pending loads on each pass while the switch is on.
        if (world)
            world->discardLoads = a[0] == 1 ? 1 : 0;
        return 0;
    case 0x0B02: {
        _wstring* function = sc_string(vm, a[2]);
        _wstring* name = function ? sc_string(vm, a[1]) : nullptr;
        if (!name)
            return 0;
        _uivm* target = program_vm(name);
        if (!target)
            return 0;
        int r = uivm_callback(target, function, argument_words(vm, a[0]));
        object_free(obj(target));
        return r;
    }
    case 0x0B03: {
        _wstring* name = sc_string(vm, a[0]);
        _GTLManager* m = gtlm_current();
        return name && m && GTLM_hasUI(m, name) ? 1 : 0;
    }
    case 0x0B04: {
        _wstring* name = sc_string(vm, a[0]);
        if (!name || a[1] == 0)
            return 0;
        _uivm* target = program_vm(name);
        if (!target)
            return 0;
        int r = uivm_callback_by_id(target, a[1], argument_words(vm, a[2]));
        object_free(obj(target));
        return r;
    }
    default:
        return 0;
    }
}
