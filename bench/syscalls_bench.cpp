// The system-call library against its yardsticks in one run: a script
// calling the version call 10^7 times through the real dispatch against Lua
// 5.4 calling a C function in a loop ("ns" per call); UTF-8 conversion of
// 1 MiB of mixed text both ways against ICU; and the comparator sort of
// 1,000 boxed ints through script callbacks ("callbacks" per sort) against
// the same insertion sort with a native comparator.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tools/etfasm.h"

#if KAVRO_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

#if KAVRO_HAVE_ICU
#include <unicode/ustring.h>
#endif

namespace {

// Passed as the argument to both the script and the Lua function, and used again by per_call to
// divide the time, so the two loops and the reported figure stay in step.
constexpr int kCalls = 10000000;
// The sort script repeats this number as the literal in PUSH_SHORT 1000, so the two must be
// changed together.
constexpr int kSortN = 1000;

// Local 0 is the number of calls, local 1 the counter and local 2 the running sum. The test stands
// at the bottom, so the body runs at least once: with an argument of 3 and the counter starting at
// 0, the tests are 1 < 3, 2 < 3 and 3 < 3, which makes three calls.
const char* kCallScript = R"(
module "calls" stack 64
func main args 1 locals 2
top:
  SYSCALL 0x0000 0 1
  PUSH_LOCAL 2
  ADD
  STORE_LOCAL 2
  INC_LOCAL 1
  PUSH_LOCALS2 1 0
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 2
  RETURN_VALUE
end
)";

// The order of the functions matters: run() calls function 0, sort, and the last value sort pushes
// is 1, the index of compare. The comparator unboxes both arguments and returns their difference,
// so boxes of 3 and 8 give -5 and the first sorts before the second.
const char* kSortScript = R"(
module "sort" stack 128
func sort args 1 locals 0
  PUSH_LOCAL 0
  PUSH_BYTE 0
  PUSH_SHORT 1000
  PUSH_BYTE 1
  SYSCALL 0x0908 4 0
  RETURN
end
func compare args 2 locals 0
  PUSH_LOCAL 0
  SYSCALL 0x0023 1 1
  PUSH_LOCAL 1
  SYSCALL 0x0023 1 1
  SUB
  RETURN_VALUE
end
)";

// Owns a virtual machine loaded with one assembled script, together with the runtime environment
// and system-call tables it runs on. It changes process-wide state, so instances must not overlap.
struct Script {
    _uivm* vm = nullptr;
    UivmSyscallLibraries old{};
    explicit Script(const char* text) {
        uivm_init_runtime_environment();
        // The tables in force are kept in old and replaced by empty ones before the library
        // installs its own. The destructor puts them back, so the next benchmark finds what was
        // there before.
        old = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
        syscalls_install();
        std::vector<uint8_t> raw = etf_assemble_image(text);
        _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
        std::memcpy(image->data, raw.data(), raw.size());
        vm = uivm_init(nullptr, image, 0);
        // The local reference to the image is given up once the machine has been created from it.
        object_free(as_object(image));
    }
    ~Script() {
        // Tear-down runs against the order of set-up: the machine is freed while its system calls
        // and its environment still stand.
        object_free(as_object(vm));
        syscalls_reset();
        uivm_set_syscall_libraries(old);
        uivm_free_runtime_environment();
    }
    // Calls the script's first function with a single integer, which is a call count for one
    // script and an object handle for the other. The argument array is released after the call.
    int run(int argument) {
        _intarr* a = intarr_create(1);
        a->data[0] = argument;
        int r = uivm_callback_by_id(vm, 0, a);
        object_free(as_object(a));
        return r;
    }
};

// The counter is a rate turned upside down: seconds divided by calls * 1e-9 for each iteration.
// For 10,000,000 calls in 0.2 s the rate is 0.01 / 0.2 = 0.05, and its inverse is 20 ns per call.
void per_call(benchmark::State& state, double calls) {
    state.counters["ns"] = benchmark::Counter(calls * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

// ---- system call 0x0000 ----

void BM_VersionCall_Ours(benchmark::State& state) {
    Script s(kCallScript);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run(kCalls));
    per_call(state, kCalls);
}
BENCHMARK(BM_VersionCall_Ours)->Unit(benchmark::kMillisecond);

#if KAVRO_HAVE_LUA
int lua_version(lua_State* L) {
    // The return value of 1 tells Lua that one result, the number pushed here, is on the stack.
    lua_pushinteger(L, 7);
    return 1;
}

void BM_VersionCall_Base(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "version", lua_version);
    // The function is copied into a Lua local before the loop, so each pass measures the call and
    // not a lookup of the global. Lua's for includes its upper bound, hence n - 1 for n calls.
    const char* source =
        "function calls(n) local s = 0 local version = version for i = 0, n - 1 do s = s + version() end "
        "return s end";
    if (luaL_dostring(L, source) != LUA_OK) {
        // The message belongs to the Lua state, so it is handed on before lua_close.
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "calls");
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        // Removes the result, so the Lua stack does not grow from one iteration to the next.
        lua_pop(L, 1);
    }
    lua_close(L);
    per_call(state, kCalls);
}
BENCHMARK(BM_VersionCall_Base)->Unit(benchmark::kMillisecond);
#endif

// ---- UTF-8 both ways ----

// About 1 MiB of UTF-8: ASCII words, accented Latin, Cyrillic and CJK, no
// surrogate pairs (each unit converts on its own).
std::vector<uint16_t> mixed_text() {
    const std::u16string pieces[] = {u"hello world ", u"caf\u00e9 cr\u00e8me ", u"\u043f\u0440\u0438\u0432\u0435\u0442 ",
                                     u"\u4f60\u597d\u4e16\u754c ", u"12345 ", u"\u00fcber ",
                                     u"\u6f22\u5b57\u304b\u306a "};
    std::vector<uint16_t> units;
    // The fixed seed gives the same text on every call, so encoding and decoding, ours and ICU's,
    // all work on the same units.
    std::mt19937 rng(7);
    int64_t bytes = 0;
    while (bytes < (1 << 20)) {
        const std::u16string& p = pieces[rng() % 7];
        for (char16_t c : p) {
            units.push_back(static_cast<uint16_t>(c));
            // Adds the UTF-8 length of the unit: 1 byte below 0x80, 2 below 0x800 and otherwise 3.
            // An accented e (0xE9) adds 2 and a CJK character adds 3. The loop stops after the
            // piece that reaches 1,048,576 bytes.
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return units;
}

void BM_Utf8Encode_Ours(benchmark::State& state) {
    std::vector<uint16_t> units = mixed_text();
    _wstring* s = string_create2(units.data(), static_cast<int>(units.size()));
    int64_t size = 0;
    for (auto _ : state) {
        _bytearr* b = string_to_bytes(s, STRING_UTF8);
        // The text ends a little past 1 MiB, so the throughput is worked out from the real encoded
        // length.
        size = b->length;
        benchmark::DoNotOptimize(b);
        object_free(as_object(b));
    }
    object_free(as_object(s));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Utf8Encode_Ours)->Unit(benchmark::kMicrosecond);

void BM_Utf8Decode_Ours(benchmark::State& state) {
    std::vector<uint16_t> units = mixed_text();
    _wstring* s = string_create2(units.data(), static_cast<int>(units.size()));
    // The input is encoded once before the loop, so only the way back is timed.
    _bytearr* b = string_to_bytes(s, STRING_UTF8);
    for (auto _ : state) {
        _wstring* back = string_create3(b->data, 0, b->length, STRING_UTF8);
        benchmark::DoNotOptimize(back->units);
        object_free(as_object(back));
    }
    state.SetBytesProcessed(state.iterations() * b->length);
    object_free(as_object(b));
    object_free(as_object(s));
}
BENCHMARK(BM_Utf8Decode_Ours)->Unit(benchmark::kMicrosecond);

#if KAVRO_HAVE_ICU
// ICU converts into a buffer sized for the worst case, allocated per run as
// ours allocates its result.
void BM_Utf8Encode_Base(benchmark::State& state) {
    std::vector<uint16_t> units = mixed_text();
    int32_t size = 0;
    for (auto _ : state) {
        // A UTF-16 unit takes at most three bytes in UTF-8, and the extra one leaves room for the
        // terminator.
        int32_t capacity = static_cast<int32_t>(units.size()) * 3 + 1;
        char* out = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
        UErrorCode err = U_ZERO_ERROR;
        u_strToUTF8(out, capacity, &size, reinterpret_cast<const UChar*>(units.data()),
                    static_cast<int32_t>(units.size()), &err);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Utf8Encode_Base)->Unit(benchmark::kMicrosecond);

void BM_Utf8Decode_Base(benchmark::State& state) {
    std::vector<uint16_t> units = mixed_text();
    std::vector<char> utf8(units.size() * 3 + 1);
    int32_t bytes = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &bytes, reinterpret_cast<const UChar*>(units.data()),
                static_cast<int32_t>(units.size()), &err);
    for (auto _ : state) {
        // Each UTF-8 byte yields at most one UTF-16 unit, so the byte count plus a terminator is
        // enough. The allocation doubles it because a unit is two bytes wide.
        int32_t capacity = bytes + 1;
        auto* out = static_cast<UChar*>(std::malloc(static_cast<size_t>(capacity) * 2));
        int32_t length = 0;
        // ICU functions do nothing when handed a code that already holds a failure, so every pass
        // starts with a fresh one.
        UErrorCode e = U_ZERO_ERROR;
        u_strFromUTF8(out, capacity, &length, utf8.data(), bytes, &e);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Utf8Decode_Base)->Unit(benchmark::kMicrosecond);
#endif

// ---- the comparator sort ----

_vector* shuffled_boxes(std::mt19937& rng) {
    std::vector<int> values(kSortN);
    for (int i = 0; i < kSortN; ++i)
        values[i] = i;
    // The caller's generator moves on with each call, so successive vectors hold different orders
    // of the same distinct values 0 to 999.
    std::shuffle(values.begin(), values.end(), rng);
    _vector* v = vector_create1(kSortN);
    for (int x : values) {
        _integer* b = integer_create(x);
        vector_add(v, as_object(b));
        // The vector keeps the box after vector_add, so only the creating reference is dropped
        // here.
        object_free(as_object(b));
    }
    return v;
}

void BM_ComparatorSort_Ours(benchmark::State& state) {
    Script s(kSortScript);
    std::mt19937 rng(11);
    double callbacks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _vector* v = shuffled_boxes(rng);
        // The script handles integers, so the vector is passed as a handle. Shuffling and
        // registering it stay outside the timed part.
        int h = uivm_makeTempObject(s.vm, as_object(v));
        state.ResumeTiming();
        s.run(h);
        state.PauseTiming();
        object_free(as_object(v));
        state.ResumeTiming();
    }
    // The same shuffles sorted natively give the number of comparisons.
    std::mt19937 again(11);
    for (int64_t i = 0; i < state.iterations(); ++i) {
        _vector* v = shuffled_boxes(again);
        int n = 0;
        for (int a = 1; a < kSortN; ++a)
            for (int j = a; j > 0; --j) {
                // The comparison that ends an inner loop counts as well. For the values 2, 0, 1
                // the first pass makes one comparison and the second two, 3 in all.
                ++n;
                if (reinterpret_cast<_integer*>(v->items[j])->value >= reinterpret_cast<_integer*>(v->items[j - 1])->value)
                    break;
                std::swap(v->items[j], v->items[j - 1]);
            }
        callbacks += n;
        object_free(as_object(v));
    }
    state.counters["callbacks"] = benchmark::Counter(callbacks / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ComparatorSort_Ours)->Unit(benchmark::kMillisecond);

// Kept out of line so that each comparison costs a real call. The values lie in 0 to 999, so the
// subtraction cannot overflow.
__attribute__((noinline)) int native_compare(_object* a, _object* b) {
    return reinterpret_cast<_integer*>(a)->value - reinterpret_cast<_integer*>(b)->value;
}
// The pointer is volatile, so the compiler must load it for every comparison and cannot replace
// the indirect call with the known function.
int (*volatile g_compare)(_object*, _object*) = native_compare;

// Starts from the same seed as the script benchmark, so the vectors come in the same orders.
// Larger items are shifted up until one is not greater than x, which takes as many comparisons as
// the counting loop above.
void BM_ComparatorSort_Base(benchmark::State& state) {
    std::mt19937 rng(11);
    for (auto _ : state) {
        state.PauseTiming();
        _vector* v = shuffled_boxes(rng);
        state.ResumeTiming();
        for (int i = 1; i < kSortN; ++i) {
            _object* x = v->items[i];
            int j = i;
            while (j > 0 && g_compare(x, v->items[j - 1]) < 0) {
                v->items[j] = v->items[j - 1];
                --j;
            }
            // Puts back the item lifted out at the start of the pass. Until then the vector holds
            // one pointer twice, or x still in its own place; afterwards each box is in it exactly
            // once and can be released with it.
            v->items[j] = x;
        }
        benchmark::DoNotOptimize(v->items);
        state.PauseTiming();
        object_free(as_object(v));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComparatorSort_Base)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
