// A process object with the monitor and a running socket service, made and
// torn down around one network test, and bounded waits on the service.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/support/loopback_server.h"

struct _sockserv;

namespace kavro_test {

class SocketServiceEnv {
public:
    SocketServiceEnv();
    // Stops the service if it still runs, then frees the monitor and GLOBAL.
    ~SocketServiceEnv();
    SocketServiceEnv(const SocketServiceEnv&) = delete;
    SocketServiceEnv& operator=(const SocketServiceEnv&) = delete;

    _sockserv* service() const { return m_service; }
    // sockserv_free, then the process object forgets the service.
    void stopService();
    // Waits until n more passes have completed; false when the service does
    // not get there within the peer wait. Two passes after an event are
    // enough for anything it caused to have been served.
    bool waitPasses(int n) const;

private:
    _sockserv* m_service = nullptr;
};

// Polls the condition every millisecond, at most timeoutMs.
template <typename Condition>
bool wait_until(Condition condition, int timeoutMs = kPeerWaitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kavro_test
