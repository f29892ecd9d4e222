// Object create/free against plain malloc/free of the same size.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdlib>
#include <vector>

#include "lib/object.h"

namespace {

void BM_ObjectCreateFree_Ours(benchmark::State& state) {
    for (auto _ : state) {
        _integer* i = integer_create(7);
        // Makes the pointer count as used, so the compiler cannot drop the create and free pair.
        benchmark::DoNotOptimize(i);
        object_free(&i->head);
    }
}
BENCHMARK(BM_ObjectCreateFree_Ours);

void BM_ObjectCreateFree_Base(benchmark::State& state) {
    for (auto _ : state) {
        // calloc rather than malloc, so the baseline also hands out zeroed memory of the struct's
        // size.
        void* p = std::calloc(1, sizeof(_integer));
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_ObjectCreateFree_Base);

// Many live objects at once, freed in creation order.
void BM_ObjectBatch_Ours(benchmark::State& state) {
    // Sized before the loop, so the vector's own allocation is not timed.
    std::vector<_object*> live(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& o : live)
            o = &intarr_create(4)->head;
        for (auto* o : live)
            object_free(o);
    }
    // Counts objects, not passes: 1000 for each pass over the batch.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjectBatch_Ours)->Arg(1000);

void BM_ObjectBatch_Base(benchmark::State& state) {
    std::vector<void*> live(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The 16 extra bytes allow four bytes for each of the four elements that intarr_create(4)
        // asks for.
        for (auto& o : live)
            o = std::calloc(1, sizeof(_intarr) + 16);
        for (auto* o : live)
            std::free(o);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjectBatch_Base)->Arg(1000);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
