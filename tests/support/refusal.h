// Checks for readers of outside bytes: what they write to the log, and that
// input they refuse gives null, a log line and no memory block left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lib/memory.h"
#include "lib/object.h"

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

// The allocation sweep: runs attempt() with the nth allocation from its
// start failing, n = 1, 2, ..., until a run makes its object. Every run
// that fails must give null and leave as many live memory blocks as before;
// attempt returns a new reference (any object) or null.
template <typename Attempt>
void expect_allocation_failures_handled(Attempt attempt, const std::string& what, int limit = 20000) {
    bool made = false;
    int n = 1;
    for (; n <= limit && !made; ++n) {
        MemoryStats before = Memory_Stats();
        testing::internal::CaptureStderr();
        Memory_FailAfter(n);
        auto* p = attempt();
        Memory_FailAfter(0);
        testing::internal::GetCapturedStderr();
        if (p) {
            made = true;
            object_free(reinterpret_cast<_object*>(p));
        }
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << what << ": failing allocation " << n;
    }
    EXPECT_TRUE(made) << what << ": nothing made within " << limit << " allocations";
    EXPECT_GT(n, 2) << what << ": the sweep reached no allocation";
}

}  // namespace kavro_test
