// Shared set-up of the resource tests: a process object (for the monitor),
// an animation cache, two fresh folders standing for the writable folder
// and the application package, and a services table of fakes that record
// what the resource layer hands upwards (segments sent, deliveries by kind,
// "RevcFile" calls, VM events, globals set, the input lock).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "framework/global.h"
#include "kavro/resource/animatecache.h"
#include "kavro/resource/resservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/string.h"
#include "tools/ctnwriter.h"

namespace restest {

using Bytes = std::vector<uint8_t>;

// Gives the resource tests a closed world: conversions between the engine's counted objects and
// standard types, small file helpers, builders for index files and segments, and Env. Env's fakes
// capture nothing and reach their data through Env::current(), so one Env at a time may live. It
// has to be built before the objects under test and outlive them, since they call into the
// services table and the cache it sets up. Tests then steer the fakes by changing Env's fields and
// read what was recorded there.
inline std::string str(_wstring* s) {
    if (!s)
        return "(null)";
    char* utf8 = string_to_char(s);
    std::string out = utf8 ? utf8 : "";
    Memory_Free(utf8);
    return out;
}

// Null gives an empty vector, so a caller cannot tell it from an array of length 0.
inline Bytes bytes_of(_bytearr* a) {
    return a ? Bytes(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length) : Bytes();
}

inline _bytearr* array_of(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!b.empty())
        memcpy(a->data, b.data(), b.size());
    return a;
}

// A counted string that goes away with the scope.
struct W {
    explicit W(const char* text) : s(string_create4(text)) {}
    // Takes over the reference the caller holds without adding one, so the caller must not free
    // the string as well.
    explicit W(_wstring* adopted) : s(adopted) {}
    ~W() {
        if (s)
            object_free(&s->head);
    }
    // A copy would free the same reference twice.
    W(const W&) = delete;
    W& operator=(const W&) = delete;
    // Lends the pointer only. A temporary W lives to the end of the full expression, which covers
    // the call it is passed to.
    operator _wstring*() const { return s; }
    _wstring* s;
};

inline void write_file(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    // On failure this leaves only the helper: the test is marked as failed, but its next lines
    // still run.
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// When the file cannot be opened, the result is false and out keeps its former content.
inline bool read_file(const std::string& path, Bytes* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = fgetc(f)) != EOF)
        out->push_back(static_cast<uint8_t>(c));
    fclose(f);
    return true;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Meant for a flat folder: entries are unlinked one by one without descending, and rmdir needs the
// folder to be empty.
inline void remove_tree(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            unlink((dir + "/" + n).c_str());
    }
    closedir(d);
    rmdir(dir.c_str());
}

// Index file bytes for records {name, version, size}.
struct Record {
    std::string name;
    int version;
    int size;
};
// Writes the layout clientdata_read takes: {"a.png", 3, 10} becomes the count 1, the name, 3 and
// 10, with the numbers as 4 bytes each.
inline Bytes index_file(const std::vector<Record>& records) {
    fixtures::BeWriter w;
    w.u32(static_cast<uint32_t>(records.size()));
    for (const Record& r : records)
        w.utf(r.name).u32(static_cast<uint32_t>(r.version)).u32(static_cast<uint32_t>(r.size));
    return w.take();
}

// A received segment of the type with the fields already encoded.
inline _UASegment* segment(int type, const Bytes& fields) {
    // The type goes in front with its high byte first, so 100 becomes the bytes 0 and 100.
    Bytes b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    b.insert(b.end(), fields.begin(), fields.end());
    return UASegment_create_received(b.data(), static_cast<int>(b.size()));
}

// Fields a kind does not carry stay empty or 0: a "map" has no name, and only "revc" sets a
// version.
struct Delivery {
    std::string what;  // "map", "etf", "pec", "revc"
    std::string name;
    int version;
    Bytes bytes;
};

class Env {
public:
    Env() {
        // Set before the fakes are installed, because they dereference it without a check.
        current() = this;
        // Published before Init starts the socket thread that reads it.
        global.reset(new CGlobal());
        GLOBAL = global.get();
        global->Init();
        static int serial = 0;
        // The process id keeps test programs running side by side apart, the serial number the
        // Envs that follow one another in one process.
        std::string base = std::string(KAVRO_TEST_OUTPUT) + "/res_" + std::to_string(getpid()) + "_" +
                           std::to_string(serial++);
        mkdir(KAVRO_TEST_OUTPUT, 0755);
        writable = base + "_w";
        shipped = base + "_p";
        mkdir(writable.c_str(), 0755);
        mkdir(shipped.c_str(), 0755);
        cache = animatecache_create();
        resservices_reset();
        // A selector other than 0 means the writable folder, 0 the package; the slash lets a file
        // name be appended directly.
        RES_SERVICES.folderPath = [](int selector) {
            return string_create4(((selector ? current()->writable : current()->shipped) + "/").c_str());
        };
        RES_SERVICES.existInPackage = [](_wstring* name) { return current()->inPackage.count(str(name)) ? 1 : 0; };
        RES_SERVICES.uiModel = [] { return string_create4("hd"); };
        RES_SERVICES.channelCode = [] { return string_create4("ch"); };
        RES_SERVICES.clientVersion = [] { return string_create4("1.0"); };
        RES_SERVICES.model = [] { return string_create4("m1"); };
        RES_SERVICES.sendRequest = [](_UASegment* s) {
            // The bytes are copied into sent and only the array made here is freed; the segment
            // itself is not released by the fake.
            _bytearr* a = UASegment_ToByteArray(s);
            current()->sent.push_back(bytes_of(a));
            object_free(&a->head);
        };
        RES_SERVICES.setGlobalInt = [](const char* name, int value) { current()->globals[name] = value; };
        // A name missing from strings gives null, not an empty string.
        RES_SERVICES.getGlobalString = [](const char* name) {
            auto it = current()->strings.find(name);
            return it == current()->strings.end() ? nullptr : string_create4(it->second.c_str());
        };
        RES_SERVICES.recvMap = [](_bytearr* b) { current()->log.push_back({"map", "", 0, bytes_of(b)}); };
        RES_SERVICES.recvEtf = [](_wstring* n, _bytearr* b) {
            current()->log.push_back({"etf", str(n), 0, bytes_of(b)});
        };
        RES_SERVICES.recvPec = [](_wstring* n, _bytearr* b) {
            current()->log.push_back({"pec", str(n), 0, bytes_of(b)});
        };
        RES_SERVICES.revcFile = [](_wstring* n, int version) {
            current()->log.push_back({"revc", str(n), version, {}});
        };
        RES_SERVICES.addEvent = [](int type, int) { current()->events.push_back(type); };
        RES_SERVICES.setInputLock = [](int locked) { current()->inputLocked = locked; };
        // Looked up at each call, so a test may change cacheMode halfway through.
        RES_SERVICES.animateCacheMode = [] { return current()->cacheMode; };
    }
    ~Env() {
        // The table is reset first, so the teardown below no longer goes through this Env's fakes.
        resservices_reset();
        object_free(&cache->head);
        // The pools the cache bound pictures into are process-wide.
        CGLTextureManager::destroy();
        CGLTextureManager::onFrameOver();
        // Withdrawn only once its socket thread has been joined.
        global.reset();
        GLOBAL = nullptr;
        remove_tree(writable);
        remove_tree(shipped);
        current() = nullptr;
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // The static inside the inline function is one pointer for the whole program, even when
    // several sources include this header.
    static Env*& current() {
        static Env* env = nullptr;
        return env;
    }

    // Picks one kind out of the log and keeps the order of arrival.
    std::vector<Delivery> of(const std::string& what) const {
        std::vector<Delivery> out;
        for (const Delivery& d : log)
            if (d.what == what)
                out.push_back(d);
        return out;
    }

    std::unique_ptr<CGlobal> global;
    std::string writable, shipped;
    _animatecache* cache = nullptr;
    std::set<std::string> inPackage;
    std::vector<Bytes> sent;
    std::map<std::string, int> globals;
    std::map<std::string, std::string> strings;
    std::vector<Delivery> log;
    std::vector<int> events;
    int inputLocked = 0;
    int cacheMode = 0;
};

}  // namespace restest
