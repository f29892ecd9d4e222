// Download packages: starting the transfer, the HTTP client's events, and
// the results posted to the loop for the waiting scripts.
#include "kavro/ua/downloadpackage.h"


#include <utility>
#include <vector>

#include "cpci/net/http.h"
#include "cpci/threads/monitor.h"
#include "kavro/ua/uaservices.h"
#include "lib/log.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"

namespace {

void destroy_package(_object* o) { DownloadPackage_free(reinterpret_cast<_DownloadPackage*>(o)); }

// Ended transfers waiting for the loop: {package, result}. A package leaves
// this list when it is freed (after its client, so nothing is posted later).
std::vector<std::pair<_DownloadPackage*, int>> g_posted;  // monitor key: g_posted

void post(_DownloadPackage* package, int result) {
    KAVRO_SYNCHRONIZED(&g_posted);
    g_posted.emplace_back(package, result);
}

void set_state(_DownloadPackage* package, int32_t state) { __atomic_store_n(&package->state, state, __ATOMIC_RELEASE); }

// The table's first "Content-Type" entry in insertion order, or null (lent).
_wstring* content_type_of(tag_sorthashtable* headers) {
    _objectarr* keys = headers ? sorthashtable_keys(headers) : nullptr;
    _objectarr* values = keys ? sorthashtable_values(headers) : nullptr;
    _wstring* found = nullptr;
    if (keys && values)
        for (int i = 0; i < keys->length && i < values->length && !found; ++i) {
            _object* k = keys->data[i];
            _object* v = values->data[i];
            if (object_has_tag(k, TAG_WSTRING) && object_has_tag(v, TAG_WSTRING) &&
                string_equals_with_char(reinterpret_cast<_wstring*>(k), "Content-Type"))
                found = reinterpret_cast<_wstring*>(object_addref(v));
        }
    object_free(reinterpret_cast<_object*>(keys));
    object_free(reinterpret_cast<_object*>(values));
    return found;
}

void start(_DownloadPackage* p, int mode, _bytearr* body, tag_sorthashtable* headers) {
    p->http = http_create(p->url, static_cast<uint8_t>(mode), DownloadPackage_callback, p);
    if (!p->http) {
        // Left waiting, the script would never be resumed.
        KAVRO_LOGE("download refused: the HTTP client does not take the address");
        set_state(p, DOWNLOAD_FAILED);
        post(p, 0);
        return;
    }
    if (!body) {
        http_get(p->http);
        return;
    }
    if (_wstring* type = content_type_of(headers)) {
        http_add_request_header(p->http, HTTP_HEADER_CONTENT_TYPE, type);
        object_free(&type->head);
    }
    http_post(p->http, body);
}

}  // namespace

_DownloadPackage* DownloadPackage_create(_wstring* url, int mode, _bytearr* body, tag_sorthashtable* headers,
                                         _uivm* waitingVm, unsigned char quiet) {
    downloadpackage_register_kind();
    auto* p = reinterpret_cast<_DownloadPackage*>(object_create(TAG_DOWNLOADPACKAGE, sizeof(_DownloadPackage)));
    if (!p)
        return nullptr;
    p->url = reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(url)));
    p->waitingVm = reinterpret_cast<_uivm*>(object_addref(reinterpret_cast<_object*>(waitingVm)));
    p->quiet = quiet;
    set_state(p, DOWNLOAD_RUNNING);
    start(p, mode, body, headers);
    return p;
}

int DownloadPackage_getState(_DownloadPackage* package) {
    return package ? __atomic_load_n(&package->state, __ATOMIC_ACQUIRE) : DOWNLOAD_FAILED;
}

int DownloadPackage_getProgress(_DownloadPackage* package) {
    return package && package->http ? http_get_progress(package->http) : 0;
}

int DownloadPackage_getBodySize(_DownloadPackage* package) {
    return package && package->http ? http_get_body_size(package->http) : 0;
}

_bytearr* DownloadPackage_getDownloadData(_DownloadPackage* package) {
    return package && package->http ? http_get_body(package->http) : nullptr;
}

void DownloadPackage_cancelDownload(_DownloadPackage* package) {
    if (package && package->http)
        http_cancel(package->http);
}

void DownloadPackage_callback(int event, int, void* user) {
    auto* p = static_cast<_DownloadPackage*>(user);
    if (!p)
        return;
    if (event == HTTP_EVENT_DONE) {
        // The client records the status without acting on it: anything but
        // 2xx is no download.
        int status = p->http ? p->http->statusCode : 0;
        if (status < 200 || status > 299) {
            KAVRO_LOGE("download failed: status %d", status);
            set_state(p, DOWNLOAD_FAILED);
            post(p, 0);
            return;
        }
        set_state(p, DOWNLOAD_FINISHED);
        post(p, 1);
    } else if (event == HTTP_EVENT_ERROR) {
        set_state(p, DOWNLOAD_FAILED);
        post(p, 0);
    }
}

void DownloadPackage_cycle() {
    std::vector<std::pair<_DownloadPackage*, int>> taken;
    {
        KAVRO_SYNCHRONIZED(&g_posted);
        taken.swap(g_posted);
    }
    for (const auto& [p, result] : taken) {
        _uivm* vm = p->waitingVm;
        if (p->quiet || !vm)
            continue;
        p->waitingVm = nullptr;
        if (g_uaServices.resumeVm)
            g_uaServices.resumeVm(vm, result);
        object_free(reinterpret_cast<_object*>(vm));
    }
}

void DownloadPackage_free(_DownloadPackage* package) {
    if (!package)
        return;
    // First the client: once it is gone no callback reaches the package
    // (http_free detaches under the service's monitor), so the purge below
    // leaves nothing that names it.
    object_free(reinterpret_cast<_object*>(package->http));
    package->http = nullptr;
    {
        KAVRO_SYNCHRONIZED(&g_posted);
        for (size_t i = 0; i < g_posted.size();)
            if (g_posted[i].first == package)
                g_posted.erase(g_posted.begin() + static_cast<long>(i));
            else
                ++i;
    }
    object_free(reinterpret_cast<_object*>(package->url));
    object_free(reinterpret_cast<_object*>(package->waitingVm));
    Memory_Free(package);
}

void downloadpackage_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_DOWNLOADPACKAGE, destroy_package);
        return true;
    }();
    (void)done;
}
