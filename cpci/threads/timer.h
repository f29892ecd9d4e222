// Timers: CRuKTimer, a periodic timer served by its own thread on the
// monotonic clock, and the _timer runtime record through which the entry
// bridge runs the loop step. No signals are involved: the callback runs as
// ordinary code on the timer's thread.
#pragma once

#include <pthread.h>

#include <ctime>
#include <cstdint>
#include <memory>

#include "lib/object.h"

// Returns 0 to end the timer for good, anything else to keep it running.
typedef uint8_t (*TimerCallback)();

class CRuKTimer {
public:
    explicit CRuKTimer(TimerCallback callback);
    // Disarms the timer and waits for its thread to end (a callback in
    // flight finishes first), unless called from the callback itself.
    ~CRuKTimer();
    CRuKTimer(const CRuKTimer&) = delete;
    CRuKTimer& operator=(const CRuKTimer&) = delete;

    // Arms the timer: first expiry 50 ms from now, then every ms
    // milliseconds on absolute deadlines (a deadline missed while the
    // callback was still running is skipped, not caught up). An interval of
    // 0 expires once. Returns 0 when armed, -1 (with a log line) for a timer
    // whose callback has ended it, a negative interval, or a timer thread
    // that cannot be created.
    int Start(int ms);
    // Disarms the timer at once, then waits for a callback in flight unless
    // called from that callback. A timer already ended stays ended.
    void Cancel();
    void HandleTimerExpired() {}

    // The timing of the last Start (the interval stays 0 s + 75 ms before).
    timespec Interval() const { return m_interval; }
    timespec FirstExpiry() const { return m_firstExpiry; }

    struct Shared;

private:
    void ConstructL(TimerCallback callback);

    std::shared_ptr<Shared> m_shared;
    timespec m_interval{};
    timespec m_firstExpiry{};
};

struct _timer {
    _object head;
    int32_t interval;  // milliseconds, used by the next timer_start
    TimerCallback callback;
    CRuKTimer* timer;
};

// New, unarmed timer.
_timer* cpci_timer_create(int interval, TimerCallback callback);
// Arms the timer with the record's interval; the result of CRuKTimer::Start
// (-1 for a null record or one without its CRuKTimer).
int timer_start(_timer* timer);
// Disarms it; nothing for a null record.
void timer_stop(_timer* timer);
// Keeps a new interval for the next timer_start; null does nothing.
void timer_set_interval(_timer* timer, int ms);
// Do nothing: the timer keeps running.
void timer_pause();
void timer_resume();
// Destructor of TAG_TIMER: deletes the CRuKTimer (joining its thread).
void timer_free(_timer* timer);

// Registers how TAG_TIMER records are freed (also done on first create).
void timer_register_kind();
