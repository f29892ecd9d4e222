// The main of a benchmark program whose code reaches the libraries above it
// through the engine's services tables (the particle manager finds its
// emitter and affector kinds so): the tables are filled first, as the entry
// bridge fills them at start-up.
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
