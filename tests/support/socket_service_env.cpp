// The per-test socket service environment; see socket_service_env.h.
#include "tests/support/socket_service_env.h"

#include "cpci/threads/monitor.h"
#include "cpci/net/socket.h"
#include "framework/global.h"

namespace kavro_test {

SocketServiceEnv::SocketServiceEnv() {
    GLOBAL = new CGlobal();
    // The monitor is in place before the service is made, and the destructor takes them down in
    // reverse: service, monitor, then GLOBAL.
    GLOBAL->monitor = synchronized_create();
    m_service = sockserv_create();
    GLOBAL->socketService = m_service;
}

SocketServiceEnv::~SocketServiceEnv() {
    stopService();
    synchronized_free(GLOBAL->monitor);
    GLOBAL->monitor = nullptr;
    delete GLOBAL;
    GLOBAL = nullptr;
}

void SocketServiceEnv::stopService() {
    // The destructor calls this too, so a test may stop the service earlier; the second call does
    // nothing.
    if (!m_service)
        return;
    sockserv_free(m_service);
    GLOBAL->socketService = nullptr;
    m_service = nullptr;
}

bool SocketServiceEnv::waitPasses(int n) const {
    if (!m_service)
        return false;
    // Counts from the passes completed at this moment: at 7 passes, n = 2 waits for 9.
    uint32_t target = sockserv_pass_count(m_service) + static_cast<uint32_t>(n);
    return wait_until([&] { return sockserv_pass_count(m_service) >= target; });
}

}  // namespace kavro_test
