// Text conversion speed: UTF-8 bytes to a new string and a string to UTF-8
// bytes, each against a plain byte-copy loop over the same bytes (the memory
// bandwidth yardstick). Texts are a mix of ASCII names and CJK, as in the
// engine's resources and on-screen text; sizes are given in encoded bytes.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstring>
#include <vector>

#include "lib/string.h"

namespace {

// About `bytes` of UTF-8: runs of ASCII file names with CJK words between.
std::vector<uint8_t> sample_utf8(int bytes) {
    static const char* const pieces[] = {"map_0012.ctn ", "\xE4\xB8\xAD\xE6\x96\x87", "ui/button.ruk ",
                                         "\xE5\x9C\xB0\xE5\x9B\xBE\xE5\x90\x8D", "role 7 ", "\xC3\xA9t\xC3\xA9 "};
    std::vector<uint8_t> out;
    for (int i = 0; static_cast<int>(out.size()) < bytes; ++i) {
        const char* p = pieces[i % 6];
        out.insert(out.end(), p, p + std::strlen(p));
    }
    out.resize(static_cast<size_t>(bytes));
    return out;
}

// A plain copy loop: the compiler may widen it, as it would any byte loop.
void copy_bytes(const uint8_t* from, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

void BM_Utf8ToUtf16_Ours(benchmark::State& state) {
    std::vector<uint8_t> text = sample_utf8(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        _wstring* s = string_create3(text.data(), 0, static_cast<int>(text.size()), STRING_UTF8);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
        object_free(&s->head);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Utf8ToUtf16_Base(benchmark::State& state) {
    std::vector<uint8_t> text = sample_utf8(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The same allocation a string makes, then a copy of the bytes.
        auto* out = static_cast<uint8_t*>(Memory_Malloc(static_cast<int>(text.size())));
        copy_bytes(text.data(), out, text.size());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        Memory_Free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Utf16ToUtf8_Ours(benchmark::State& state) {
    std::vector<uint8_t> text = sample_utf8(static_cast<int>(state.range(0)));
    _wstring* s = string_create3(text.data(), 0, static_cast<int>(text.size()), STRING_UTF8);
    for (auto _ : state) {
        _bytearr* a = string_to_bytes(s, STRING_UTF8);
        benchmark::DoNotOptimize(a);
        benchmark::ClobberMemory();
        object_free(&a->head);
    }
    object_free(&s->head);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Utf16ToUtf8_Base(benchmark::State& state) {
    std::vector<uint8_t> text = sample_utf8(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* out = static_cast<uint8_t*>(Memory_Malloc(static_cast<int>(text.size())));
        copy_bytes(text.data(), out, text.size());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        Memory_Free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Utf8ToUtf16_Base)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Utf16ToUtf8_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Utf16ToUtf8_Base)->Arg(64)->Arg(4096)->Arg(1 << 20);
KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
