// The script interpreter against Lua 5.4 running the same algorithms, with
// native C++ as the floor: a summing loop, recursive fib, filling and summing
// an int array, a 64-case switch loop (in Lua an if-elseif chain, as Lua is
// written) and a loop of system calls. Each of
// ours also runs on a build of the loop without the run-time stack checks,
// to show what the checks cost. The "insn" counter gives time per executed
// script instruction.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vm/syscall.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "tools/etfasm.h"
#include "tools/etfscripts.h"

#if KAVRO_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

// The comparison build: the same loop without stack-bound checks.
#define VM_LOOP_NAME uivm_loop_unchecked
// These settings have to stand before interp_loop.inc is included, since they shape the loop it
// defines. With goto dispatch chosen here, the like-for-like partner of the unchecked loop is
// uivm_loop_goto, not uivm_loop_switch.
#define VM_USE_GOTO 1
#define VM_CHECKED 0
#include "lib/log.h"
#include "vm/interp_loop.inc"

namespace {

constexpr int kLoopN = 10000000;
// Tied to the two call counts in kFibInsns, which are written out for 27. Changing this alone
// would make the time per instruction wrong.
constexpr int kFibN = 27;
constexpr int kArrayN = 1000000;
constexpr int kSwitchN = 1000000;
constexpr int kSyscallN = 1000000;

// ---- the scripts ----

const char* kLoopScript = R"(
module "loop" stack 64
func main args 1 locals 2
  JUMP test
top:
  PUSH_LOCALS2 2 1
  ADD
  STORE_LOCAL 2
  INC_LOCAL 1
test:
  PUSH_LOCALS2 1 0
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 2
  RETURN_VALUE
end
)";
// Each round runs four instructions in the body and three in the test. The entry jump and the
// closing push and return are left out, being nothing beside 70 million.
constexpr double kLoopInsns = 7.0 * kLoopN;

const std::string kFibScript = std::string("module \"fib\" stack 1024") + kEtfFibFunctions;
// fib(27) makes 317811 calls that return at once and 317810 that recurse.
constexpr double kFibInsns = 317811.0 * kEtfFibLeafInsns + 317810.0 * kEtfFibRecurseInsns;

// Local 0 is n, 1 the array, 2 the index and 3 the sum. STORE_INT_ELEM takes the value pushed
// first, then array and index. Both loops test at the bottom, so n must be at least 1, and the
// index goes back to 0 between them.
const char* kArrayScript = R"(
module "array" stack 64
func main args 1 locals 3
  PUSH_LOCAL 0
  NEW_ARRAY 3
  STORE_LOCAL 1
fill:
  PUSH_LOCAL 2
  PUSH_LOCALS2 1 2
  STORE_INT_ELEM
  INC_LOCAL 2
  PUSH_LOCALS2 2 0
  LT
  JUMP_IF_TRUE fill
  PUSH_BYTE 0
  STORE_LOCAL 2
sum:
  PUSH_LOCAL 3
  PUSH_LOCALS2 1 2
  LOAD_INT_ELEM
  ADD
  STORE_LOCAL 3
  INC_LOCAL 2
  PUSH_LOCALS2 2 0
  LT
  JUMP_IF_TRUE sum
  PUSH_LOCAL 1
  FREE
  PUSH_LOCAL 3
  RETURN_VALUE
end
)";
// Seven instructions per element to fill and nine to sum.
constexpr double kArrayInsns = 16.0 * kArrayN;

// Writes the script as text: local 0 is n, 1 the counter and 2 the sum. The counter masked with 63
// picks the case, so the default label is never taken from the table, and every case jumps to the
// shared loop test at next.
std::string switch_script() {
    std::string s = "module \"switch\" stack 64\nfunc main args 1 locals 2\ntop:\nPUSH_LOCAL_BYTE 1 63\nAND\n"
                    "TABLE_SWITCH 0 63 next";
    // The labels go on the TABLE_SWITCH line in rising order, so that value k lands on label ck.
    for (int k = 0; k < 64; ++k)
        s += " c" + std::to_string(k);
    s += "\n";
    // Case k adds 7k + 1, from 1 for case 0 to 442 for case 63. A million rounds are 15625 full
    // turns through the cases at 14176 each, so main returns 221500000.
    for (int k = 0; k < 64; ++k)
        s += "c" + std::to_string(k) + ":\nPUSH_LOCAL 2\nPUSH_SHORT " + std::to_string(k * 7 + 1) +
             "\nADD\nSTORE_LOCAL 2\nJUMP next\n";
    s += "next:\nINC_LOCAL 1\nPUSH_LOCALS2 1 0\nLT\nJUMP_IF_TRUE top\nPUSH_LOCAL 2\nRETURN_VALUE\nend\n";
    return s;
}
// Per round three instructions select the case, five run it and four advance and test the counter.
constexpr double kSwitchInsns = 12.0 * kSwitchN;

// The sum is pushed beneath the counter, so the system call consumes the counter alone and leaves
// its result on top of the sum for ADD.
const char* kSyscallScript = R"(
module "sys" stack 64
func main args 1 locals 2
top:
  PUSH_LOCALS2 2 1
  SYSCALL 0x0105 1 1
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
constexpr double kSyscallInsns = 8.0 * kSyscallN;

// Answers the script's one system call with its argument plus one, the same work as lua_sys and
// native_sys, so the three differ in the cost of the call.
int bench_engine(_uivm* vm, int number, int32_t* args) {
    (void)vm;
    if (number == 0x0105)
        return args[0] + 1;
    return 0;
}

// ---- our VM ----

struct Script {
    _uivm* vm = nullptr;
    // The runtime environment and the system call table are set up before the VM is created. The
    // image array is this constructor's own and is released once uivm_init has returned.
    explicit Script(const std::string& text) {
        uivm_init_runtime_environment();
        uivm_set_syscall_libraries({nullptr, nullptr, bench_engine});
        std::vector<uint8_t> raw = etf_assemble_image(text);
        _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
        std::memcpy(image->data, raw.data(), raw.size());
        vm = uivm_init(nullptr, image, 0);
        object_free(as_object(image));
    }
    // The VM goes first, while the runtime environment it was created in still stands.
    ~Script() {
        object_free(as_object(vm));
        uivm_free_runtime_environment();
    }
    // Calls function 0, so the entry point must come first in each script. The one-element
    // argument array is made and freed inside the timed region, a small fixed cost against
    // millions of instructions.
    int run(int n) {
        _intarr* a = intarr_create(1);
        a->data[0] = n;
        int r = uivm_callback_by_id(vm, 0, a);
        object_free(as_object(a));
        return r;
    }
};

void run_ours(benchmark::State& state, const std::string& text, int n, double insns, UivmLoopFn loop) {
    // The loop choice is global, so the former one is kept and put back after timing; otherwise
    // later benchmarks would run on this one.
    UivmLoopFn old = uivm_set_loop(loop);
    Script s(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run(n));
    uivm_set_loop(old);
    // The rate multiplies insns by the iteration count and divides by time; inverting it gives
    // seconds per instruction. At 70 million instructions, a 70 ms run shows as 1 ns.
    state.counters["insn"] = benchmark::Counter(insns, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

#if KAVRO_HAVE_LUA
// ---- Lua ----

const char* kLuaSource = R"(
function loop(n) local s = 0 for i = 0, n - 1 do s = s + i end return s end
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
_G.fib = fib
function array(n)
  local a = {}
  for i = 1, n do a[i] = i - 1 end
  local s = 0
  for i = 1, n do s = s + a[i] end
  return s
end
function syscalls(n) local s = 0 local sys = sys for i = 0, n - 1 do s = s + sys(i) end return s end
)";

// The 64-case switch as a Lua programmer writes it: an if-elseif chain.
std::string lua_switch() {
    std::string s = "function switch(n) local s = 0 for i = 0, n - 1 do local k = i & 63 ";
    // Only k = 0 opens with a plain if. The chain is tested from the top, so case 0 costs one
    // comparison and case 63 costs 64.
    for (int k = 0; k < 64; ++k)
        s += std::string(k ? "elseif" : "if") + " k == " + std::to_string(k) + " then s = s + " +
             std::to_string(k * 7 + 1) + " ";
    s += "end end return s end\n";
    return s;
}

// The returned 1 tells Lua how many results were pushed. A non-integer argument raises a Lua
// error.
int lua_sys(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
    return 1;
}

void run_lua(benchmark::State& state, const char* function, int n) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "sys", lua_sys);
    if (luaL_dostring(L, kLuaSource) != LUA_OK || luaL_dostring(L, lua_switch().c_str()) != LUA_OK) {
        // The message is a string owned by the Lua state, so it is read before lua_close.
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_pushinteger(L, n);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        // Drops the result, or the Lua stack would grow by one slot per iteration.
        lua_pop(L, 1);
    }
    lua_close(L);
}
#endif

// ---- native ----

__attribute__((noinline)) int native_fib(int n) { return n < 2 ? n : native_fib(n - 1) + native_fib(n - 2); }
__attribute__((noinline)) int native_sys(int v) { return v + 1; }
// Being volatile, the pointer is read again for each call, so the compiler cannot assume its
// target and drop the call.
int (*volatile g_native_sys)(int) = native_sys;

// Registers three benchmarks that differ only in the loop they install. insns must be worked out
// for this very n, as run_ours counts nothing itself.
#define VM_BENCH(Name, text, n, insns, lua)                                                         \
    void BM_##Name##_Ours(benchmark::State& state) { run_ours(state, text, n, insns, uivm_loop_goto); } \
    void BM_##Name##_OursSwitch(benchmark::State& state) {                                          \
        run_ours(state, text, n, insns, uivm_loop_switch);                                          \
    }                                                                                               \
    void BM_##Name##_Unchecked(benchmark::State& state) {                                           \
        run_ours(state, text, n, insns, uivm_loop_unchecked);                                       \
    }                                                                                               \
    BENCHMARK(BM_##Name##_Ours)->Unit(benchmark::kMillisecond);                                     \
    BENCHMARK(BM_##Name##_OursSwitch)->Unit(benchmark::kMillisecond);                               \
    BENCHMARK(BM_##Name##_Unchecked)->Unit(benchmark::kMillisecond);

#if KAVRO_HAVE_LUA
#define LUA_BENCH(Name, function, n)                                                   \
    void BM_##Name##_Base(benchmark::State& state) { run_lua(state, function, n); }  \
    BENCHMARK(BM_##Name##_Base)->Unit(benchmark::kMillisecond);
#else
// Expands to nothing, so the LUA_BENCH lines below can stay in a build without Lua.
#define LUA_BENCH(Name, function, n)
#endif

VM_BENCH(Loop, kLoopScript, kLoopN, kLoopInsns, "loop")
LUA_BENCH(Loop, "loop", kLoopN)
void BM_Loop_Native(benchmark::State& state) {
    for (auto _ : state) {
        int n = kLoopN;
        // Hides the bound from the compiler, which could otherwise compute the sum in advance.
        benchmark::DoNotOptimize(n);
        uint32_t s = 0;
        for (int i = 0; i < n; ++i) {
            s += static_cast<uint32_t>(i);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Loop_Native)->Unit(benchmark::kMillisecond);

VM_BENCH(Fib, kFibScript, kFibN, kFibInsns, "fib")
LUA_BENCH(Fib, "fib", kFibN)
void BM_Fib_Native(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(native_fib(kFibN));
}
BENCHMARK(BM_Fib_Native)->Unit(benchmark::kMillisecond);

VM_BENCH(Array, kArrayScript, kArrayN, kArrayInsns, "array")
LUA_BENCH(Array, "array", kArrayN)
void BM_Array_Native(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int32_t> a(kArrayN);
        for (int i = 0; i < kArrayN; ++i)
            a[i] = i;
        benchmark::ClobberMemory();
        // The sum, 499999500000, does not fit 32 bits; unsigned arithmetic keeps the wrap-around
        // defined.
        uint32_t s = 0;
        for (int i = 0; i < kArrayN; ++i)
            s += static_cast<uint32_t>(a[i]);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Array_Native)->Unit(benchmark::kMillisecond);

const std::string kSwitchScript = switch_script();
VM_BENCH(Switch, kSwitchScript, kSwitchN, kSwitchInsns, "switch")
LUA_BENCH(Switch, "switch", kSwitchN)
void BM_Switch_Native(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t s = 0;
        for (int i = 0; i < kSwitchN; ++i) {
            int k = i & 63;
            // Makes k opaque, so the compiler cannot unroll the loop into a known sequence of
            // cases.
            benchmark::DoNotOptimize(k);
            switch (k) {
#define NATIVE_CASE(n) \
    case n: s += n * 7 + 1; break;
#define NATIVE_CASES8(b) NATIVE_CASE(b) NATIVE_CASE(b + 1) NATIVE_CASE(b + 2) NATIVE_CASE(b + 3) \
    NATIVE_CASE(b + 4) NATIVE_CASE(b + 5) NATIVE_CASE(b + 6) NATIVE_CASE(b + 7)
                NATIVE_CASES8(0) NATIVE_CASES8(8) NATIVE_CASES8(16) NATIVE_CASES8(24)
                NATIVE_CASES8(32) NATIVE_CASES8(40) NATIVE_CASES8(48) NATIVE_CASES8(56)
            }
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Switch_Native)->Unit(benchmark::kMillisecond);

VM_BENCH(Syscall, kSyscallScript, kSyscallN, kSyscallInsns, "syscalls")
LUA_BENCH(Syscall, "syscalls", kSyscallN)
void BM_Syscall_Native(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t s = 0;
        for (int i = 0; i < kSyscallN; ++i)
            s += static_cast<uint32_t>(g_native_sys(i));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Syscall_Native)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
