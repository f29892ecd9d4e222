// The resource manager: names and folders, the local index, lookup,
// requests and arrivals, delivery by kind, saving, bundles and prefetch.
// The segment-facing operations (requests, answers, the version sync) live
// in resourcesegments.cpp.
//
// Sections: records and monitors; construction; names and folders; the
// index; lookup; arrivals; delivery; saving; bundles and clearing; prefetch.
#include "kavro/resource/resourcemanager.h"

#include "lib/log.h"

#include <cstring>

#include "cpci/host/device.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/clientdata.h"
#include "kavro/resource/resfile.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resscope.h"
#include "kavro/resource/resservices.h"
#include "lib/file.h"
#include "lib/hashtable.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/safename.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// The same file name is used in the shipped and the writable folder. isAcceptableName refuses it
// as a resource name, so an arriving file cannot replace the index.
const char kIndexFile[] = "client.data";
// The newest manager. The destructor clears it only if it still points at the manager being
// destroyed.
ResourceManager* g_instance = nullptr;

// Adds a reference and returns the same pointer, or null for null. The casts hold only for structs
// that begin with the object head.
template <typename T>
T* ref(T* value) {
    return value ? reinterpret_cast<T*>(object_addref(reinterpret_cast<_object*>(value))) : nullptr;
}

void put(_hashtable* table, _wstring* name, _object* value) {
    if (table)
        hashtable_insert(table, &name->head, value);
}

// Order of the kind test: ".png" comes before ".etd" although its number is
// larger, and ".jpg" is never tested, so such names have no kind.
struct KindEnding {
    const char* ending;
    int kind;
};
// The first matching ending wins, and resourceType returns its kind. A new kind also needs a case
// in ResourceNotify if its bytes must go somewhere.
const KindEnding kKindEndings[] = {
    {".pkg", RES_KIND_PKG}, {".ctn", RES_KIND_CTN}, {".ruk", RES_KIND_RUK}, {".etf", RES_KIND_ETF},
    {".png", RES_KIND_PNG}, {".etd", RES_KIND_ETD}, {".mid", RES_KIND_MID}, {".mp3", RES_KIND_MP3},
    {".ak", RES_KIND_AK},   {".ep", RES_KIND_EP},   {".pec", RES_KIND_PEC}, {".wav", RES_KIND_WAV},
};

// Selector 0 is the shipped folder and 1 the writable one, as init() uses them. An installed
// service takes the place of the platform call.
_wstring* folder_path(int selector) {
    return RES_SERVICES.folderPath ? RES_SERVICES.folderPath(selector) : GetAndroidPrivateFilesPath(selector);
}

// Expects the local name, as made by getLocalName, because ".etf" files are stored under a
// different name than the one requested.
int in_package(_wstring* name) {
    return RES_SERVICES.existInPackage ? RES_SERVICES.existInPackage(name) : existInPackage(name);
}

}  // namespace

// ---------------------------------------------------------------- records and monitors

_fileinfo* fileInfo_create(_wstring* name) {
    // Registration comes first, so that the first record created already has its destructor and
    // releases its name, bytes and parts.
    resourcemanager_register_kinds();
    auto* info = reinterpret_cast<_fileinfo*>(object_create(TAG_FILEINFO, sizeof(_fileinfo)));
    if (info)
        info->name = ref(name);
    return info;
}

// Also the registered destructor of TAG_FILEINFO. Parts of an unfinished transfer go with the
// record.
void fileInfo_free(_fileinfo* info) {
    if (!info)
        return;
    release_field(info->name);
    release_field(info->data);
    release_field(info->parts);
    Memory_Free(info);
}

namespace {

_resMonitor* resmonitor_create() {
    resourcemanager_register_kinds();
    auto* m = reinterpret_cast<_resMonitor*>(object_create(TAG_RESMONITOR, sizeof(_resMonitor)));
    if (m)
        m->resReady = resmonitor_resReady;
    return m;
}

}  // namespace

void resmonitor_resReady(_object* owner, _wstring* /*name*/, _object* resource) {
    // The owner arrives as a plain object, so its tag is checked before the cast; any other kind
    // of owner is ignored.
    if (!object_has_tag(owner, TAG_RESMONITOR))
        return;
    auto* m = reinterpret_cast<_resMonitor*>(owner);
    _object* old = m->resource;
    // The new reference is taken before the old one is dropped. If the same object is delivered
    // twice, it is not freed in between.
    m->resource = resource ? object_addref(resource) : nullptr;
    if (old)
        object_free(old);
    // Set for a null resource too: a failed load counts as finished and cannot hold up the whole
    // prefetch. requestResourceAsynCheck tells the two apart.
    m->ready = 1;
    if (ResourceManager* rm = ResourceManager::getInstance())
        rm->requestResourceAsynCheckFinished();
}

void resmonitor_free(_resMonitor* monitor) {
    if (!monitor)
        return;
    release_field(monitor->resource);
    Memory_Free(monitor);
}

// ---------------------------------------------------------------- construction

ResourceManager::ResourceManager() {
    // Published before init(), so code that init() reaches can already find the manager through
    // getInstance().
    g_instance = this;
    init();
}

ResourceManager::~ResourceManager() {
    uninit();
    if (g_instance == this)
        g_instance = nullptr;
}

ResourceManager* ResourceManager::getInstance() { return g_instance; }

// The order matters: the folders give the path of the index, the shipped copy is put in place, the
// tables are made, and only then is the index read into them.
void ResourceManager::init() {
    indexLoaded = 0;
    lastSyncMode = 0;
    shippedFolder = folder_path(0);
    writableFolder = folder_path(1);
    indexFolder = writableFolder ? string_create1(writableFolder) : nullptr;
    // First run: the shipped index seeds the writable one.
    _wstring* local = writableFolder ? string_concat1(writableFolder, kIndexFile) : nullptr;
    // Only a missing local index is seeded. One that exists is kept, however it differs from the
    // shipped one.
    if (local && !resfile_exists(local)) {
        _wstring* shipped = shippedFolder ? string_concat1(shippedFolder, kIndexFile) : nullptr;
        _bytearr* seed = shipped ? file_read_data(shipped) : nullptr;
        if (seed)
            resfile_write(local, seed->data, seed->length);
        release_field(seed);
        release_field(shipped);
    }
    release_field(local);
    // The three tables must exist before the load below: it fills two of them, and the received
    // table is the key of the monitor it takes.
    knownTable = hashtable_create(4);
    receivedTable = hashtable_create(4);
    indexTable = hashtable_create(4);
    LoadClentDataFile();
    saveMode = 1;
    prefetchTable = hashtable_create(4);
}

void ResourceManager::uninit() {
    release_field(prefetchTable);
    {
        MonitorScope guard(receivedTable);
        release_field(knownTable);
        release_field(indexTable);
    }
    // The monitor's key is the table itself: released after its last use.
    release_field(receivedTable);
    release_field(shippedFolder);
    release_field(writableFolder);
    release_field(indexFolder);
}

// Rereads everything from disk. Arrived bytes that were not saved before go away with the tables.
void ResourceManager::reset() {
    uninit();
    init();
}

// Drops nothing from memory; it only writes the index table to the index file.
void ResourceManager::Clear() { SaveResourceInfo(1, 0); }

// ---------------------------------------------------------------- names and folders

void ResourceManager::logRefused(const char* where, _wstring* name) {
    char* utf8 = name ? string_to_char(name) : nullptr;
    KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "%s: refused name \"%s\"", where, utf8 ? utf8 : "(null)");
    if (utf8)
        Memory_Free(utf8);
}

// The caller owns the returned reference and must release it. For the manager's shared tables the
// monitor of the received table should be held around the call.
_fileinfo* ResourceManager::lookup(_hashtable* table, _wstring* name) {
    return table && name ? reinterpret_cast<_fileinfo*>(hashtable_search(table, &name->head)) : nullptr;
}

// The gate for every path the manager builds from a name: getLocalName calls it, and
// GetAbsoluteName goes through getLocalName.
bool ResourceManager::isAcceptableName(_wstring* name) {
    if (!safename_is_plain_w(name))
        return false;
    // The engine's own files are never resources.
    for (const char* own : {"client.data", "ficon.ruk", "dumpFile.dat"})
        if (string_equals_with_char(name, own))
            return false;
    return true;
}

// The result steers both the delivery in ResourceNotify and the renaming of ".etf" files in
// getLocalName.
int ResourceManager::resourceType(_wstring* name) {
    if (!name)
        return RES_KIND_NONE;
    for (const KindEnding& k : kKindEndings)
        if (string_ends_with_char(name, k.ending))
            return k.kind;
    return RES_KIND_NONE;
}

_wstring* ResourceManager::getLocalName(_wstring* name) {
    if (!isAcceptableName(name))
        return nullptr;
    // Only ".etf" files are stored under another name. The others get a copy of their own name, so
    // the caller releases the result in both cases.
    if (resourceType(name) != RES_KIND_ETF)
        return string_create1(name);
    // Cuts the four characters of ".etf". For "font.etf" (8 characters) and the model "big" the
    // stem is "font" and the result "font_big.etf.gz"; without a model it is "font_.etf.gz".
    _wstring* stem = string_sub_string(name, 0, name->length - 4);
    _wstring* model = RES_SERVICES.uiModel ? RES_SERVICES.uiModel() : nullptr;
    _wstring* local = stem ? string_concat1(stem, "_") : nullptr;
    if (local && model)
        string_append(local, model);
    if (local)
        string_append_char(local, ".etf.gz");
    release_field(stem);
    release_field(model);
    // The UI model comes from the host: the joined name is checked again.
    if (local && !safename_is_plain_w(local)) {
        ResourceManager::logRefused("getLocalName", local);
        release_field(local);
    }
    return local;
}

_wstring* ResourceManager::getResDir(int writable) {
    _wstring* folder = writable ? writableFolder : shippedFolder;
    return folder ? string_create1(folder) : nullptr;
}

// Folder and name are joined with nothing between them, so the folder strings must end in their
// own separator. A refused name or an unknown folder gives null, which callers test before they
// touch the disk.
_wstring* ResourceManager::GetAbsoluteName(int writable, _wstring* name) {
    _wstring* folder = writable ? writableFolder : shippedFolder;
    _wstring* local = folder ? getLocalName(name) : nullptr;
    _wstring* path = local ? string_concat(folder, local) : nullptr;
    release_field(local);
    return path;
}

// Asks only the known table. A name that dropStoredCopy has taken out is no longer counted,
// although its index record remains.
bool ResourceManager::isManagerResource(_wstring* name) {
    MonitorScope guard(receivedTable);
    return name && knownTable && hashtable_containkey(knownTable, &name->head);
}

// ---------------------------------------------------------------- the index

namespace {

// What load_record needs besides the record itself: the shipped records to fall back on, and a
// flag that a record was dropped or altered, which makes the manager ask for a version sync.
struct IndexLoad {
    ResourceManager* rm;
    _hashtable* shipped;
    bool changed;
};

// These names are not checked here. The table is only searched with names that load_record has
// already accepted.
void collect_shipped(void* context, _wstring* name, int version, int size) {
    _fileinfo* info = fileInfo_create(name);
    if (!info)
        return;
    info->version = version;
    info->size = size;
    put(static_cast<_hashtable*>(context), name, &info->head);
    object_free(&info->head);
}

// Called for each record of the local index. A record whose file is in the writable folder is kept
// as it is. Otherwise it is set to what the package really holds, or to zero when there is no
// copy. For example, a record with version 5 and size 900 whose file is gone, while the package
// has version 3 and size 700, becomes 3 and 700 and marks the load as changed.
void load_record(void* context, _wstring* name, int version, int size) {
    auto* load = static_cast<IndexLoad*>(context);
    ResourceManager* rm = load->rm;
    if (!ResourceManager::isAcceptableName(name)) {
        ResourceManager::logRefused("client.data", name);
        // The refused record is left out of the tables, so memory and file now differ, and a sync
        // is asked for.
        load->changed = true;
        return;
    }
    _fileinfo* info = fileInfo_create(name);
    if (!info)
        return;
    info->version = version;
    info->size = size;
    _wstring* path = rm->GetAbsoluteName(1, name);
    // Only the presence of the file is tested; its size is not compared with the record.
    if (!path || !resfile_exists(path)) {
        _fileinfo* shipped = ResourceManager::lookup(load->shipped, name);
        _wstring* local = shipped ? rm->getLocalName(name) : nullptr;
        // A shipped record alone is not enough: the file itself must be in the package under its
        // local name.
        if (shipped && local && in_package(local)) {
            if (shipped->version != version || shipped->size != size) {
                info->version = shipped->version;
                info->size = shipped->size;
                load->changed = true;
            }
        } else {
            // No copy exists anywhere, so the record must not go on claiming the old version.
            info->version = 0;
            info->size = 0;
            load->changed = true;
        }
        release_field(local);
        release_field(shipped);
    }
    release_field(path);
    // Valid even at version 0: findResource takes any other value as a request under way or a
    // stale file and would refuse to look in the folders.
    info->valid = 1;
    {
        MonitorScope guard(rm->receivedTable);
        // Both tables share one record, so a version or valid flag changed through one is seen
        // through the other.
        put(rm->knownTable, name, &info->head);
        put(rm->indexTable, name, &info->head);
    }
    object_free(&info->head);
}

void set_need_sync(int value) {
    if (RES_SERVICES.setGlobalInt)
        RES_SERVICES.setGlobalInt("needSyncVersion", value);
}

}  // namespace

void ResourceManager::LoadClentDataFile() {
    {
        // Clears only the known table; load_record then puts each accepted record into both
        // tables.
        MonitorScope guard(receivedTable);
        if (knownTable)
            hashtable_clear(knownTable);
    }
    _wstring* path = indexFolder ? string_concat1(indexFolder, kIndexFile) : nullptr;
    _bytearr* file = path ? resfile_read(path) : nullptr;
    release_field(path);
    IndexLoad load{this, hashtable_create(5), false};
    // A file whose count cannot be read counts as missing; one cut short
    // keeps the records before the cut.
    int read = -1;
    if (file) {
        _wstring* shippedPath = shippedFolder ? string_concat1(shippedFolder, kIndexFile) : nullptr;
        // The shipped index is read only when a local one exists, because it serves just to
        // correct the local records.
        _bytearr* shipped = shippedPath ? file_read_data(shippedPath) : nullptr;
        clientdata_read(shipped, collect_shipped, load.shipped);
        release_field(shipped);
        release_field(shippedPath);
        // Package lookups go through the host while the records are checked.
        int host = RES_SERVICES.setFilesThroughHost ? RES_SERVICES.setFilesThroughHost(1) : 0;
        read = clientdata_read(file, load_record, &load);
        // Puts back the setting found before the read, so the switch lasts only for this walk.
        if (RES_SERVICES.setFilesThroughHost)
            RES_SERVICES.setFilesThroughHost(host);
    }
    release_field(file);
    release_field(load.shipped);
    // Without a readable index there are no versions to compare, so the index counts as not loaded
    // and a sync is needed.
    if (read < 0) {
        indexLoaded = 0;
        set_need_sync(1);
        return;
    }
    indexLoaded = 1;
    // A sync is asked for only when a record was refused or corrected. An index that matches the
    // files leaves the flag at 0.
    set_need_sync(load.changed ? 1 : 0);
}

// ---------------------------------------------------------------- lookup

_bytearr* ResourceManager::findResource(_wstring* name) {
    // This one name gives null at once, with no log line and no look at the tables or folders.
    if (!name || string_equals_with_char(name, "BaseWhite.png"))
        return nullptr;
    if (!isAcceptableName(name)) {
        ResourceManager::logRefused("findResource", name);
        return nullptr;
    }
    _bytearr* data = nullptr;
    {
        MonitorScope guard(receivedTable);
        // Arrived bytes in memory come first: they may be newer than the file on disk until the
        // next save.
        _fileinfo* known = ResourceManager::lookup(knownTable, name);
        if (known && known->data) {
            // Counts are not atomic: another thread gets its own copy, so
            // the loop's references to arrived bytes stay the loop's alone.
            if (ResourceAsyncLoader::onLoaderThread()) {
                data = bytearr_create(known->data->length);
                if (data && data->length)
                    memcpy(data->data, known->data->data, static_cast<size_t>(data->length));
            } else {
                data = ref(known->data);
            }
        }
        release_field(known);
        // Requested and not yet arrived, or declared stale: an old copy in a
        // folder is not the file.
        _fileinfo* indexed = ResourceManager::lookup(indexTable, name);
        // A name without an index record is not stale, so files the index does not list can still
        // be read from the folders.
        bool stale = indexed && indexed->valid != 1;
        release_field(indexed);
        if (stale) {
            // A stale record outweighs bytes found above, so these are released instead of
            // returned.
            release_field(data);
            return nullptr;
        }
    }
    // The disk is read after the monitor is given up, so arrivals on another thread do not wait
    // for file access.
    return data ? data : localLoadResource(name);
}

// Makes findResource return null for the name until its record is valid again, even if the package
// still holds a copy. The record is marked first and the file removed after, so a lookup in
// between does not pick up the old file.
void ResourceManager::dropStoredCopy(_wstring* name) {
    if (!name || !isAcceptableName(name)) {
        ResourceManager::logRefused("dropStoredCopy", name);
        return;
    }
    {
        MonitorScope guard(receivedTable);
        _fileinfo* info = ResourceManager::lookup(indexTable, name);
        // The mark needs a record to sit on, so a name the index does not know gets a new one.
        if (!info && (info = fileInfo_create(name)) != nullptr)
            hashtable_insert(indexTable, &name->head, &info->head);
        if (info)
            info->valid = 0;
        release_field(info);
        hashtable_remove(knownTable, &name->head);
    }
    _wstring* path = GetAbsoluteName(1, name);
    if (path)
        resfile_remove(path);
    release_field(path);
}

_bytearr* ResourceManager::localLoadResource(_wstring* name) {
    _wstring* path = GetAbsoluteName(1, name);
    _bytearr* bytes = nullptr;
    // The writable copy wins over the shipped one. The shipped folder is tried only when no
    // regular file is there, not when the writable one fails to read.
    if (path && resfile_exists(path)) {
        bytes = resfile_read(path);
    } else {
        release_field(path);
        path = GetAbsoluteName(0, name);
        bytes = path ? file_read_data(path) : nullptr;
    }
    if (!bytes) {
        // Logs the path tried last: the shipped one, unless a writable file existed but could not
        // be read.
        char* utf8 = path ? string_to_char(path) : nullptr;
        KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagResources, "localLoadResource, %s, %x", utf8 ? utf8 : "(null)", 0);
        if (utf8)
            Memory_Free(utf8);
    }
    release_field(path);
    return bytes;
}

// Without create only the known table is asked. With it, an index record is reused before a new
// one is made, so both tables keep sharing one record. The caller releases the result.
_fileinfo* ResourceManager::recordFor(_wstring* name, bool create) {
    _fileinfo* info = ResourceManager::lookup(knownTable, name);
    if (!info && create) {
        info = ResourceManager::lookup(indexTable, name);
        if (!info && (info = fileInfo_create(name)) != nullptr)
            put(indexTable, name, &info->head);
        if (info)
            put(knownTable, name, &info->head);
    }
    return info;
}

// The flag tells sendRequest whether an argument was given, so a call that passes 0 can be told
// from a call without one.
void ResourceManager::requestResource(_wstring* name) { sendRequest(name, false, 0); }

void ResourceManager::requestResource(_wstring* name, int argument) { sendRequest(name, true, argument); }

// ---------------------------------------------------------------- arrivals

namespace {

// The whole file once every part is in; null while one is missing or when
// the parts together are larger than an array may be.
_bytearr* join_parts(_objectarr* parts) {
    // Summed in 64 bits: two parts of 1500000000 bytes make 3000000000, more than an int holds,
    // and the size check below would see a wrong number.
    int64_t total = 0;
    for (int i = 0; i < parts->length; ++i) {
        // An empty slot is the normal state during a transfer, so it gives null without a log
        // line.
        if (!parts->data[i])
            return nullptr;
        total += reinterpret_cast<_bytearr*>(parts->data[i])->length;
    }
    if (total > kArrayMaxBytes) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "parts too large together: %lld", static_cast<long long>(total));
        return nullptr;
    }
    _bytearr* whole = bytearr_create(static_cast<int>(total));
    // Running offset into the whole: parts of 100, 100 and 40 bytes are copied to 0, 100 and 200
    // and fill the 240 bytes exactly.
    int at = 0;
    for (int i = 0; whole && i < parts->length; ++i) {
        auto* part = reinterpret_cast<_bytearr*>(parts->data[i]);
        if (part->length)
            memcpy(whole->data + at, part->data, static_cast<size_t>(part->length));
        at += part->length;
    }
    return whole;
}

}  // namespace

// The caller holds the monitor. Part numbers run from 1 to count and land in slots 0 to count - 1.
// For a file in 3 parts, part 1 makes the 3 slots, the others fill slots 1 and 2 in either order,
// and the call that fills the last one returns the whole file. The earlier calls return null.
_bytearr* ResourceManager::storePart(_fileinfo* info, int count, int number, _bytearr* part) {
    if (count < 1 || count > kResourceMaxParts || number < 1 || number > count) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "part %d of %d refused", number, count);
        refuse_quietly("part number or count out of range");
        return nullptr;
    }
    // Part 1 always starts afresh and discards what an earlier, unfinished transfer left behind.
    // The other parts are refused until it has come, or when their count differs from the one it
    // announced.
    if (number == 1) {
        release_field(info->parts);
        info->parts = objectarr_create(count);
    } else if (!info->parts || info->parts->length != count) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "part %d of %d without a started transfer", number, count);
        refuse_quietly("part without a started transfer");
        return nullptr;
    }
    if (!info->parts) {
        refuse_quietly("no memory");
        return nullptr;
    }
    objectarr_set(info->parts, number - 1, &part->head);
    // The join is tried after every part, so a file in a single part is complete at once.
    _bytearr* whole = join_parts(info->parts);
    if (whole)
        release_field(info->parts);
    return whole;
}

void ResourceManager::receiveWhole(_wstring* name, int version, _bytearr* data) {
    if (!isAcceptableName(name)) {
        ResourceManager::logRefused("receiveResource", name);
        refuse_quietly("name is not one plain component");
        return;
    }
    if (!data)
        return;
    bool requested = false;
    {
        MonitorScope guard(receivedTable);
        // A record in the received table is what shows that the file was requested; records in the
        // known or index table do not count here.
        _fileinfo* info = ResourceManager::lookup(receivedTable, name);
        if (info) {
            release_field(info->data);
            // The record shares the caller's bytes by a reference of its own. They stay in memory
            // until a save has written them.
            info->data = ref(data);
            info->version = version;
            info->size = data->length;
            // Ends the stale state, so lookups of this record accept the file again.
            info->valid = 1;
            requested = true;
            object_free(&info->head);
        }
    }
    // A file nobody asked for is dropped.
    if (requested)
        ResourceNotify(name, version, data);
    else
        refuse_quietly("nobody asked for the file");
}

void ResourceManager::receivePart(_wstring* name, int version, int count, int number, _bytearr* part) {
    if (!isAcceptableName(name)) {
        ResourceManager::logRefused("receiveSegResource", name);
        refuse_quietly("name is not one plain component");
        return;
    }
    if (!part)
        return;
    _bytearr* whole = nullptr;
    {
        MonitorScope guard(receivedTable);
        _fileinfo* info = ResourceManager::lookup(receivedTable, name);
        if (!info) {
            refuse_quietly("nobody asked for the file");
            return;
        }
        whole = storePart(info, count, number, part);
        if (whole) {
            release_field(info->data);
            // One reference goes to the record and the one from storePart stays here, so the bytes
            // live through the notification below even if the record lets go of them.
            info->data = ref(whole);
            info->version = version;
            info->size = whole->length;
            info->valid = 1;
        }
        object_free(&info->head);
    }
    if (whole) {
        // Called with the monitor given up, because the handlers reach into other subsystems and
        // may ask the manager for more files. The version is the one sent with the part that
        // completed the file.
        ResourceNotify(name, version, whole);
        object_free(&whole->head);
    }
}

// ---------------------------------------------------------------- delivery

void ResourceManager::ResourceNotify(_wstring* name, int version, _bytearr* bytes) {
    // Sends the bytes to the consumer of their kind. Kinds without a case, such as ".png" or
    // ".mp3", are only reported through the service call at the end, which runs for every kind.
    switch (resourceType(name)) {
    case RES_KIND_PKG: {
        if (RES_SERVICES.recvMap)
            RES_SERVICES.recvMap(bytes);
        _object* pkg = prefetchTable ? hashtable_search(prefetchTable, &name->head) : nullptr;
        // The map package is not part of a prefetch, so there are no images to fetch. The break
        // leaves only the switch, and the arrival is still reported below.
        if (!pkg)
            break;
        _objectarr* images = RES_SERVICES.pveNpcImages ? RES_SERVICES.pveNpcImages() : nullptr;
        for (int i = 0; images && i < images->length; ++i) {
            auto* image = reinterpret_cast<_wstring*>(images->data[i]);
            if (!image)
                continue;
            _resMonitor* m = resmonitor_create();
            if (!m)
                continue;
            // The monitor goes into the table before the request, because the request can be
            // answered at once and the check must then find it.
            put(prefetchTable, image, &m->head);
            animatecache_request_animate(&m->head, image);
            object_free(&m->head);
        }
        release_field(images);
        // The package counts as ready only after its images have their monitors. Marked earlier,
        // it could let the check find everything ready while images were still to be added.
        reinterpret_cast<_resMonitor*>(pkg)->ready = 1;
        object_free(pkg);
        // Needed even if all images were answered at once: those checks still saw the package as
        // not ready, and no later answer would raise the event.
        requestResourceAsynCheckFinished();
        break;
    }
    case RES_KIND_CTN:
        animatecache_recv_animate(name, bytes);
        break;
    case RES_KIND_RUK:
    case RES_KIND_AK:
    case RES_KIND_EP:
        if (ResourceAsyncLoader* loader = ResourceAsyncLoader::getInstance()) {
            int kind = resourceType(name) == RES_KIND_RUK ? LOAD_IMAGE : resourceType(name) == RES_KIND_AK ? LOAD_BODY
                                                                                                           : LOAD_EQUIP;
            // Decoding is left to the background pass; its result comes back to the animation
            // cache through the loader's deliver().
            loader->addLoad(kind, name, bytes);
        }
        break;
    case RES_KIND_ETF:
        if (RES_SERVICES.recvEtf)
            RES_SERVICES.recvEtf(name, bytes);
        break;
    case RES_KIND_PEC:
        if (RES_SERVICES.recvPec)
            RES_SERVICES.recvPec(name, bytes);
        break;
    default:
        break;
    }
    if (RES_SERVICES.revcFile)
        RES_SERVICES.revcFile(name, version);
}

// ---------------------------------------------------------------- saving

bool ResourceManager::writeFile(_wstring* name, _bytearr* bytes) {
    // A refused name gives no path, so it counts as a failed write like missing bytes do.
    _wstring* path = GetAbsoluteName(1, name);
    bool ok = path && bytes && resfile_write(path, bytes->data, bytes->length);
    release_field(path);
    return ok;
}

void ResourceManager::SaveSingleFile(_wstring* name, _bytearr* bytes) {
    if (!isAcceptableName(name)) {
        ResourceManager::logRefused("SaveSingleFile", name);
        return;
    }
    writeFile(name, bytes);
    {
        MonitorScope guard(receivedTable);
        if (receivedTable)
            hashtable_remove(receivedTable, &name->head);
    }
    // The index is written after the file, so it is not on disk ahead of the file it describes.
    SaveResourceInfo(1, 0);
}

void ResourceManager::SaveClientData() {
    // The files are written before their bytes leave memory, so a lookup in
    // between finds one or the other.
    _vector* pending = vector_create();
    {
        MonitorScope guard(receivedTable);
        for (uint32_t b = 0; receivedTable && pending && b < receivedTable->bucketCount; ++b)
            for (_hashentry* e = receivedTable->buckets[b]; e; e = e->next)
                if (reinterpret_cast<_fileinfo*>(e->value)->data)
                    vector_add(pending, e->value);
    }
    for (int i = 0; i < vector_size(pending); ++i) {
        auto* info = reinterpret_cast<_fileinfo*>(vector_get_noref(pending, i));
        _bytearr* data = nullptr;
        {
            // A reference is taken under the monitor and the write runs without it, so a slow disk
            // does not block arrivals or lookups.
            MonitorScope guard(receivedTable);
            data = ref(info->data);
        }
        // A file that cannot be written keeps its bytes for the next save.
        if (!data || !writeFile(info->name, data)) {
            release_field(data);
            continue;
        }
        MonitorScope guard(receivedTable);
        // Newer bytes may have arrived during the write. Then the pointers differ, and the record
        // stays in the table for the next save to write them.
        if (info->data == data) {
            release_field(info->data);
            hashtable_remove(receivedTable, &info->name->head);
        }
        object_free(&data->head);
    }
    release_field(pending);
    SaveResourceInfo(1, 0);
}

// With 1 the index table is written, with 0 the known table, both to the same file. Other values
// do nothing.
void ResourceManager::SaveResourceInfo(int which, int /*flag*/) {
    if (which != 0 && which != 1)
        return;
    _bytearr* file = nullptr;
    {
        MonitorScope guard(receivedTable);
        // The tables are turned into bytes under the monitor; the disk write follows outside it.
        file = clientdata_write(which == 1 ? indexTable : knownTable);
    }
    _wstring* path = file && indexFolder ? string_concat1(indexFolder, kIndexFile) : nullptr;
    if (path)
        resfile_write(path, file->data, file->length);
    release_field(path);
    release_field(file);
}

// ---------------------------------------------------------------- bundles and clearing

namespace {

// Called for each file of a bundle. The file is written before its record changes, so a failed
// write leaves the old version in the index and a later sync can still see the difference.
void install_bundle_file(void* context, _wstring* name, int version, _bytearr* bytes) {
    auto* rm = static_cast<ResourceManager*>(context);
    if (!ResourceManager::isAcceptableName(name)) {
        ResourceManager::logRefused("bundle", name);
        return;
    }
    _wstring* path = rm->GetAbsoluteName(1, name);
    bool written = path && resfile_write(path, bytes->data, bytes->length);
    release_field(path);
    if (!written)
        return;
    MonitorScope guard(rm->receivedTable);
    _fileinfo* info = ResourceManager::lookup(rm->knownTable, name);
    if (!info) {
        // Same order as recordFor: the known record, then the index record, then a new one, so
        // that both tables end up with the same record.
        info = ResourceManager::lookup(rm->indexTable, name);
        if (!info)
            info = fileInfo_create(name);
        if (!info)
            return;
        put(rm->knownTable, name, &info->head);
        put(rm->indexTable, name, &info->head);
    }
    info->valid = 1;
    info->version = version;
    info->size = bytes->length;
    if (rm->receivedTable)
        hashtable_remove(rm->receivedTable, &name->head);
    object_free(&info->head);
}

}  // namespace

void ResourceManager::receiveDownloadPackage(_bytearr* bytes) {
    bundle_read(bytes, install_bundle_file, this);
    // Written once after the whole bundle rather than after each file.
    SaveResourceInfo(1, 0);
}

void ResourceManager::ClearWholeData() {
    // Only after a sync in this mode are files deleted, and only those whose known record is not
    // valid. In other modes the resource files stay on disk.
    if (lastSyncMode == 2) {
        _vector* stale = vector_create();
        {
            // The names are gathered under the monitor and the files removed without it; the
            // vector keeps the names alive meanwhile.
            MonitorScope guard(receivedTable);
            for (uint32_t b = 0; knownTable && stale && b < knownTable->bucketCount; ++b)
                for (_hashentry* e = knownTable->buckets[b]; e; e = e->next)
                    if (reinterpret_cast<_fileinfo*>(e->value)->valid != 1)
                        vector_add(stale, e->key);
        }
        for (int i = 0; i < vector_size(stale); ++i) {
            _wstring* path = GetAbsoluteName(1, reinterpret_cast<_wstring*>(vector_get_noref(stale, i)));
            if (path)
                resfile_remove(path);
            release_field(path);
        }
        release_field(stale);
    }
    {
        // Empties the known and received tables, so open requests are forgotten and their late
        // answers refused. The index table keeps its records.
        MonitorScope guard(receivedTable);
        if (knownTable)
            hashtable_clear(knownTable);
        if (receivedTable)
            hashtable_clear(receivedTable);
    }
    _wstring* path = indexFolder ? string_concat1(indexFolder, kIndexFile) : nullptr;
    // With the local index gone, the next init() seeds it again from the shipped one.
    if (path)
        resfile_remove(path);
    release_field(path);
}

// ---------------------------------------------------------------- prefetch

void ResourceManager::requestResourceAsynSend(_objectarr* names) {
    if (!prefetchTable)
        return;
    // Drops the monitors of an earlier prefetch, so the finish check counts only the names of this
    // call.
    hashtable_clear(prefetchTable);
    for (int i = 0; names && i < names->length; ++i) {
        auto* name = reinterpret_cast<_wstring*>(names->data[i]);
        _resMonitor* m = name ? resmonitor_create() : nullptr;
        if (!m)
            continue;
        // All monitors are in place before the first request goes out. If "a" were requested and
        // answered before "b" had a monitor, the check would report the prefetch as finished with
        // "b" still to come.
        put(prefetchTable, name, &m->head);
        object_free(&m->head);
    }
    // A request can deliver at once and add monitors (a map package's
    // images): the walk goes over the names as they were.
    _vector* keys = hashtable_enumKeys(prefetchTable);
    for (int i = 0; i < vector_size(keys); ++i) {
        auto* name = reinterpret_cast<_wstring*>(vector_get_noref(keys, i));
        // Looked up anew for each name, since an earlier delivery in this loop may have replaced
        // the monitor.
        _object* m = hashtable_search(prefetchTable, &name->head);
        if (m)
            animatecache_request_animate(m, name);
        release_field(m);
    }
    release_field(keys);
}

// Raises the event when no monitor is left that is not ready. An empty table counts as finished
// too, and each later answer that finds all ready raises the event again.
void ResourceManager::requestResourceAsynCheckFinished() {
    for (uint32_t b = 0; prefetchTable && b < prefetchTable->bucketCount; ++b)
        for (_hashentry* e = prefetchTable->buckets[b]; e; e = e->next)
            if (!reinterpret_cast<_resMonitor*>(e->value)->ready)
                return;
    if (RES_SERVICES.addEvent)
        RES_SERVICES.addEvent(2015, 0);
}

bool ResourceManager::requestResourceAsynCheck(_wstring* name) {
    auto* m = name && prefetchTable ? reinterpret_cast<_resMonitor*>(hashtable_search(prefetchTable, &name->head))
                                    : nullptr;
    // Ready alone is not enough: a load that ended with nothing is ready but has no resource, so
    // the event can come while this still returns false.
    bool ok = m && m->ready && m->resource;
    release_field(m);
    return ok;
}

_object* ResourceManager::requestResourceAsynGet(_wstring* name) {
    auto* m = name && prefetchTable ? reinterpret_cast<_resMonitor*>(hashtable_search(prefetchTable, &name->head))
                                    : nullptr;
    // The monitor keeps its own reference, so the same resource can be fetched more than once; the
    // caller releases each one it gets.
    _object* resource = m && m->resource ? object_addref(m->resource) : nullptr;
    release_field(m);
    return resource;
}

void ResourceManager::requestResourceAsynClean() {
    if (prefetchTable)
        hashtable_clear(prefetchTable);
    // Clears the animation cache as a whole, not just what the prefetch brought in.
    animatecache_clear();
}

// Called by both create functions, so no record or monitor exists before its destructor is set;
// the static makes later calls do nothing.
void resourcemanager_register_kinds() {
    static const bool done = [] {
        object_set_destructor(TAG_FILEINFO, [](_object* o) { fileInfo_free(reinterpret_cast<_fileinfo*>(o)); });
        object_set_destructor(TAG_RESMONITOR, [](_object* o) { resmonitor_free(reinterpret_cast<_resMonitor*>(o)); });
        return true;
    }();
    (void)done;
}
