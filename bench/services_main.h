// The main of every benchmark program: the engine's services tables are
// installed through the one install first, as the entry bridge does at
// start-up, so a benchmark measures the engine as it is wired.
#pragma once

#include <benchmark/benchmark.h>

#include "jni/entry/services.h"

#define KAVRO_BENCHMARK_MAIN_WITH_SERVICES()                          \
    int main(int argc, char** argv) {                                 \
        engine_register_kinds();                                      \
        engine_services_install();                                    \
        ::benchmark::Initialize(&argc, argv);                         \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv))     \
            return 1;                                                 \
        ::benchmark::RunSpecifiedBenchmarks();                        \
        ::benchmark::Shutdown();                                      \
        engine_services_reset();                                      \
        return 0;                                                     \
    }
