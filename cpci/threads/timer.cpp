// Timers served by a thread each: absolute deadlines on the monotonic
// clock, so a late wake-up does not shift the following expiries.
#include "cpci/threads/timer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cpci/threads/thread.h"
#include "lib/log.h"

namespace {

constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kFirstExpiryNanos = 50 * kNanosPerMilli;

void destroy_timer(_object* o) { timer_free(reinterpret_cast<_timer*>(o)); }

int64_t monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

timespec timespec_of(int64_t nanos) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return ts;
}

void log_settime_failure(const char* reason) {
    KAVRO_LOGE("timer_settime failed: %s", reason);
}

}  // namespace

// Everything the timer's thread touches, kept alive by whichever of the
// timer and its thread lets go last (a callback may delete its own timer).
struct CRuKTimer::Shared {
    pthread_mutex_t mutex;
    pthread_cond_t wake;  // the thread's sleep: arming, disarming, exit
    pthread_cond_t idle;  // a callback has returned
    TimerCallback callback = nullptr;
    bool armed = false;
    bool spent = false;    // the callback returned 0
    bool exiting = false;
    bool threadStarted = false;
    pthread_t thread{};
    uint64_t generation = 0;  // changes at every Start and Cancel
    int64_t deadline = 0;     // monotonic nanoseconds of the next expiry
    int64_t interval = 0;     // nanoseconds; 0 expires once
    bool inCallback = false;
    pthread_t callbackThread{};
    uint64_t callbacksBegun = 0;
    uint64_t callbacksDone = 0;

    Shared() {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&wake, &attr);
        pthread_condattr_destroy(&attr);
        pthread_cond_init(&idle, nullptr);
    }
    ~Shared() {
        pthread_cond_destroy(&idle);
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&mutex);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // The timer thread: sleeps until the deadline of the armed timer, runs
    // the callback without holding the mutex, then moves to the next
    // deadline after now.
    void run() {
        pthread_mutex_lock(&mutex);
        while (!exiting) {
            if (!armed) {
                pthread_cond_wait(&wake, &mutex);
                continue;
            }
            int64_t now = monotonic_now();
            if (now < deadline) {
                timespec until = timespec_of(deadline);
                pthread_cond_timedwait(&wake, &mutex, &until);
                continue;
            }
            uint64_t armedAs = generation;
            inCallback = true;
            callbackThread = pthread_self();
            ++callbacksBegun;
            TimerCallback cb = callback;
            pthread_mutex_unlock(&mutex);
            uint8_t result = cb ? cb() : 1;
            pthread_mutex_lock(&mutex);
            inCallback = false;
            ++callbacksDone;
            pthread_cond_broadcast(&idle);
            if (result == 0) {
                spent = true;
                armed = false;
                continue;
            }
            // Started again or stopped during the callback: that decides.
            if (!armed || generation != armedAs)
                continue;
            if (interval <= 0) {
                armed = false;
                continue;
            }
            deadline += interval;
            now = monotonic_now();
            if (deadline <= now)
                deadline += ((now - deadline) / interval + 1) * interval;
        }
        pthread_mutex_unlock(&mutex);
    }
};

namespace {

void* timer_thread_main(void* argument) {
    thread_prepare_signal_stack();
    auto* handed = static_cast<std::shared_ptr<CRuKTimer::Shared>*>(argument);
    std::shared_ptr<CRuKTimer::Shared> shared = std::move(*handed);
    delete handed;
    shared->run();
    return nullptr;
}

}  // namespace

CRuKTimer::CRuKTimer(TimerCallback callback) { ConstructL(callback); }

void CRuKTimer::ConstructL(TimerCallback callback) {
    m_shared = std::make_shared<Shared>();
    m_shared->callback = callback;
    // Replaced by Start before the timer is ever armed.
    m_interval = timespec_of(75 * kNanosPerMilli);
    m_firstExpiry = timespec_of(kFirstExpiryNanos);
}

CRuKTimer::~CRuKTimer() {
    Shared* s = m_shared.get();
    pthread_mutex_lock(&s->mutex);
    s->exiting = true;
    s->armed = false;
    pthread_cond_broadcast(&s->wake);
    bool started = s->threadStarted;
    pthread_t thread = s->thread;
    pthread_mutex_unlock(&s->mutex);
    if (!started)
        return;
    // From inside the callback the thread cannot be joined; it ends by
    // itself after the callback returns, holding its own share of the state.
    if (pthread_equal(thread, pthread_self()))
        pthread_detach(thread);
    else
        pthread_join(thread, nullptr);
}

int CRuKTimer::Start(int ms) {
    if (ms < 0) {
        log_settime_failure(std::strerror(EINVAL));
        return -1;
    }
    if (ms > 999) {
        m_interval.tv_sec = ms / 1000;
        m_interval.tv_nsec = static_cast<long>(ms % 1000) * kNanosPerMilli;
    } else {
        m_interval.tv_sec = 0;
        m_interval.tv_nsec = static_cast<long>(ms) * kNanosPerMilli;
    }
    Shared* s = m_shared.get();
    pthread_mutex_lock(&s->mutex);
    if (s->spent) {
        pthread_mutex_unlock(&s->mutex);
        log_settime_failure("the timer has ended");
        return -1;
    }
    if (!s->threadStarted) {
        auto* handed = new (std::nothrow) std::shared_ptr<Shared>(m_shared);
        int r = handed ? pthread_create(&s->thread, nullptr, timer_thread_main, handed) : ENOMEM;
        if (r != 0) {
            delete handed;
            pthread_mutex_unlock(&s->mutex);
            log_settime_failure(std::strerror(r));
            return -1;
        }
        s->threadStarted = true;
    }
    s->interval = static_cast<int64_t>(m_interval.tv_sec) * kNanosPerSecond + m_interval.tv_nsec;
    s->deadline = monotonic_now() + kFirstExpiryNanos;
    s->armed = true;
    ++s->generation;
    pthread_cond_broadcast(&s->wake);
    pthread_mutex_unlock(&s->mutex);
    return 0;
}

void CRuKTimer::Cancel() {
    Shared* s = m_shared.get();
    pthread_mutex_lock(&s->mutex);
    s->armed = false;
    ++s->generation;
    pthread_cond_broadcast(&s->wake);
    if (s->inCallback && !pthread_equal(s->callbackThread, pthread_self())) {
        uint64_t inFlight = s->callbacksBegun;
        while (s->callbacksDone < inFlight)
            pthread_cond_wait(&s->idle, &s->mutex);
    }
    pthread_mutex_unlock(&s->mutex);
}

_timer* cpci_timer_create(int interval, TimerCallback callback) {
    timer_register_kind();
    auto* t = reinterpret_cast<_timer*>(object_create(TAG_TIMER, sizeof(_timer)));
    if (!t)
        return nullptr;
    t->interval = interval;
    t->callback = callback;
    t->timer = new (std::nothrow) CRuKTimer(callback);
    return t;
}

int timer_start(_timer* timer) {
    if (!timer || !timer->timer)
        return -1;
    return timer->timer->Start(timer->interval);
}

void timer_stop(_timer* timer) {
    if (timer && timer->timer)
        timer->timer->Cancel();
}

void timer_set_interval(_timer* timer, int ms) {
    if (timer)
        timer->interval = ms;
}

void timer_pause() {}

void timer_resume() {}

void timer_free(_timer* timer) {
    if (!timer)
        return;
    delete timer->timer;
    Memory_Free(timer);
}

void timer_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_TIMER, destroy_timer);
        return true;
    }();
    (void)done;
}
