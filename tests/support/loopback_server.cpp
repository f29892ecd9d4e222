// Loopback TCP peers for the network tests; see loopback_server.h.
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kavro_test {

namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname reads the chosen number
// back. The socket is bound but not yet listening, and the caller owns it. On failure the result
// is -1 and *port keeps its old value.
int bind_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The stop flag of the server whose handler runs on this thread: waits
// give up once it is set, so a server stops without waiting out its peers.
thread_local const std::atomic<bool>* t_stop = nullptr;

// Steady clock, so a change of the wall clock cannot stretch or cut a deadline.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, int maxConnections)
    : m_handler(std::move(handler)), m_maxConnections(maxConnections) {
    m_listener = bind_loopback(&m_port);
    if (m_listener >= 0 && listen(m_listener, 16) != 0) {
        close(m_listener);
        m_listener = -1;
    }
    // The acceptor starts only on a listening socket. After a failure m_listener is -1, no thread
    // runs and accepted() stays 0.
    if (m_listener >= 0)
        m_acceptor = std::thread([this] { acceptLoop(); });
}

// The order matters: the flag ends the accept loop and the handlers' waits, the acceptor is joined
// before m_workers is walked because it appends to it, and the listener is closed once nothing
// polls it.
LoopbackServer::~LoopbackServer() {
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (auto& worker : m_workers)
        worker.join();
    if (m_listener >= 0)
        close(m_listener);
}

void LoopbackServer::setReceiveBuffer(int bytes) {
    if (m_listener >= 0)
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void LoopbackServer::acceptLoop() {
    // Polls in short steps so that the destructor's stop is seen promptly.
    while (!m_stop && m_accepted < m_maxConnections) {
        pollfd p{m_listener, POLLIN, 0};
        // A timeout (0) and an interrupted poll (-1) both go back to the loop condition, where the
        // stop flag is read.
        if (poll(&p, 1, 20) <= 0)
            continue;
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        m_workers.emplace_back([this, fd] {
            // Set on the worker's own thread, so the helpers a handler calls see this server's
            // flag. On threads without one the pointer is null and waits end by time alone.
            t_stop = &m_stop;
            // The handler gets this copy by reference; if it closes the descriptor and stores -1,
            // the close below is skipped.
            int own = fd;
            m_handler(own);
            if (own >= 0)
                close(own);
        });
    }
}

// Holding the descriptor keeps the port taken for the life of the object.
RefusingPort::RefusingPort() { m_fd = bind_loopback(&m_port); }

RefusingPort::~RefusingPort() {
    if (m_fd >= 0)
        close(m_fd);
}

// True also when the peer has closed or the socket has an error, since poll reports those too; the
// next recv tells. Waits go in slices of at most 20 ms: 50 ms run as 20, 20 and about 10, with the
// stop flag read before each.
bool wait_readable(int fd, int timeoutMs) {
    int64_t deadline = now_ms() + timeoutMs;
    for (;;) {
        if (t_stop && t_stop->load())
            return false;
        int64_t left = deadline - now_ms();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left < 20 ? static_cast<int>(left) : 20);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool stopping() { return t_stop && t_stop->load(); }

std::string recv_until(int fd, const std::string& marker, int timeoutMs) {
    std::string got;
    int64_t deadline = now_ms() + timeoutMs;
    char chunk[65536];
    // The whole text is searched again after each read, so a marker split over two reads is still
    // found.
    while (got.find(marker) == std::string::npos) {
        int64_t left = deadline - now_ms();
        if (left <= 0 || !wait_readable(fd, static_cast<int>(left)))
            break;
        ssize_t r = recv(fd, chunk, sizeof chunk, 0);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<size_t>(r));
    }
    return got;
}

std::string recv_exact(int fd, size_t n, int timeoutMs) {
    std::string got;
    int64_t deadline = now_ms() + timeoutMs;
    char chunk[65536];
    while (got.size() < n) {
        int64_t left = deadline - now_ms();
        if (left <= 0 || !wait_readable(fd, static_cast<int>(left)))
            break;
        // Never asks for more than is missing, so later bytes stay in the socket for the next
        // call. For n = 70000 the first read asks for 65536 and, if that arrives in full, the next
        // for 4464.
        size_t want = n - got.size() < sizeof chunk ? n - got.size() : sizeof chunk;
        ssize_t r = recv(fd, chunk, want, 0);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<size_t>(r));
    }
    return got;
}

std::string recv_until_close(int fd, int timeoutMs) {
    std::string got;
    int64_t deadline = now_ms() + timeoutMs;
    char chunk[65536];
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left <= 0 || !wait_readable(fd, static_cast<int>(left)))
            break;
        ssize_t r = recv(fd, chunk, sizeof chunk, 0);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<size_t>(r));
    }
    return got;
}

bool send_all(int fd, const void* bytes, size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test program.
        ssize_t r = send(fd, p, count, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        count -= static_cast<size_t>(r);
    }
    return true;
}

void close_with_reset(int& fd) {
    if (fd < 0)
        return;
    // Linger on with zero seconds makes close drop unsent data and send a reset. Storing -1
    // afterwards keeps the worker from closing the number a second time.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    fd = -1;
}

int unread_bytes(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

}  // namespace kavro_test
