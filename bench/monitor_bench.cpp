// Monitor speed: entering and leaving the engine-wide monitor against a
// std::recursive_mutex guarding the same object, alone, re-entered, and with
// 2 to 4 threads on one shared key or on a key each (where the monitor's
// shards let the threads run side by side).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <mutex>

#include "cpci/threads/monitor.h"

namespace {

// One registry serves all the benchmarks and their threads. Initialising a function's static is
// thread-safe, so threads that arrive together still create just one.
_synchronized* registry() {
    static _synchronized* r = synchronized_create();
    return r;
}

// The object's address is the monitor's key and mutex is its counterpart in the baseline. The
// alignment also rounds the size up to a multiple of 64, so neighbours in an array do not share a
// 64-byte block and slow each other down.
struct alignas(64) Guarded {
    long value = 0;
    std::recursive_mutex mutex;
};

Guarded g_shared;
// Indexed by thread number, so no benchmark that uses it may run more than 8 threads.
Guarded g_perThread[8];

void BM_MonitorEnterLeave_Ours(benchmark::State& state) {
    _synchronized* r = registry();
    for (auto _ : state) {
        synchronized_lock(r, &g_shared, __FILE__, __LINE__);
        benchmark::DoNotOptimize(++g_shared.value);
        synchronized_unlock(r, &g_shared, __FILE__, __LINE__);
    }
}

void BM_MonitorEnterLeave_Base(benchmark::State& state) {
    for (auto _ : state) {
        g_shared.mutex.lock();
        benchmark::DoNotOptimize(++g_shared.value);
        g_shared.mutex.unlock();
    }
}

void BM_MonitorReentry_Ours(benchmark::State& state) {
    _synchronized* r = registry();
    for (auto _ : state) {
        synchronized_lock(r, &g_shared, __FILE__, __LINE__);
        synchronized_lock(r, &g_shared, __FILE__, __LINE__);
        benchmark::DoNotOptimize(++g_shared.value);
        // Two entries need two exits: the key is still held after this one and becomes free with
        // the next.
        synchronized_unlock(r, &g_shared, __FILE__, __LINE__);
        synchronized_unlock(r, &g_shared, __FILE__, __LINE__);
    }
}

void BM_MonitorReentry_Base(benchmark::State& state) {
    for (auto _ : state) {
        g_shared.mutex.lock();
        g_shared.mutex.lock();
        benchmark::DoNotOptimize(++g_shared.value);
        g_shared.mutex.unlock();
        g_shared.mutex.unlock();
    }
}

void BM_MonitorOwnKey_Ours(benchmark::State& state) {
    _synchronized* r = registry();
    Guarded& mine = g_perThread[state.thread_index()];
    for (auto _ : state) {
        synchronized_lock(r, &mine, __FILE__, __LINE__);
        benchmark::DoNotOptimize(++mine.value);
        synchronized_unlock(r, &mine, __FILE__, __LINE__);
    }
}

void BM_MonitorOwnKey_Base(benchmark::State& state) {
    Guarded& mine = g_perThread[state.thread_index()];
    for (auto _ : state) {
        mine.mutex.lock();
        benchmark::DoNotOptimize(++mine.value);
        mine.mutex.unlock();
    }
}

}  // namespace

// Wall time is used because a thread waiting for the lock may sleep and use almost no CPU time.
BENCHMARK(BM_MonitorEnterLeave_Ours)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_MonitorEnterLeave_Base)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_MonitorReentry_Ours)->UseRealTime();
BENCHMARK(BM_MonitorReentry_Base)->UseRealTime();
// Starts at two threads, since a single thread on its own key would repeat the uncontended case
// above.
BENCHMARK(BM_MonitorOwnKey_Ours)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_MonitorOwnKey_Base)->Threads(2)->Threads(4)->UseRealTime();

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
