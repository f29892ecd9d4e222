// The network stack against minimal hand-written code over the same bytes:
// the receive path (1 MiB of 100-byte ciphered frames fed in 1-, 1,460- and
// 20,480-byte reads, cut, deciphered and delivered as segments) against a
// plain frame splitter with XOR that hands out an owned copy of each
// payload; and the segment codec (write then read back ints and strings)
// against a memcpy-and-byte-swap writer and reader.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "lib/string.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFrameBytes = 100;
constexpr int kStreamBytes = 1 << 20;
const uint8_t kKey[8] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0};

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The key frame (key masked with the stack's mask, ciphering everything).
Bytes key_frame() {
    uint8_t mask[8];
    CUAStack::getKeyMask(mask);
    Bytes f(6 + 2 + 4 + 8 + 4);
    f[0] = 'U';
    f[1] = 'A';
    put32(&f[2], static_cast<uint32_t>(f.size()));
    f[6] = 0x75;
    f[7] = 0x33;
    put32(&f[8], 8);
    for (int i = 0; i < 8; ++i)
        f[12 + i] = kKey[i] ^ mask[i];
    put32(&f[20], 0xFFFFFFFF);
    return f;
}

// 1 MiB of 100-byte "A" frames of a marked type, ciphered.
const Bytes& stream() {
    static Bytes s = [] {
        Bytes out;
        int n = kStreamBytes / kFrameBytes;
        for (int i = 0; i < n; ++i) {
            uint8_t f[kFrameBytes];
            f[0] = 'U';
            f[1] = 'A';
            put32(f + 2, kFrameBytes);
            f[6] = 0x40 | static_cast<uint8_t>((300 + i % 7) >> 8);
            f[7] = static_cast<uint8_t>(300 + i % 7);
            for (int k = 8; k < kFrameBytes; ++k)
                f[k] = static_cast<uint8_t>((i + k) ^ kKey[(k - 8) % 8]);
            out.insert(out.end(), f, f + kFrameBytes);
        }
        return out;
    }();
    return s;
}

long g_sum = 0;

void count_segment(_UASegment* s, void*) {
    int n = 0;
    uint8_t* p = UASegment_getBuffer(s, &n);
    g_sum += s->type + (n > 0 ? p[n - 1] : 0);
    object_free(reinterpret_cast<_object*>(s));
}

void BM_Receive_Ours(benchmark::State& state) {
    const Bytes& bytes = stream();
    Bytes key = key_frame();
    size_t chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CUAStack stack;
        stack.setSegmentSink(count_segment, nullptr);
        CUAStack::HandleReceivedData(key.data(), static_cast<int>(key.size()), &stack);
        for (size_t at = 0; at < bytes.size(); at += chunk)
            CUAStack::HandleReceivedData(bytes.data() + at, static_cast<int>(std::min(chunk, bytes.size() - at)),
                                         &stack);
        stack.dispatchPosted();
        benchmark::DoNotOptimize(g_sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The yardstick: append to a buffer, cut "A" frames, XOR the bytes after
// the type, hand an owned copy of each payload to the consumer.
struct PlainSplitter {
    Bytes buffer;
    size_t head = 0;
    long sum = 0;
    void feed(const uint8_t* p, size_t n) {
        buffer.insert(buffer.end(), p, p + n);
        for (;;) {
            size_t left = buffer.size() - head;
            if (left < 6)
                break;
            const uint8_t* f = buffer.data() + head;
            uint32_t length = uint32_t(f[2]) << 24 | uint32_t(f[3]) << 16 | uint32_t(f[4]) << 8 | f[5];
            if (left < length)
                break;
            size_t payload = length - 6;
            auto* copy = static_cast<uint8_t*>(std::malloc(payload));
            std::memcpy(copy, f + 6, payload);
            for (size_t i = 2; i < payload; ++i)
                copy[i] ^= kKey[(i - 2) & 7];
            sum += ((copy[0] << 8 | copy[1]) & 0x3FFF) + copy[payload - 1];
            std::free(copy);
            head += length;
        }
        if (head == buffer.size()) {
            buffer.clear();
            head = 0;
        }
    }
};

void BM_Receive_Base(benchmark::State& state) {
    const Bytes& bytes = stream();
    size_t chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        PlainSplitter s;
        for (size_t at = 0; at < bytes.size(); at += chunk)
            s.feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        benchmark::DoNotOptimize(s.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_Receive_Ours)->Arg(1)->Arg(1460)->Arg(20480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive_Base)->Arg(1)->Arg(1460)->Arg(20480)->Unit(benchmark::kMillisecond);

// ---- the codec: one cycle writes four ints and two strings into a new
// segment, turns it into a reader and reads them back ----

constexpr int kCycles = 1000;

void BM_Codec_Ours(benchmark::State& state) {
    _wstring* a = string_create4("hello");
    _wstring* b = string_create4("world of segments");
    long sum = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCycles; ++c) {
            _UASegment* s = UASegment_create1(500);
            UASegment_writeInt(s, c);
            UASegment_writeInt(s, -c);
            UASegment_writeString(s, a);
            UASegment_writeInt(s, 0x12345678);
            UASegment_writeString(s, b);
            UASegment_writeInt(s, 7);
            UASegment_flush(s);
            sum += UASegment_readShort(s);
            sum += UASegment_readInt(s) + UASegment_readInt(s);
            _wstring* x = UASegment_readString(s);
            sum += UASegment_readInt(s);
            _wstring* y = UASegment_readString(s);
            sum += UASegment_readInt(s) + x->length + y->length;
            object_free(&x->head);
            object_free(&y->head);
            object_free(&s->head);
        }
        benchmark::DoNotOptimize(sum);
    }
    object_free(&a->head);
    object_free(&b->head);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCycles);
}

// The yardstick: a growing byte buffer written with memcpy of byte-swapped
// numbers and the strings' bytes, read back the same way into new strings.
struct PlainWriter {
    Bytes out;
    void i32(int32_t v) {
        uint32_t be = __builtin_bswap32(static_cast<uint32_t>(v));
        size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(&out[at], &be, 4);
    }
    void u16(uint16_t v) {
        uint16_t be = __builtin_bswap16(v);
        size_t at = out.size();
        out.resize(at + 2);
        std::memcpy(&out[at], &be, 2);
    }
    void str(const std::string& s) {
        u16(static_cast<uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
};

struct PlainReader {
    const Bytes& in;
    size_t at = 0;
    int32_t i32() {
        uint32_t v = 0;
        if (at + 4 <= in.size())
            std::memcpy(&v, &in[at], 4);
        at += 4;
        return static_cast<int32_t>(__builtin_bswap32(v));
    }
    uint16_t u16() {
        uint16_t v = 0;
        if (at + 2 <= in.size())
            std::memcpy(&v, &in[at], 2);
        at += 2;
        return __builtin_bswap16(v);
    }
    std::u16string str() {
        size_t n = u16();
        std::u16string s;
        if (at + n <= in.size())
            s.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
        at += n;
        return s;
    }
};

void BM_Codec_Base(benchmark::State& state) {
    const std::string a = "hello";
    const std::string b = "world of segments";
    long sum = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCycles; ++c) {
            PlainWriter w;
            w.u16(500);
            w.i32(c);
            w.i32(-c);
            w.str(a);
            w.i32(0x12345678);
            w.str(b);
            w.i32(7);
            PlainReader r{w.out};
            sum += r.u16();
            sum += r.i32() + r.i32();
            std::u16string x = r.str();
            sum += r.i32();
            std::u16string y = r.str();
            sum += r.i32() + static_cast<long>(x.size() + y.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCycles);
}

BENCHMARK(BM_Codec_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Codec_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
