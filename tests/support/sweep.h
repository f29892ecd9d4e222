// Allocation failure sweeps for readers of outside bytes and for start-up:
// one clean run counts its allocations, then each of them fails in turn.
// Every run must give the clean result or a clean refusal, and no leak.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cpci/threads/monitor.h"
#include "lib/memory.h"
#include "lib/object.h"

namespace kavro_test {

// Failure points per sweep in the everyday runs. KAVRO_SWEEP=full (the
// "sweep-full" runs) visits every point; KAVRO_SWEEP=<n> visits n, and
// KAVRO_SWEEP_AT=<n> only point n (to look at one failure).
constexpr int kSweepPoints = 48;

inline int64_t sweep_point_budget() {
    const char* v = std::getenv("KAVRO_SWEEP");
    if (!v || !*v)
        return kSweepPoints;
    if (std::string(v) == "full")
        return INT64_MAX;
    const long long n = std::atoll(v);
    return n > 0 ? n : kSweepPoints;
}

// The points (1 = the first allocation) a sweep of count allocations
// visits: all of them within the budget, else budget points spread evenly,
// the first and the last included (the last is where a reader that thinks
// it is done most often is not).
inline std::vector<int64_t> sweep_points(int64_t count, int64_t budget) {
    std::vector<int64_t> points;
    if (count <= 0)
        return points;
    if (budget >= count || budget < 2) {
        for (int64_t n = 1; n <= count && (budget >= count || n <= budget); ++n)
            points.push_back(n);
        return points;
    }
    for (int64_t i = 0; i < budget; ++i) {
        const int64_t n = 1 + i * (count - 1) / (budget - 1);
        if (points.empty() || points.back() != n)
            points.push_back(n);
    }
    return points;
}

// One sweep. make() gives a new result or null (refused); describe() says
// what a result holds, and must say the same after a failure as after the
// clean run; release() frees a result; settle() runs after each release and
// before the leak check (it empties the pools and caches a reader fills).
template <typename T>
struct Sweep {
    std::string what;
    std::function<T*()> make;
    std::function<std::string(T*)> describe = [](T*) { return std::string(); };
    std::function<void(T*)> release = [](T* p) { object_free(reinterpret_cast<_object*>(p)); };
    std::function<void()> settle = [] {};
    // Whether a run that made nothing must have said why in the log (an
    // error line): for a whole engine, a silent stop is no clean refusal.
    bool refusalLogged = false;
    // Whether a run may end with fewer blocks than the baseline: state one
    // start-up keeps for the next in the same process is freed by the next
    // and made again only once that one gets as far. More is still a leak.
    bool keptStateMayGo = false;
};

struct SweepTally {
    int64_t cleanAllocations = 0;
    int64_t points = 0;
    int64_t refused = 0;
};

// After a settle: the engine-wide monitor keeps idle entries for keys it was
// asked to lock, which are not the reader's to free.
inline void sweep_drop_idle_locks() { synchronized_purge(synchronized_global()); }

template <typename T>
SweepTally run_sweep(const Sweep<T>& s) {
    SweepTally tally;
    Memory_FailAfter(0);
    s.settle();
    sweep_drop_idle_locks();
    const int64_t baseline = Memory_Stats().liveBlocks;
    std::string clean;
    testing::internal::CaptureStderr();
    const int64_t start = Memory_Stats().totalAllocations;
    T* made = s.make();
    tally.cleanAllocations = Memory_Stats().totalAllocations - start;
    const std::string cleanLog = testing::internal::GetCapturedStderr();
    if (!made) {
        ADD_FAILURE() << s.what << ": the clean run makes nothing\n" << cleanLog;
        return tally;
    }
    clean = s.describe(made);
    s.release(made);
    s.settle();
    sweep_drop_idle_locks();
    EXPECT_EQ(Memory_Stats().liveBlocks, baseline) << s.what << ": the clean run leaks";
    EXPECT_GT(tally.cleanAllocations, 0) << s.what << ": the clean run allocates nothing";

    std::vector<int64_t> points = sweep_points(tally.cleanAllocations, sweep_point_budget());
    if (const char* at = std::getenv("KAVRO_SWEEP_AT"))
        points = {std::atoll(at)};
    for (int64_t n : points) {
        ++tally.points;
        testing::internal::CaptureStderr();
        Memory_FailAfter(n);
        T* p = s.make();
        Memory_FailAfter(0);
        const std::string log = testing::internal::GetCapturedStderr();
        if (p) {
            const std::string got = s.describe(p);
            EXPECT_EQ(got, clean) << s.what << ": allocation " << n << " of " << tally.cleanAllocations
                                  << " failed, and what was made differs from the clean result\n"
                                  << log;
            s.release(p);
        } else {
            ++tally.refused;
            if (s.refusalLogged) {
                EXPECT_NE(log.find(" E "), std::string::npos)
                    << s.what << ": allocation " << n << " of " << tally.cleanAllocations
                    << " failed, and nothing was made without an error line\n"
                    << log;
            }
        }
        s.settle();
        sweep_drop_idle_locks();
        const int64_t live = Memory_Stats().liveBlocks;
        if (s.keptStateMayGo && live < baseline)
            continue;
        EXPECT_EQ(live, baseline) << s.what << ": allocation " << n << " of " << tally.cleanAllocations
                                  << " failed: " << (live - baseline) << " blocks left behind\n"
                                  << log;
        if (live != baseline || testing::Test::HasFailure())
            break;
    }
    return tally;
}

}  // namespace kavro_test
