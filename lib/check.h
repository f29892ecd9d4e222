// Checks for conditions that are bugs, never bad input (bad input is refused
// by its reader with a reason, see lib/reason.h). KAVRO_ASSERT is on in every
// build: a failed one logs the condition and its place and aborts.
// KAVRO_AUDIT runs the costly invariant walks (reference counts, the script
// heap's free list, hash-table chains) only where the build option
// KAVRO_CHECKS is on, which CI's sanitizer build always has.
#pragma once

[[noreturn]] void kavro_assert_failed(const char* condition, const char* file, int line);

#define KAVRO_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : kavro_assert_failed(#condition, __FILE__, __LINE__))

#if defined(KAVRO_CHECKS) && KAVRO_CHECKS
#define KAVRO_AUDIT(condition) KAVRO_ASSERT(condition)
#else
#define KAVRO_AUDIT(condition) static_cast<void>(0)
#endif
