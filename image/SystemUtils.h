// SystemUtils: the engine clocks, all read from the one engine clock: local
// seconds, the server time estimate and the millisecond time stamp since
// start-up, kept in the configuration.
#pragma once

#include <cstdint>

class SystemUtils {
public:
    static int64_t currentTimeSeconds();
    // Records the current local seconds beside the server's.
    static void setServerTime(int serverSeconds);
    // The server's seconds plus the local seconds since they were recorded;
    // the local seconds when nothing was recorded.
    static int getServerTime();
    // Milliseconds since the configuration's start time (low 32 bits); when
    // the clock reads earlier than the start time, the start time moves to
    // now and the stamp is 0.
    static int getTimeStamp();
};
