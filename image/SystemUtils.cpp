// The engine clocks over the configuration's time fields.
#include "image/SystemUtils.h"

#include <atomic>

#include "cpci/system/system.h"
#include "config/gameconfig.h"

namespace {

// The origin while there is no configuration yet.
std::atomic<int64_t> g_fallbackStart{0};

}  // namespace

// Dividing drops the fraction, so 1999 clock units read as 1 second.
int64_t SystemUtils::currentTimeSeconds() {
    return engineclock_now() / 1000;
}

void SystemUtils::setServerTime(int serverSeconds) {
    if (!GAME_CONFIG)
        return;
    // The local reading is stored beside the server value because getServerTime needs both to
    // measure the time passed since.
    GAME_CONFIG->serverTimeBase = currentTimeSeconds();
    GAME_CONFIG->serverTime = serverSeconds;
}

int SystemUtils::getServerTime() {
    int64_t now = currentTimeSeconds();
    if (!GAME_CONFIG)
        return static_cast<int>(now);
    // With 5000 recorded from the server at local second 100, a call at local second 107 returns
    // 5007.
    return static_cast<int>(GAME_CONFIG->serverTime + (now - GAME_CONFIG->serverTimeBase));
}

int SystemUtils::getTimeStamp() {
    int64_t now = engineclock_now();
    if (!GAME_CONFIG) {
        int64_t start = g_fallbackStart.load();
        // A start of 0 means that no origin has been taken yet, so the first call sets it and
        // returns 0.
        if (start == 0 || now < start) {
            g_fallbackStart.store(now);
            return 0;
        }
        return static_cast<int>(static_cast<uint32_t>(now - start));
    }
    if (now < GAME_CONFIG->startTime) {
        GAME_CONFIG->startTime = now;
        return 0;
    }
    return static_cast<int>(static_cast<uint32_t>(now - GAME_CONFIG->startTime));
}
