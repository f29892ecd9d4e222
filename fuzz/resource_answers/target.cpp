// Fuzzes the resource manager's answers as the world hands them over: each
// record of the input asks for a file, or is one answer segment (a whole
// file, a part of one, the version sync reply). Arrived files are kept,
// joined and written into a folder of the run's own, which is emptied after
// every input. The manager is the one the game main object makes, over
// folders of the run's own.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/gameconfig.h"
#include "cpci/threads/monitor.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/ua/uasegment.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tools/sampleworld.h"

namespace {

std::string g_folder;

// The run's folder goes when the run ends.
void remove_folder() {
    nftw(
        g_folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The files the manager wrote go after every input.
void empty_folder() {
    const std::string written = g_folder + "/private";
    if (DIR* d = opendir(written.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                unlink((written + "/" + n).c_str());
        }
        closedir(d);
    }
}

_UASegment* received(int type, const uint8_t* fields, size_t length) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    b.insert(b.end(), fields, fields + length);
    return UASegment_create_received(b.data(), static_cast<int>(b.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GLOBAL->variables = hashtable_create(10);
        GAME_CONFIG = new GameConfig();
        char dir[] = "/tmp/fuzz_resource_answers_XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        g_folder = dir;
        std::atexit(remove_folder);
        // The game main object's manager, over an empty application folder
        // and a writable one of the run's own.
        if (!fixtures::sampleworld::serve_from_folders({}, g_folder, "socket://127.0.0.1:1"))
            std::abort();
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    ResourceManager* rm = g_gameServices.res.create();
    if (!rm)
        std::abort();
    // Records: a kind byte, a 16-bit length, that many bytes.
    for (size_t at = 0; at + 3 <= size;) {
        const int kind = data[at] & 3;
        const size_t length = std::min<size_t>(size - at - 3, static_cast<size_t>(data[at + 1] << 8 | data[at + 2]));
        const uint8_t* body = data + at + 3;
        at += 3 + length;
        if (kind == 0) {
            // A request: the name as UTF-8; a first byte with its top bit
            // set asks in parts.
            const bool parts = length > 0 && (body[0] & 0x80);
            _wstring* name = string_create3(reinterpret_cast<const char*>(body), parts ? 1 : 0,
                                            static_cast<int>(length) - (parts ? 1 : 0), STRING_UTF8);
            if (name) {
                if (parts)
                    rm->requestResource(name, body[0] & 0x7F);
                else
                    rm->requestResource(name);
                object_free(&name->head);
            }
            continue;
        }
        const int type = kind == 1 ? UASEG_RESOURCE_WHOLE : kind == 2 ? UASEG_RESOURCE_PART : UASEG_VERSION_SYNC;
        _UASegment* segment = received(type, body, length);
        if (!segment)
            continue;
        if (kind == 1) {
            rm->receiveResource(segment);
        } else if (kind == 2) {
            rm->receiveSegResource(segment);
        } else {
            _intarr* status = rm->receiveSyncVersion(segment);
            if (!status || status->length != 5)
                std::abort();
            object_free(&status->head);
        }
        if (kind != 3 && segment->handled != 1)
            std::abort();
        object_free(&segment->head);
    }
    rm->Clear();
    g_gameServices.res.destroy(rm);
    empty_folder();
    return 0;
}
