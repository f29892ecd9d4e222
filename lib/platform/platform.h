// CPU and compiler detection for the whole engine, in one place: other files
// test these macros and call these queries instead of the compilers' own
// predefined names.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define KAVRO_CPU_X86 1
#else
#define KAVRO_CPU_X86 0
#endif

#if defined(__clang__)
#define KAVRO_COMPILER_CLANG 1
#define KAVRO_COMPILER_GCC 0
#elif defined(__GNUC__)
#define KAVRO_COMPILER_CLANG 0
#define KAVRO_COMPILER_GCC 1
#else
#define KAVRO_COMPILER_CLANG 0
#define KAVRO_COMPILER_GCC 0
#endif

// Whether the CPU has carry-less multiply with SSE4.1 (the folded CRC-32).
inline int platform_cpu_has_clmul() {
#if KAVRO_CPU_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? 1 : 0;
#else
    return 0;
#endif
}
