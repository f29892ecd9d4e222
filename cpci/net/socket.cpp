// The socket service: socket records, their connections and the service
// thread "SocketThread". Sections: resolving names, connections, socket
// records, the service registry, the service pass, shutdown.
#include "cpci/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "cpci/threads/thread.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/string.h"

namespace {

void destroy_socket(_object* o) { socket_free(reinterpret_cast<_socket*>(o)); }

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A boxed id on the stack, equal to and hashed like the heap box stored in
// the registry, so look-ups allocate nothing.
_integer id_probe(int key) {
    _integer probe;
    probe.head.count = 1;
    probe.head.tag = TAG_INTEGER;
    probe.value = key;
    return probe;
}

int registry_key(const _socket* socket) { return static_cast<uint16_t>(socket->id); }

}  // namespace

// ---------------------------------------------------------------------------
// Resolving names
//
// A name lookup can take seconds, so it never runs on the service thread:
// each lookup gets a short-lived detached thread that fills a record shared
// (by count) with the connection. Whichever side lets go last frees it, so a
// connection that is deleted or times out never waits for the lookup.

namespace {

constexpr int kLookupPending = 0;
constexpr int kLookupResolved = 1;
constexpr int kLookupFailed = 2;

}  // namespace

struct SocketLookup {
    std::atomic<int> references{2};  // the connection and the resolver thread
    std::atomic<int> result{kLookupPending};
    in_addr address{};
    char name[256];
};

namespace {

void lookup_release(SocketLookup* lookup) {
    if (lookup && lookup->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete lookup;
}

void* lookup_run(void* argument) {
    thread_prepare_signal_stack();
    auto* lookup = static_cast<SocketLookup*>(argument);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int r = getaddrinfo(lookup->name, nullptr, &hints, &found);
    if (r == 0 && found && found->ai_addr && found->ai_family == AF_INET) {
        lookup->address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        lookup->result.store(kLookupResolved, std::memory_order_release);
    } else {
        lookup->result.store(kLookupFailed, std::memory_order_release);
    }
    if (found)
        freeaddrinfo(found);
    lookup_release(lookup);
    return nullptr;
}

SocketLookup* lookup_start(const char* name) {
    auto* lookup = new (std::nothrow) SocketLookup;
    if (!lookup)
        return nullptr;
    std::strncpy(lookup->name, name, sizeof lookup->name - 1);
    lookup->name[sizeof lookup->name - 1] = 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    int r = pthread_create(&handle, &attributes, lookup_run, lookup);
    pthread_attr_destroy(&attributes);
    if (r != 0) {
        delete lookup;
        return nullptr;
    }
    return lookup;
}

// Host names are letters, digits, '-', '_' and '.', at most 253 of them. A
// host outside that (a NUL, a space, a separator, non-ASCII text) cannot
// name a machine and is never handed to the resolver.
char* host_name_of(_wstring* host) {
    if (!host || host->length <= 0 || host->length > 253)
        return nullptr;
    for (int i = 0; i < host->length; ++i) {
        uint16_t c = host->units[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok)
            return nullptr;
    }
    return string_to_char(host);
}

}  // namespace

// ---------------------------------------------------------------------------
// Connections

CRuKSocket::CRuKSocket(_socket* owner, _wstring* host, int port) : m_owner(owner) {
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons(static_cast<uint16_t>(port));
    m_hostName = host_name_of(host);
    // A dotted address needs no lookup; anything else is a name. A port
    // outside 1..65535 leaves the connection without an address, so its
    // connect fails like an unknown name.
    bool portOk = port > 0 && port <= 65535;
    if (m_hostName && portOk && inet_aton(m_hostName, &m_address.sin_addr))
        m_hasAddress = 1;
    if (!portOk) {
        Memory_Free(m_hostName);
        m_hostName = nullptr;
    }
    m_receiveArea = static_cast<uint8_t*>(Memory_Malloc(kSocketReceiveArea));
}

CRuKSocket::~CRuKSocket() {
    CloseDescriptor();
    lookup_release(m_lookup);
    Memory_Free(m_receiveArea);
    Memory_Free(m_hostName);
}

void CRuKSocket::CloseDescriptor() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void CRuKSocket::Fail() {
    CloseDescriptor();
    lookup_release(m_lookup);
    m_lookup = nullptr;
    m_phase = PHASE_FAILED;
    socket_handle_event(m_owner, SOCKET_EVENT_ERROR);
}

void CRuKSocket::Connect(int timeoutMs) {
    // A reused connection starts over on a fresh descriptor: one that was
    // closed or connected before cannot connect again.
    CloseDescriptor();
    lookup_release(m_lookup);
    m_lookup = nullptr;
    m_deadline = now_ms() + (timeoutMs > 0 ? timeoutMs : kSocketDefaultConnectTimeoutMs);
    if (!m_receiveArea) {
        KAVRO_LOGE("socket: no memory for the receive area");
        Fail();
        return;
    }
    if (m_hasAddress) {
        StartSystemConnect();
        return;
    }
    if (!m_hostName) {
        KAVRO_LOGE("socket: host is not a valid name or the port is invalid");
        Fail();
        return;
    }
    m_lookup = lookup_start(m_hostName);
    if (!m_lookup) {
        KAVRO_LOGE("socket: cannot start resolving %s", m_hostName);
        Fail();
        return;
    }
    m_phase = PHASE_RESOLVING;
}

int CRuKSocket::StartSystemConnect() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        KAVRO_LOGE("socket: socket() failed: %s", strerror(errno));
        Fail();
        return 0;
    }
    int on = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int r;
    do {
        r = connect(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        FinishConnect(POLLOUT);
        return 0;
    }
    if (errno == EINPROGRESS) {
        m_phase = PHASE_CONNECTING;
        return 1;
    }
    KAVRO_LOGE("socket: connect failed: %s", strerror(errno));
    Fail();
    return 0;
}

int CRuKSocket::AdvanceConnect() {
    if (m_phase == PHASE_RESOLVING) {
        int result = m_lookup->result.load(std::memory_order_acquire);
        if (result == kLookupResolved) {
            m_address.sin_addr = m_lookup->address;
            m_hasAddress = 1;
            lookup_release(m_lookup);
            m_lookup = nullptr;
            return StartSystemConnect();
        }
        if (result == kLookupFailed) {
            KAVRO_LOGE("socket: cannot resolve %s", m_hostName);
            Fail();
        } else if (now_ms() >= m_deadline) {
            KAVRO_LOGE("socket: resolving %s timed out", m_hostName);
            Fail();
        }
        return 0;
    }
    return m_phase == PHASE_CONNECTING ? 1 : 0;
}

void CRuKSocket::FinishConnect(short revents) {
    if (m_fd < 0)
        return;
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) {
        if (now_ms() >= m_deadline) {
            KAVRO_LOGE("socket: connect timed out");
            Fail();
        }
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        KAVRO_LOGE("socket: connect failed: %s", strerror(error));
        Fail();
        return;
    }
    // Connected: from here on the descriptor blocks, as the writes expect.
    int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    m_phase = PHASE_CONNECTED;
    socket_handle_event(m_owner, SOCKET_EVENT_CONNECTED);
}

int CRuKSocket::Send() {
    _socket* s = m_owner;
    if (s->pendingCount <= 0)
        return 0;
    int written = 0;
    int failed = 0;
    int blocked = 0;
    while (written < s->pendingCount) {
        if (m_fd < 0) {
            failed = EBADF;
            break;
        }
        // MSG_NOSIGNAL: a peer that reset the connection gives EPIPE here
        // instead of a signal that would end the process.
        ssize_t r = send(m_fd, s->pending + written, static_cast<size_t>(s->pendingCount - written), MSG_NOSIGNAL);
        if (r > 0) {
            written += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            blocked = 1;
            break;
        }
        failed = r < 0 ? errno : EPIPE;
        break;
    }
    if (written == s->pendingCount) {
        Memory_Free(s->pending);
        s->pending = nullptr;
        s->pendingCount = 0;
        s->pendingCapacity = 0;
        socket_handle_event(s, SOCKET_EVENT_SENT);
        return 0;
    }
    // What went out is gone from the buffer; the rest stays in order.
    std::memmove(s->pending, s->pending + written, static_cast<size_t>(s->pendingCount - written));
    s->pendingCount -= written;
    if (blocked)
        return 0;
    KAVRO_LOGE("socket: send failed: %s", strerror(failed));
    socket_handle_event(s, SOCKET_EVENT_ERROR);
    return 1;
}

void CRuKSocket::Recv() {
    if (m_fd < 0 || !m_receiveArea)
        return;
    ssize_t r = recv(m_fd, m_receiveArea, kSocketReceiveArea, MSG_DONTWAIT);
    if (r == 0) {
        socket_handle_event(m_owner, SOCKET_EVENT_CLOSED);
    } else if (r > 0) {
        socket_receive_data(m_owner, m_receiveArea, static_cast<int>(r));
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ETIMEDOUT) {
        KAVRO_LOGE("socket: receive failed: %s", strerror(errno));
        socket_handle_event(m_owner, SOCKET_EVENT_ERROR);
    }
}

void CRuKSocket::Disconnect() {
    CloseDescriptor();
    m_phase = PHASE_NONE;
    socket_handle_event(m_owner, SOCKET_EVENT_CLOSED);
}

int CRuKSocket::isValid() {
    if (m_fd < 0)
        return 0;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return 0;
    return error == 0 ? 1 : 0;
}

void ProcessSocketWrite(_socket* socket) {
    if (socket && socket->connection)
        socket->connection->Send();
}

void ProcessSocketRead(_socket* socket) {
    if (socket && socket->connection)
        socket->connection->Recv();
}

// ---------------------------------------------------------------------------
// Socket records

namespace {

// Removes this very socket from the registry (its id may since have been
// given to another socket only if it left the registry first).
void unregister_socket(_sockserv* service, _socket* socket) {
    if (!service || !socket->registered)
        return;
    sockserv_unregister_socket(service, registry_key(socket));
}

// Grows a byte buffer to hold count more bytes; 0 when it cannot.
int grow_buffer(uint8_t** buffer, int32_t used, int32_t* capacity, int count) {
    int64_t needed = static_cast<int64_t>(used) + count;
    if (needed > kArrayMaxBytes)
        return 0;
    if (needed <= *capacity)
        return 1;
    int64_t next = *capacity > 0 ? *capacity : 256;
    while (next < needed)
        next *= 2;
    if (next > kArrayMaxBytes)
        next = needed;
    auto* grown = static_cast<uint8_t*>(Memory_Realloc(*buffer, static_cast<int>(next)));
    if (!grown)
        return 0;
    *buffer = grown;
    *capacity = static_cast<int32_t>(next);
    return 1;
}

}  // namespace

_sockserv* sockserv_global() { return KAVRO_SERVICE(cpci, socketService, nullptr); }

_socket* socket_create(uint8_t kind, _wstring* host, int port, SocketDataFunc dataCallback,
                       SocketEventFunc eventCallback, void* user, _object* tag) {
    if (kind != SOCKET_KIND_TCP)
        return nullptr;
    socket_register_kind();
    auto* s = reinterpret_cast<_socket*>(object_create(TAG_SOCKET, sizeof(_socket)));
    if (!s)
        return nullptr;
    s->id = -1;
    s->kind = kind;
    s->state = SOCKET_IDLE;
    s->port = port;
    s->host = reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(host)));
    s->dataCallback = dataCallback;
    s->eventCallback = eventCallback;
    s->user = user;
    s->tag = object_addref(tag);
    return s;
}

void socket_connect(_socket* socket) {
    if (!socket || socket->kind != SOCKET_KIND_TCP)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    // A socket already in the registry (connected or waiting for its
    // connect) is not registered a second time: it would be served twice.
    if (socket->state != SOCKET_CONNECTED && !socket->registered) {
        int id = sockserv_register_socket(service, socket);
        if (id >= 0)
            socket->state = SOCKET_CONNECT_REQUESTED;
        else
            KAVRO_LOGE("socket: cannot register (no service or no free id)");
    }
}

void socket_send_data(_socket* socket, const void* bytes, int length) {
    if (!socket || socket->kind != SOCKET_KIND_TCP || !bytes || length <= 0)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    int16_t state = socket->state;
    if (state == SOCKET_CONNECTED || state == SOCKET_CONNECT_REQUESTED || state == SOCKET_DISCONNECT_REQUESTED) {
        if (grow_buffer(&socket->pending, socket->pendingCount, &socket->pendingCapacity, length)) {
            std::memcpy(socket->pending + socket->pendingCount, bytes, static_cast<size_t>(length));
            socket->pendingCount += length;
        } else {
            KAVRO_LOGE("socket: %d bytes to send dropped (no memory)", length);
        }
    }
}

void socket_disconnect(_socket* socket) {
    if (!socket || socket->kind != SOCKET_KIND_TCP)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    if (socket->state != SOCKET_IDLE) {
        unregister_socket(service, socket);
        socket->state = SOCKET_DISCONNECT_REQUESTED;
    }
}

int socket_isValid(_socket* socket) {
    if (!socket)
        return 0;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    int valid = socket->connection ? socket->connection->isValid() : 0;
    return valid;
}

void socket_handle_event(_socket* socket, int event) {
    if (!socket)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    // The state follows the event whether or not the owner listens: a
    // socket without event callback must still leave the registry on close.
    if (event == SOCKET_EVENT_CONNECTED) {
        socket->state = SOCKET_CONNECTED;
    } else if (event == SOCKET_EVENT_CLOSED || event == SOCKET_EVENT_ERROR) {
        socket->state = event == SOCKET_EVENT_CLOSED ? SOCKET_IDLE : SOCKET_ERROR;
        unregister_socket(service, socket);
    }
    if (socket->eventCallback)
        socket->eventCallback(event, socket->user);
}

void socket_receive_data(_socket* socket, const void* bytes, int count) {
    if (!socket || socket->kind != SOCKET_KIND_TCP || !bytes || count <= 0)
        return;
    _sockserv* service = sockserv_global();
    SockservGuard guard(service);
    int64_t total = static_cast<int64_t>(socket->receivedCount) + count;
    auto* grown = total <= kArrayMaxBytes
                      ? static_cast<uint8_t*>(Memory_Realloc(socket->received, static_cast<int>(total)))
                      : nullptr;
    if (grown) {
        std::memcpy(grown + socket->receivedCount, bytes, static_cast<size_t>(count));
        socket->received = grown;
        socket->receivedCount = static_cast<int32_t>(total);
    } else {
        KAVRO_LOGE("socket: %d received bytes dropped (no memory)", count);
    }
}

void socket_free(_socket* socket) {
    if (!socket)
        return;
    delete socket->connection;
    object_free(socket->tag);
    object_free(reinterpret_cast<_object*>(socket->host));
    Memory_Free(socket->received);
    Memory_Free(socket->pending);
    Memory_Free(socket);
}

// ---------------------------------------------------------------------------
// The service registry

void sockserv_lock(_sockserv* service) {
    if (service)
        synchronized_lock(service->monitor, service->registry, __FILE__, __LINE__);
}

void sockserv_unlock(_sockserv* service) {
    if (service)
        synchronized_unlock(service->monitor, service->registry, __FILE__, __LINE__);
}

int sockserv_register_socket(_sockserv* service, _socket* socket) {
    if (!service || !socket)
        return -1;
    SockservGuard guard(service);
    int result = -1;
    if (service->registry) {
        // After a wrap the counter may meet ids still held; those are
        // skipped. With every id taken there is no id to give.
        for (int tries = 0; tries < 65536; ++tries) {
            int key = static_cast<uint16_t>(service->nextId);
            service->nextId = static_cast<int16_t>(service->nextId + 1);
            _integer probe = id_probe(key);
            if (hashtable_containkey(service->registry, &probe.head))
                continue;
            _integer* box = integer_create(key);
            if (box && hashtable_insert(service->registry, &box->head, &socket->head)) {
                socket->id = static_cast<int16_t>(key);
                socket->registered = 1;
                result = key;
            }
            object_free(&box->head);
            break;
        }
    }
    return result;
}

void sockserv_unregister_socket(_sockserv* service, int id) {
    if (!service)
        return;
    SockservGuard guard(service);
    if (service->registry) {
        _integer probe = id_probe(id);
        _object* found = hashtable_search(service->registry, &probe.head);
        if (found) {
            auto* socket = reinterpret_cast<_socket*>(found);
            if (!service->unregistered)
                service->unregistered = hashtable_create(1);
            // The unregistered table keeps the socket alive until the pass
            // ends. It is keyed by the socket itself, not by its id, which
            // may be given to another socket before then.
            if (!service->unregistered || !hashtable_insert(service->unregistered, found, found))
                KAVRO_LOGE("socket service: cannot keep a removed socket");
            socket->registered = 0;
            hashtable_remove(service->registry, &probe.head);
            object_free(found);
        }
    }
}

void sockserv_set_connect_timeout(_sockserv* service, int milliseconds) {
    if (service && milliseconds > 0)
        service->connectTimeoutMs.store(milliseconds);
}

uint32_t sockserv_pass_count(_sockserv* service) { return service ? service->passes.load() : 0; }

// ---------------------------------------------------------------------------
// The service pass
//
// One pass: write what is pending and advance connects, socket by socket in
// the registry's order; then one wait of at most 5 ms over every socket that
// is read this pass or has a connect in flight (so idle sockets do not add
// up); then finish connects and read, at most one receive area per socket.

namespace {

struct Visit {
    _socket* socket;
    uint8_t read;        // read in this pass
    uint8_t connecting;  // a connect in flight, polled for writability
    int pollIndex;       // -1 when not polled
};

// Scratch arrays of the service thread, kept across passes.
struct PassScratch {
    Visit* visits = nullptr;
    int visitCapacity = 0;
    pollfd* polls = nullptr;
    int pollCapacity = 0;

    ~PassScratch() {
        Memory_Free(visits);
        Memory_Free(polls);
    }

    int reserve(int n) {
        if (n > visitCapacity) {
            auto* v = static_cast<Visit*>(Memory_Realloc(visits, n * static_cast<int>(sizeof(Visit))));
            auto* p = static_cast<pollfd*>(Memory_Realloc(polls, n * static_cast<int>(sizeof(pollfd))));
            if (v)
                visits = v;
            if (p)
                polls = p;
            if (!v || !p)
                return 0;
            visitCapacity = pollCapacity = n;
        }
        return 1;
    }
};

// The registered sockets in the registry's order, lent: each stays alive
// for the whole pass, in the registry or in the unregistered table, which
// is only emptied at the end of the pass.
int take_snapshot(_sockserv* service, PassScratch& scratch) {
    _hashtable* registry = service->registry;
    if (!scratch.reserve(registry->entryCount))
        return -1;
    int n = 0;
    for (uint32_t b = 0; b < registry->bucketCount; ++b)
        for (_hashentry* e = registry->buckets[b]; e; e = e->next) {
            Visit& v = scratch.visits[n++];
            v.socket = reinterpret_cast<_socket*>(e->value);
            v.read = 0;
            v.connecting = 0;
            v.pollIndex = -1;
        }
    return n;
}

// A socket visited in state 1 is read in the same pass unless it has since
// been disconnected, reconnected or closed; a failed write (state 5) is
// still followed by its read, which may report the peer's close or reset.
bool still_readable(const _socket* s) {
    return (s->state == SOCKET_CONNECTED && s->registered) || s->state == SOCKET_ERROR;
}

void visit_connect(_sockserv* service, Visit& v) {
    _socket* s = v.socket;
    if (!s->connection) {
        s->connection = new (std::nothrow) CRuKSocket(s, s->host, s->port);
        if (!s->connection) {
            KAVRO_LOGE("socket: no memory for a connection");
            socket_handle_event(s, SOCKET_EVENT_ERROR);
            return;
        }
    }
    CRuKSocket* c = s->connection;
    CRuKSocket::Phase phase = c->GetPhase();
    if (phase != CRuKSocket::PHASE_RESOLVING && phase != CRuKSocket::PHASE_CONNECTING)
        c->Connect(service->connectTimeoutMs.load());
    if (s->state == SOCKET_CONNECT_REQUESTED && s->registered && c->AdvanceConnect())
        v.connecting = 1;
}

void deliver_received(_socket* s) {
    if (s->receivedCount <= 0)
        return;
    uint8_t* bytes = s->received;
    int count = s->receivedCount;
    s->received = nullptr;
    s->receivedCount = 0;
    if (s->dataCallback)
        s->dataCallback(bytes, count, s->user);
    Memory_Free(bytes);
}

// Clears the registered mark of every socket in a table that is emptied.
void unmark_all(_hashtable* table) {
    if (!table)
        return;
    for (uint32_t b = 0; b < table->bucketCount; ++b)
        for (_hashentry* e = table->buckets[b]; e; e = e->next)
            reinterpret_cast<_socket*>(e->value)->registered = 0;
}

// The last pass: every connected socket is closed and reports event 3.
void final_pass(_sockserv* service, PassScratch& scratch) {
    int n = take_snapshot(service, scratch);
    for (int i = 0; i < n; ++i) {
        _socket* s = scratch.visits[i].socket;
        if (s->registered && s->state == SOCKET_CONNECTED && s->connection)
            s->connection->Disconnect();
    }
    unmark_all(service->registry);
    hashtable_clear(service->registry);
    hashtable_clear(service->unregistered);
}

// Runs one pass; false once the service has stopped.
bool run_pass(_sockserv* service, PassScratch& scratch) {
    sockserv_lock(service);
    if (!service->registry) {
        sockserv_unlock(service);
        return false;
    }
    if (service->stop.load()) {
        final_pass(service, scratch);
        sockserv_unlock(service);
        return false;
    }
    int n = take_snapshot(service, scratch);
    if (n < 0) {
        KAVRO_LOGE("socket service: no memory for a pass");
        sockserv_unlock(service);
        return true;
    }
    for (int i = 0; i < n; ++i) {
        Visit& v = scratch.visits[i];
        _socket* s = v.socket;
        if (!s->registered)
            continue;
        if (s->state == SOCKET_CONNECTED) {
            ProcessSocketWrite(s);
            v.read = still_readable(s) ? 1 : 0;
        } else if (s->state == SOCKET_CONNECT_REQUESTED) {
            visit_connect(service, v);
        }
    }
    int polled = 0;
    for (int i = 0; i < n; ++i) {
        Visit& v = scratch.visits[i];
        if (!(v.read || v.connecting) || !v.socket->connection || v.socket->connection->GetSocket() < 0)
            continue;
        pollfd& p = scratch.polls[polled];
        p.fd = v.socket->connection->GetSocket();
        p.events = v.read ? POLLIN : POLLOUT;
        p.revents = 0;
        v.pollIndex = polled++;
    }
    if (polled > 0) {
        // Owners may queue, connect and disconnect while the pass waits; the
        // sockets stay alive (see take_snapshot) and their states are read
        // again below. Only the service thread touches the descriptors.
        sockserv_unlock(service);
        if (poll(scratch.polls, static_cast<nfds_t>(polled), kSocketPassWaitMs) < 0)
            for (int k = 0; k < polled; ++k)
                scratch.polls[k].revents = 0;
        sockserv_lock(service);
    }
    for (int i = 0; i < n; ++i) {
        Visit& v = scratch.visits[i];
        _socket* s = v.socket;
        short revents = v.pollIndex >= 0 ? scratch.polls[v.pollIndex].revents : 0;
        if (v.connecting) {
            if (s->state == SOCKET_CONNECT_REQUESTED && s->registered && s->connection &&
                s->connection->GetPhase() == CRuKSocket::PHASE_CONNECTING)
                s->connection->FinishConnect(revents);
        } else if (v.read && still_readable(s)) {
            if (revents & (POLLIN | POLLHUP | POLLERR))
                ProcessSocketRead(s);
            deliver_received(s);
        }
    }
    hashtable_clear(service->unregistered);
    sockserv_unlock(service);
    return true;
}

}  // namespace

void* Thread_NetServ(void* argument) {
    auto* service = static_cast<_sockserv*>(argument);
    PassScratch scratch;
    while (run_pass(service, scratch)) {
        service->passes.fetch_add(1);
        usleep(kSocketPassPauseMs * 1000);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Creation and shutdown

_sockserv* sockserv_create() {
    auto* service = new (std::nothrow) _sockserv;
    if (!service)
        return nullptr;
    service->thread = nullptr;
    service->registry = hashtable_create(2);
    service->monitor = synchronized_global();
    service->unregistered = nullptr;
    service->nextId = 1;
    service->stop.store(0);
    service->connectTimeoutMs.store(kSocketDefaultConnectTimeoutMs);
    service->passes.store(0);
    _wstring* name = string_create4("SocketThread");
    service->thread = thread_create(name, Thread_NetServ, service);
    object_free(reinterpret_cast<_object*>(name));
    if (!service->registry || !service->thread || thread_resume(service->thread) != 0) {
        KAVRO_LOGE("socket service: cannot start SocketThread");
        object_free(reinterpret_cast<_object*>(service->thread));
        object_free(reinterpret_cast<_object*>(service->registry));
        delete service;
        return nullptr;
    }
    return service;
}

void sockserv_free(_sockserv* service) {
    if (!service)
        return;
    service->stop.store(1);
    // The thread's last pass closes the connected sockets (event 3 to each
    // owner); nothing is released before it has ended.
    if (thread_join(service->thread) != 0) {
        KAVRO_LOGE("socket service: SocketThread not joined; service kept");
        return;
    }
    sockserv_lock(service);
    _hashtable* registry = service->registry;
    unmark_all(registry);
    unmark_all(service->unregistered);
    object_free(reinterpret_cast<_object*>(service->unregistered));
    service->unregistered = nullptr;
    object_free(reinterpret_cast<_object*>(service->thread));
    service->thread = nullptr;
    // The monitor is keyed by the registry: leave it before the key goes.
    synchronized_unlock(service->monitor, registry, __FILE__, __LINE__);
    service->registry = nullptr;
    object_free(reinterpret_cast<_object*>(registry));
    delete service;
}

void socket_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_SOCKET, destroy_socket);
        return true;
    }();
    (void)done;
}
