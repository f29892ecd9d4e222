// Fuzzes the game's system calls 0x2000-0x6FFF from the sample world's
// live world program: each input starts the engine as the entry bridge
// does, with a first program that opens the world program at once
// (offline, the map package in the application folder), runs loop steps
// until the world program stands, makes calls on its VM with numbers and
// argument words the input picks (objects earlier calls made among them)
// and loop steps between them, and shuts the engine down.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/gamecalls/calls.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "jni/entry/gmain.h"
#include "kavro/world/worldservices.h"
#include "lib/string.h"
#include "tools/etfasm.h"
#include "tools/gzipwriter.h"
#include "tools/sampleworld.h"
#include "vm/syscall.h"
#include "vm/uivm.h"

namespace {

namespace sw = fixtures::sampleworld;

// The first program: opens the world program without a connection.
const char* kFirst = "module \"zelbar_connection\" id 1 stack 64\nstring \"zelbar_world\"\n"
                     "func init args 0 locals 0\nPUSH_INT -2147483648\nSYSCALL 0x3314 1 0\nRETURN\nend\n";

std::string g_folder;

// The run's folder goes when the run ends.
void remove_folder() {
    nftw(
        g_folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void prepare() {
    char dir[] = "/tmp/fuzz_gamecalls_XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_folder = dir;
    std::atexit(remove_folder);
    sw::Files files = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
    for (auto& entry : files.package)
        if (entry.first == std::string("zelbar_connection_") + sw::kUiModel + ".etf.gz")
            entry.second = fixtures::gzip_compress(etf_assemble_image(kFirst));
    // The server's files are found in the application folder instead.
    for (const auto& entry : files.server)
        files.package.push_back(entry);
    if (!sw::serve_from_folders(files, g_folder, "socket://127.0.0.1:1"))
        std::abort();
}

_uivm* world_vm() { return WORLD_SERVICES.worldProgramVm ? WORLD_SERVICES.worldProgramVm() : nullptr; }

// Steps the loop until the world program stands; its VM (a new reference).
_uivm* start() {
    gmain_create(960, 640);
    for (int step = 0; step < 40; ++step) {
        gmain_loop();
        if (_uivm* vm = world_vm())
            return vm;
    }
    return nullptr;
}

int word(const uint8_t* w, const int* pool) {
    if (w[0] & 0x80)
        return pool[w[0] % kGameCallPool];
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w[1] << 8 | w[2])));
    return static_cast<int32_t>(value << (w[0] & 0x1F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (prepare(), true);
    (void)ready;
    if (size > 4096)
        return 0;
    _uivm* vm = start();
    if (!vm)
        std::abort();
    int pool[kGameCallPool] = {};
    int next = 0;
    int calls = 0;
    for (size_t at = 0; at + kGameCallRecordBytes <= size; at += kGameCallRecordBytes) {
        const uint8_t* r = data + at;
        const int number = kGameCallFirst + (r[0] << 8 | r[1]) % kGameCallCount;
        int32_t words[kVmSyscallMaxArgs] = {};
        for (int k = 0; k < 6; ++k)
            words[k] = word(r + 2 + 3 * k, pool);
        const int result = uivm_syscall(vm, number, words);
        vm->abort = 0;
        if (uivm_followPointer(vm, result)) {
            uivm_freeAddr(vm, pool[next]);
            pool[next] = uivm_realize(vm, result);
            next = (next + 1) % kGameCallPool;
        }
        if (++calls % kGameCallsPerStep == 0) {
            gmain_loop();
            // A call may have closed the world program.
            _uivm* now = world_vm();
            if (now != vm) {
                for (int& h : pool)
                    h = 0;
            }
            object_free(reinterpret_cast<_object*>(vm));
            vm = now;
            if (!vm)
                break;
        }
    }
    for (int h : pool)
        if (vm && h)
            uivm_freeAddr(vm, h);
    if (vm)
        object_free(reinterpret_cast<_object*>(vm));
    gmain_exit();
    gmain_free();
    return 0;
}
