// Loopback TCP peers for the socket service and HTTP client tests: a server
// on 127.0.0.1 that runs a handler per accepted connection on its own
// thread, a port that refuses connects, and bounded blocking helpers for
// handlers. Every wait is bounded, every thread is joined by its owner.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kavro_test {

// The longest any helper waits for a peer.
constexpr int kPeerWaitMs = 10000;

class LoopbackServer {
public:
    // The handler owns the connection until it returns; it may close the
    // descriptor itself and set it to -1. At most maxConnections are taken.
    using Handler = std::function<void(int& fd)>;
    explicit LoopbackServer(Handler handler, int maxConnections = 8);
    // Stops accepting; handlers waiting on their peer give up; joins them.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }
    // Sets the receive buffer of connections accepted from now on (so a
    // peer that does not read fills up quickly).
    void setReceiveBuffer(int bytes);

private:
    void acceptLoop();

    Handler m_handler;
    int m_maxConnections;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;  // touched by the acceptor only, joined after it
};

// A loopback port with a bound socket that does not listen: connects to it
// are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Bounded helpers for handlers (timeout in milliseconds).
bool wait_readable(int fd, int timeoutMs = kPeerWaitMs);
// True in a handler once its server is being destroyed.
bool stopping();
// Reads until the marker has arrived (the result holds everything read,
// which may go past the marker), the peer closes or the time is up.
std::string recv_until(int fd, const std::string& marker, int timeoutMs = kPeerWaitMs);
// Reads exactly n bytes unless the peer closes or the time is up.
std::string recv_exact(int fd, size_t n, int timeoutMs = kPeerWaitMs);
// Reads until the peer closes (or the time is up); the bytes read.
std::string recv_until_close(int fd, int timeoutMs = kPeerWaitMs);
bool send_all(int fd, const void* bytes, size_t count);
inline bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }
// Closes with a reset instead of an orderly close.
void close_with_reset(int& fd);
// Bytes waiting unread in the descriptor's receive queue.
int unread_bytes(int fd);

}  // namespace kavro_test
