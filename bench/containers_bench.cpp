// Hash table speed: insertion and lookup of integer keys and of string keys
// in a _hashtable against std::unordered_map over the same keys, and the
// engine's typical string-keyed table: 12,000 resource names ("N.ctn",
// "N.ruk", "N.m"), where the chain lengths show how well the keys spread.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/hashtable.h"
#include "lib/string.h"

namespace {

// Goes through void*, so the address is not adjusted. That is right only for types whose object
// header is their first member, which holds for the boxed integers, strings and tables passed
// here.
_object* obj(void* p) { return static_cast<_object*>(p); }

// The product wraps at 2^32 and the shift drops four bits, so every key is between 0 and 2^28 - 1
// and never negative: i = 1 gives 165,902,235. The sequence is fixed, so two calls with the same n
// return equal keys.
std::vector<int> int_keys(int n) {
    std::vector<int> keys;
    // Spread like instance ids and packed coordinates, not 0, 1, 2...
    for (int i = 0; i < n; ++i)
        keys.push_back(static_cast<int>(static_cast<uint32_t>(i) * 2654435761u >> 4));
    return keys;
}

// The names share their beginning and end and differ only in the digits between, so a hash has to
// spread them by a few characters in the middle.
std::vector<std::string> string_keys(int n) {
    std::vector<std::string> keys;
    char text[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "var_%d_name", i);
        keys.emplace_back(text);
    }
    return keys;
}

// 4,000 numbers with three endings each give 12,000 distinct names, ordered 0.ctn, 0.ruk, 0.m,
// 1.ctn and so on.
std::vector<std::string> resource_names() {
    std::vector<std::string> names;
    static const char* const kinds[] = {".ctn", ".ruk", ".m"};
    for (int n = 0; n < 4000; ++n)
        for (const char* kind : kinds)
            names.push_back(std::to_string(n) + kind);
    return names;
}

// Widens each char to one UTF-16 unit, which is correct for ASCII only. All the names generated
// here are ASCII.
std::u16string utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each call makes new objects, even for equal values. The caller owns them and hands them back
// through release().
std::vector<_object*> boxed(const std::vector<int>& keys) {
    std::vector<_object*> out;
    for (int k : keys)
        out.push_back(obj(integer_create(k)));
    return out;
}

std::vector<_object*> strings(const std::vector<std::string>& keys) {
    std::vector<_object*> out;
    for (const std::string& k : keys)
        out.push_back(obj(string_create4(k.c_str())));
    return out;
}

// The vector is emptied after the loop so that a second call cannot free the same objects again.
void release(std::vector<_object*>& objects) {
    for (_object* o : objects)
        object_free(o);
    objects.clear();
}

// Stores each key with its position as the value; the lookups add these up. The caller frees the
// table, and still has its own keys to release afterwards.
_hashtable* filled(const std::vector<_object*>& keys) {
    _hashtable* t = hashtable_create(0);
    for (size_t i = 0; i < keys.size(); ++i)
        hashtable_insert_int(t, keys[i], static_cast<int>(i));
    return t;
}

// Walks every chain to show how evenly the keys spread. Chains of 0, 2 and 1 entries report 3
// buckets, 2 used and a longest chain of 2. It is called after the timed loop, so the walk costs
// the measurement nothing.
void chain_counters(benchmark::State& state, _hashtable* t) {
    int longest = 0;
    int used = 0;
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        int n = 0;
        for (_hashentry* e = t->buckets[b]; e; e = e->next)
            ++n;
        longest = n > longest ? n : longest;
        used += n > 0;
    }
    state.counters["buckets"] = t->bucketCount;
    state.counters["used_buckets"] = used;
    state.counters["longest_chain"] = longest;
}

// Each insertion stores a boxed value, as the engine's callers do; the keys
// are made once, outside the timing, as they exist before they are stored.
void BM_IntInsert_Ours(benchmark::State& state) {
    std::vector<_object*> keys = boxed(int_keys(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        _hashtable* t = filled(keys);
        benchmark::DoNotOptimize(t);
        // Freeing the table is part of the measured time. The yardstick's map is destroyed at the
        // end of its loop body, so both sides pay for building and tearing down.
        object_free(obj(t));
    }
    release(keys);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_IntInsert_Base(benchmark::State& state) {
    // Plain ints with no boxing, and no reserve() call, so the map grows as it fills and that
    // growth is timed.
    std::vector<int> keys = int_keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<int, int> t;
        for (size_t i = 0; i < keys.size(); ++i)
            t[keys[i]] = static_cast<int>(i);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_IntLookup_Ours(benchmark::State& state) {
    std::vector<_object*> keys = boxed(int_keys(static_cast<int>(state.range(0))));
    // Equal values in different objects, so a lookup cannot succeed by comparing addresses and has
    // to compare the numbers.
    std::vector<_object*> probes = boxed(int_keys(static_cast<int>(state.range(0))));
    _hashtable* t = filled(keys);
    for (auto _ : state) {
        // Adding up the found values gives every lookup a use. The sum is 64 bits wide; for 10,000
        // distinct keys it reaches 49,995,000.
        int64_t sum = 0;
        for (_object* k : probes)
            sum += hashtable_search_int(t, k);
        benchmark::DoNotOptimize(sum);
    }
    chain_counters(state, t);
    object_free(obj(t));
    release(keys);
    release(probes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_IntLookup_Base(benchmark::State& state) {
    std::vector<int> keys = int_keys(static_cast<int>(state.range(0)));
    std::unordered_map<int, int> t;
    for (size_t i = 0; i < keys.size(); ++i)
        t[keys[i]] = static_cast<int>(i);
    for (auto _ : state) {
        int64_t sum = 0;
        // The iterator is used without a check against end(). That holds because the loop probes
        // exactly the keys inserted above; probing with other keys would be undefined.
        for (int k : keys)
            sum += t.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// String keys: our UTF-16 strings against std::u16string keys.
void string_insert_ours(benchmark::State& state, const std::vector<std::string>& names) {
    // The strings are made before the loop, so only inserting and freeing the table are timed.
    std::vector<_object*> keys = strings(names);
    for (auto _ : state) {
        _hashtable* t = filled(keys);
        benchmark::DoNotOptimize(t);
        object_free(obj(t));
    }
    release(keys);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

void string_insert_base(benchmark::State& state, const std::vector<std::string>& names) {
    // Converted to UTF-16 ahead of the timing, so both sides hash and compare two-byte characters.
    // The map copies each key it stores.
    std::vector<std::u16string> keys;
    for (const std::string& n : names)
        keys.push_back(utf16(n));
    for (auto _ : state) {
        std::unordered_map<std::u16string, int> t;
        for (size_t i = 0; i < keys.size(); ++i)
            t[keys[i]] = static_cast<int>(i);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

void string_lookup_ours(benchmark::State& state, const std::vector<std::string>& names) {
    std::vector<_object*> keys = strings(names);
    std::vector<_object*> probes = strings(names);  // equal text, other objects
    // The table is filled once and only read inside the loop, so its chains are the same in each
    // iteration and can be counted at the end.
    _hashtable* t = filled(keys);
    for (auto _ : state) {
        int64_t sum = 0;
        for (_object* k : probes)
            sum += hashtable_search_int(t, k);
        benchmark::DoNotOptimize(sum);
    }
    chain_counters(state, t);
    object_free(obj(t));
    release(keys);
    release(probes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

void string_lookup_base(benchmark::State& state, const std::vector<std::string>& names) {
    std::unordered_map<std::u16string, int> t;
    std::vector<std::u16string> probes;
    for (size_t i = 0; i < names.size(); ++i) {
        // The map and the probe list each get a string of their own, so the yardstick too compares
        // text held in separate memory.
        t[utf16(names[i])] = static_cast<int>(i);
        probes.push_back(utf16(names[i]));
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::u16string& k : probes)
            sum += t.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

// The key text is generated as the argument, before the shared body starts its timed loop. The
// same holds for the other string and resource-name benchmarks.
void BM_StringInsert_Ours(benchmark::State& state) {
    string_insert_ours(state, string_keys(static_cast<int>(state.range(0))));
}
void BM_StringInsert_Base(benchmark::State& state) {
    string_insert_base(state, string_keys(static_cast<int>(state.range(0))));
}
void BM_StringLookup_Ours(benchmark::State& state) {
    string_lookup_ours(state, string_keys(static_cast<int>(state.range(0))));
}
void BM_StringLookup_Base(benchmark::State& state) {
    string_lookup_base(state, string_keys(static_cast<int>(state.range(0))));
}

// The number of names is fixed at 12,000, so these four take no argument and never read
// state.range().
void BM_ResourceNameInsert_Ours(benchmark::State& state) { string_insert_ours(state, resource_names()); }
void BM_ResourceNameInsert_Base(benchmark::State& state) { string_insert_base(state, resource_names()); }
void BM_ResourceNameLookup_Ours(benchmark::State& state) { string_lookup_ours(state, resource_names()); }
void BM_ResourceNameLookup_Base(benchmark::State& state) { string_lookup_base(state, resource_names()); }

}  // namespace

// Each Arg becomes state.range(0), the number of keys: one small table of 100 and one of 10,000.
// Both sides need the same list for their rows to pair up.
BENCHMARK(BM_IntInsert_Ours)->Arg(100)->Arg(10000);
BENCHMARK(BM_IntInsert_Base)->Arg(100)->Arg(10000);
BENCHMARK(BM_IntLookup_Ours)->Arg(100)->Arg(10000);
BENCHMARK(BM_IntLookup_Base)->Arg(100)->Arg(10000);
BENCHMARK(BM_StringInsert_Ours)->Arg(100)->Arg(10000);
BENCHMARK(BM_StringInsert_Base)->Arg(100)->Arg(10000);
BENCHMARK(BM_StringLookup_Ours)->Arg(100)->Arg(10000);
BENCHMARK(BM_StringLookup_Base)->Arg(100)->Arg(10000);
// One insertion pass covers all 12,000 names, hence milliseconds instead of the default
// nanoseconds.
BENCHMARK(BM_ResourceNameInsert_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceNameInsert_Base)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceNameLookup_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceNameLookup_Base)->Unit(benchmark::kMillisecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
