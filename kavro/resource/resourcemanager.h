// ResourceManager: every file the engine loads by name. It keeps the local
// index "client.data" of known files (writable folder), finds files in the
// writable folder or the application package, asks the game server for
// missing ones (segments 100 and 98), assembles the answers (101, and 99 in
// parts), runs the version sync (2000 and its reply), installs downloaded
// bundles and hands each arrived file to the consumer of its kind. A small
// prefetch service raises VM event 2015 once a set of resources is in.
// Owned by the game main object; the background loader and the animation
// cache use it.
#pragma once

#include <cstdint>

#include "kavro/resource/animatecache.h"
#include "lib/object.h"

struct _wstring;
struct _bytearr;
struct _hashtable;
struct _intarr;
struct _objectarr;
struct _UASegment;
struct Refusal;

// One known file (tag TAG_FILEINFO).
struct _fileinfo {
    _object head;
    int32_t version;   // the server's version; 0 when unknown
    int32_t size;      // bytes
    int32_t spare;
    _wstring* name;    // counted
    int32_t valid;     // 1 once a usable copy exists or has arrived
    _bytearr* data;    // counted: arrived bytes not yet written, or null
    _objectarr* parts; // counted: the parts of a transfer in parts, or null
};
_fileinfo* fileInfo_create(_wstring* name);
void fileInfo_free(_fileinfo* info);

// One prefetch entry (tag TAG_RESMONITOR), laid out like a resource owner up
// to its resource-ready slot, so the animation cache can call it.
struct _resMonitor {
    _object head;
    void* unusedSlots[6];
    ResourceReadyFunc resReady;  // resmonitor_resReady
    _object* resource;           // counted: the delivered object
    uint8_t ready;
};
void resmonitor_resReady(_object* monitor, _wstring* name, _object* resource);
void resmonitor_free(_resMonitor* monitor);

// Resource kinds by name ending (the endings are the configuration's).
enum ResourceKind : int {
    RES_KIND_NONE = -1,
    RES_KIND_PKG = 0,
    RES_KIND_CTN = 1,
    RES_KIND_RUK = 2,
    RES_KIND_ETF = 3,
    RES_KIND_PNG = 4,
    RES_KIND_MID = 5,
    RES_KIND_ETD = 6,
    RES_KIND_MP3 = 7,
    RES_KIND_WAV = 8,
    RES_KIND_AK = 9,
    RES_KIND_EP = 10,
    RES_KIND_PEC = 11,
};

// The most parts one transfer may announce: a part count beyond it is
// refused before any array is made.
constexpr int kResourceMaxParts = 4096;

class ResourceManager : public BaseObject {
public:
    ResourceManager();
    ~ResourceManager() override;

    // The manager the game main object made (the newest one alive), or null.
    static ResourceManager* getInstance();

    void init();
    void uninit();
    void reset();
    // Writes the arrived files and the index.
    void Clear();

    // Names. A name is usable only when it is one plain component and not
    // one of the engine's own files; every entry point that builds a path
    // from a name asks this first.
    static bool isAcceptableName(_wstring* name);
    // Logs a refused name with the place it was met.
    static void logRefused(const char* where, _wstring* name);
    // A table's record of the name (new reference), or null.
    static _fileinfo* lookup(_hashtable* table, _wstring* name);
    static int resourceType(_wstring* name);
    // New references; null for an unusable name.
    _wstring* getLocalName(_wstring* name);
    _wstring* getResDir(int writable);
    _wstring* GetAbsoluteName(int writable, _wstring* name);

    // Lookup and requests.
    _bytearr* findResource(_wstring* name);
    _bytearr* localLoadResource(_wstring* name);
    void requestResource(_wstring* name);
    void requestResource(_wstring* name, int argument);
    bool isManagerResource(_wstring* name);
    // Forgets the local copy of a file found damaged: its record is marked
    // stale (so no folder copy is served) and its stored file in the
    // writable folder removed; the next request asks the server.
    void dropStoredCopy(_wstring* name);

    // Server answers (the world's packet handler); both mark the segment
    // handled whatever it holds. An answer that stores nothing names why in
    // *why when given: a field cut short, a refused name, nobody asked for
    // the file, or a part outside its transfer.
    void receiveResource(_UASegment* segment, Refusal* why = nullptr);
    void receiveSegResource(_UASegment* segment, Refusal* why = nullptr);
    // The same, from fields already read.
    void receiveWhole(_wstring* name, int version, _bytearr* data);
    void receivePart(_wstring* name, int version, int count, int number, _bytearr* part);

    // Delivery to the consumer of the name's kind, then "RevcFile".
    void ResourceNotify(_wstring* name, int version, _bytearr* bytes);

    // Saving.
    void SaveSingleFile(_wstring* name, _bytearr* bytes);
    void SaveClientData();
    void SaveAllFile() { SaveClientData(); }
    void SaveResourceInfo(int which, int flag);

    // Index, sync and bundles.
    void LoadClentDataFile();
    void ClearWholeData();
    void receiveDownloadPackage(_bytearr* bytes);
    void requstSyncVersion(int emptyList, int compress);
    // The list sent in segment 2000 (before compression).
    _bytearr* syncVersionList(int emptyList);
    _intarr* receiveSyncVersion(_UASegment* segment, Refusal* why = nullptr);

    // Prefetch.
    void requestResourceAsynSend(_objectarr* names);
    bool requestResourceAsynCheck(_wstring* name);
    _object* requestResourceAsynGet(_wstring* name);
    void requestResourceAsynClean();
    void requestResourceAsynCheckFinished();

    _hashtable* prefetchTable = nullptr;  // name -> _resMonitor
    _wstring* shippedFolder = nullptr;
    _wstring* writableFolder = nullptr;
    _wstring* indexFolder = nullptr;
    // name -> _fileinfo. The loader thread looks files up too, so all three
    // tables are used under the monitor keyed by the received table.
    _hashtable* knownTable = nullptr;
    _hashtable* receivedTable = nullptr;
    _hashtable* indexTable = nullptr;
    uint8_t indexLoaded = 0;
    uint8_t lastSyncMode = 0;
    int32_t saveMode = 0;

private:
    _fileinfo* recordFor(_wstring* name, bool create);
    void sendRequest(_wstring* name, bool withArgument, int argument);
    // Stores part number (from 1) of count into the record; the joined file
    // once every part is in, else null. Part 1 (re)starts a transfer; any
    // other part needs one started with the same count. Monitor held.
    static _bytearr* storePart(_fileinfo* info, int count, int number, _bytearr* part);
    void storeSyncPart(_fileinfo* info, int version, int count, int number, _bytearr* part);
    void keepOrSave(_fileinfo* info, _bytearr* whole);
    bool writeFile(_wstring* name, _bytearr* bytes);
};

// Registers how TAG_FILEINFO/TAG_RESMONITOR records are freed (also done on first create).
void resourcemanager_register_kinds();
