// Checks for readers of outside bytes: what they write to the log, and that
// input they refuse gives null, a log line and no memory block left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "lib/memory.h"
#include "lib/object.h"
#include "tests/support/sweep.h"

namespace kavro_test {

// What f() writes to stderr, where the Android log goes on the host.
template <typename F>
std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Runs make() (which gives an object or null) with stderr captured and
// expects null, a log line (one holding `logged` unless that is empty) and
// as many live memory blocks as before. An object made anyway is freed.
template <typename Make>
void expect_refused_by(Make make, const std::string& logged, const std::string& what) {
    MemoryStats before = Memory_Stats();
    decltype(make()) made = nullptr;
    std::string log = stderr_of([&] { made = make(); });
    EXPECT_EQ(made, nullptr) << what;
    if (made)
        object_free(&made->head);
    if (logged.empty()) {
        EXPECT_FALSE(log.empty()) << what << ": no log line";
    } else {
        EXPECT_NE(log.find(logged), std::string::npos) << what << ": no log line";
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << what << ": leaked";
}

// The allocation sweep of sweep.h for a reader whose result needs no
// comparison beyond being made: attempt() returns a new reference (any
// object) or null, and every run must leave no block behind.
template <typename Attempt>
void expect_allocation_failures_handled(Attempt attempt, const std::string& what) {
    using T = std::remove_pointer_t<decltype(attempt())>;
    Sweep<T> s;
    s.what = what;
    s.make = attempt;
    run_sweep(s);
}

}  // namespace kavro_test
