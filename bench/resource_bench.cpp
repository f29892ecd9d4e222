// Resources: the local index of 5,000 records read into the manager's
// table and written back (through its link-refusing, renamed-into-place
// file) against a std::unordered_map filled from fread and written with
// fwrite; and the longest time the loop thread waits in checkLoad while the
// loader decodes 20 pictures of 1024 x 1024, against the longest wait of the
// same polling while a plain thread decodes them (one decode's time, what a
// wait under the lock would cost, is a counter). A wait is the call's wall
// time less the time the thread sat ready for a CPU, so a busy machine's
// scheduling does not count as waiting on the loader; the plain wall times
// are counters too.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "image/imageset.h"
#include "framework/global.h"
#include "kavro/resource/clientdata.h"
#include "kavro/resource/resfile.h"
#include "kavro/resource/resourceasyncloader.h"
#include "kavro/resource/resourcemanager.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tools/gzipwriter.h"
#include "tools/pngfixture.h"

using fixtures::Bytes;

namespace {

constexpr int kRecords = 5000;

std::string record_name(int i) { return "resource_" + std::to_string(i) + ".png"; }

const Bytes& index_file() {
    static Bytes file = [] {
        Bytes b;
        auto u32 = [&b](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                b.push_back(static_cast<uint8_t>(v >> s));
        };
        u32(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            std::string n = record_name(i);
            b.push_back(static_cast<uint8_t>(n.size() >> 8));
            b.push_back(static_cast<uint8_t>(n.size()));
            b.insert(b.end(), n.begin(), n.end());
            u32(static_cast<uint32_t>(i % 97));
            u32(static_cast<uint32_t>(i * 13));
        }
        return b;
    }();
    return file;
}

std::string temp_path(const char* what) {
    return "/tmp/kavro_res_bench_" + std::to_string(getpid()) + "_" + what;
}

void write_plain(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

void collect(void* context, _wstring* name, int version, int size) {
    _fileinfo* info = fileInfo_create(name);
    info->version = version;
    info->size = size;
    info->valid = 1;
    hashtable_insert(static_cast<_hashtable*>(context), &name->head, &info->head);
    object_free(&info->head);
}

void BM_Index5000_Ours(benchmark::State& state) {
    const std::string path = temp_path("ours");
    write_plain(path, index_file());
    _wstring* p = string_create4(path.c_str());
    for (auto _ : state) {
        _bytearr* file = resfile_read(p);
        _hashtable* table = hashtable_create(4);
        int read = clientdata_read(file, collect, table);
        _bytearr* out = clientdata_write(table);
        if (read != kRecords || !out || !resfile_write(p, out->data, out->length))
            state.SkipWithError("index round trip failed");
        object_free(&out->head);
        object_free(&table->head);
        object_free(&file->head);
    }
    object_free(&p->head);
    std::remove(path.c_str());
}

struct PlainRecord {
    int version;
    int size;
};

void BM_Index5000_Base(benchmark::State& state) {
    const std::string path = temp_path("base");
    write_plain(path, index_file());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        Bytes in(static_cast<size_t>(n));
        size_t got = std::fread(in.data(), 1, in.size(), f);
        std::fclose(f);
        auto be = [&in](size_t at) {
            return static_cast<uint32_t>(in[at]) << 24 | static_cast<uint32_t>(in[at + 1]) << 16 |
                   static_cast<uint32_t>(in[at + 2]) << 8 | in[at + 3];
        };
        std::unordered_map<std::string, PlainRecord> table;
        size_t at = 4;
        uint32_t count = be(0);
        for (uint32_t i = 0; i < count && at + 2 <= got; ++i) {
            size_t len = static_cast<size_t>(in[at]) << 8 | in[at + 1];
            std::string name(reinterpret_cast<const char*>(&in[at + 2]), len);
            at += 2 + len;
            table[name] = {static_cast<int>(be(at)), static_cast<int>(be(at + 4))};
            at += 8;
        }
        Bytes out;
        out.reserve(in.size());
        auto u32 = [&out](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(static_cast<uint8_t>(v >> s));
        };
        u32(static_cast<uint32_t>(table.size()));
        for (const auto& r : table) {
            out.push_back(static_cast<uint8_t>(r.first.size() >> 8));
            out.push_back(static_cast<uint8_t>(r.first.size()));
            out.insert(out.end(), r.first.begin(), r.first.end());
            u32(static_cast<uint32_t>(r.second.version));
            u32(static_cast<uint32_t>(r.second.size));
        }
        FILE* w = std::fopen(path.c_str(), "wb");
        std::fwrite(out.data(), 1, out.size(), w);
        std::fclose(w);
        if (table.size() != kRecords)
            state.SkipWithError("index round trip failed");
    }
    std::remove(path.c_str());
}

const Bytes& picture_png() {
    static Bytes png = [] {
        fixtures::PngDesc d;
        d.width = 1024;
        d.height = 1024;
        d.colourType = 6;
        d.level = 6;
        d.samples = fixtures::sample_image(1024 * 1024 * 4);
        return fixtures::png_write(d);
    }();
    return png;
}

_bytearr* picture_bytes() {
    const Bytes& png = picture_png();
    _bytearr* a = bytearr_create(static_cast<int>(png.size()));
    std::memcpy(a->data, png.data(), png.size());
    return a;
}

// The time the calling thread sat ready but not running, in ns, from the
// kernel's scheduler statistics of the thread that made it; -1 when they
// cannot be read.
class ReadyTime {
public:
    ReadyTime() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ReadyTime() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadyTime(const ReadyTime&) = delete;
    ReadyTime& operator=(const ReadyTime&) = delete;
    int64_t read() const {
        char text[128];
        ssize_t n = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return -1;
        text[n] = 0;
        long long running = 0, ready = 0;
        return std::sscanf(text, "%lld %lld", &running, &ready) == 2 ? ready : -1;
    }

private:
    int fd_;
};

// The longest call among those it timed: by wall clock, and with the time
// the thread sat ready for a CPU taken out (the loop's own wait).
struct WaitMeter {
    ReadyTime ready;
    double longestWall = 0;
    double longestOwn = 0;
    template <typename Call>
    int time(Call call) {
        int64_t r0 = ready.read();
        auto t0 = std::chrono::steady_clock::now();
        int r = call();
        auto t1 = std::chrono::steady_clock::now();
        int64_t r1 = ready.read();
        double wall = std::chrono::duration<double>(t1 - t0).count();
        double own = r0 >= 0 && r1 >= r0 ? wall - static_cast<double>(r1 - r0) * 1e-9 : wall;
        longestWall = std::max(longestWall, wall);
        longestOwn = std::max(longestOwn, own);
        return r;
    }
};

// The longest single checkLoad while 20 decodes run on the loader thread.
void BM_LoaderWait20Pictures_Ours(benchmark::State& state) {
    std::unique_ptr<CGlobal> global(new CGlobal());
    GLOBAL = global.get();
    global->Init();
    _bytearr* png = picture_bytes();
    _wstring* name = string_create4("p.png");
    double longest = 0, longestWall = 0;
    for (auto _ : state) {
        ResourceAsyncLoader loader(true);
        std::vector<int> keys;
        for (int i = 0; i < 20; ++i)
            keys.push_back(loader.addLoad(LOAD_IMAGE, name, png));
        // The loop's view: it polls the waiting key until the pass moved the
        // loads, then the first key until the pass is over (the decoded
        // loads leave the table, so it is done once its pass ends).
        WaitMeter meter;
        while (!meter.time([&] { return loader.checkLoad(-2); })) {
        }
        int64_t start = loader.passes();
        while (loader.passes() < start + 1)
            meter.time([&] { return loader.checkLoad(keys.back()); });
        state.SetIterationTime(meter.longestOwn);
        longest = std::max(longest, meter.longestOwn);
        longestWall = std::max(longestWall, meter.longestWall);
    }
    state.counters["longest_wait_us"] = longest * 1e6;
    state.counters["longest_wall_us"] = longestWall * 1e6;
    object_free(&name->head);
    object_free(&png->head);
    global.reset();
    GLOBAL = nullptr;
}

// The same polling while a plain thread decodes the same 20 pictures with
// no loader involved: the waits the machine's scheduling alone causes.
void BM_LoaderWait20Pictures_Base(benchmark::State& state) {
    std::unique_ptr<CGlobal> global(new CGlobal());
    GLOBAL = global.get();
    global->Init();
    _bytearr* png = picture_bytes();
    double longest = 0, longestWall = 0, decode = 0;
    for (auto _ : state) {
        ResourceAsyncLoader idle(false);
        int key = idle.addLoad(LOAD_NOTHING, nullptr, nullptr);
        std::atomic<bool> finished{false};
        std::thread decoder([&] {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) {
                _imageset* set = imageset_create3(png);
                if (set)
                    object_free(&set->head);
            }
            decode = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
            finished = true;
        });
        WaitMeter meter;
        while (!finished)
            benchmark::DoNotOptimize(meter.time([&] { return idle.checkLoad(key); }));
        decoder.join();
        state.SetIterationTime(meter.longestOwn);
        longest = std::max(longest, meter.longestOwn);
        longestWall = std::max(longestWall, meter.longestWall);
    }
    state.counters["longest_wait_us"] = longest * 1e6;
    state.counters["longest_wall_us"] = longestWall * 1e6;
    state.counters["one_decode_us"] = decode * 1e6;
    object_free(&png->head);
    global.reset();
    GLOBAL = nullptr;
}

}  // namespace

BENCHMARK(BM_Index5000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Index5000_Base)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderWait20Pictures_Ours)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoaderWait20Pictures_Base)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
