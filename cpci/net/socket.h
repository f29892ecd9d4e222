// The socket service: every TCP connection of the engine (the game-server
// connection and the HTTP exchanges) is a _socket record registered with one
// service, whose thread "SocketThread" connects, writes, reads and calls the
// owners back. Owners never touch system sockets.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "lib/object.h"

struct _synchronized;

struct _wstring;
struct _hashtable;
struct _thread;
class CRuKSocket;
struct SocketLookup;

// Socket states.
enum SocketState : int16_t {
    SOCKET_IDLE = 0,
    SOCKET_CONNECTED = 1,
    SOCKET_CONNECT_REQUESTED = 2,
    SOCKET_DISCONNECT_REQUESTED = 3,
    SOCKET_ERROR = 5,
};

// Events handed to the event callback.
enum SocketEvent {
    SOCKET_EVENT_CONNECTED = 1,
    SOCKET_EVENT_SENT = 2,    // the whole pending buffer has been written
    SOCKET_EVENT_CLOSED = 3,  // the peer closed, or the service stopped
    SOCKET_EVENT_ERROR = 4,   // connect, send or receive failed
};

constexpr uint8_t SOCKET_KIND_TCP = 1;
// The most one socket reads in one pass.
constexpr int kSocketReceiveArea = 20480;
// The service's pass: a pause between passes and the longest a pass waits for
// sockets to become readable or connects to complete.
constexpr int kSocketPassPauseMs = 10;
constexpr int kSocketPassWaitMs = 5;
// How long a connect (name resolution included) may take by default.
constexpr int kSocketDefaultConnectTimeoutMs = 10000;

// The bytes are valid only during the call.
typedef void (*SocketDataFunc)(const void* bytes, int count, void* user);
typedef void (*SocketEventFunc)(int event, void* user);

struct _socket {
    _object head;
    int16_t id;          // registry id, -1 until first registered
    uint8_t kind;        // SOCKET_KIND_TCP
    uint8_t registered;  // 1 while the registry holds it (the id alone may be reused after a wrap)
    int16_t state;       // SocketState
    int32_t port;
    _wstring* host;      // counted: a dotted IPv4 address or a host name
    uint8_t* received;   // read and not yet handed to the owner (service thread only)
    int32_t receivedCount;
    uint8_t* pending;    // queued for sending
    int32_t pendingCount;
    int32_t pendingCapacity;
    CRuKSocket* connection;  // made by the service thread on the first connect
    SocketDataFunc dataCallback;
    SocketEventFunc eventCallback;
    void* user;
    _object* tag;  // counted, may be null: lets an owner find its sockets again
};

// One system connection of a _socket; only the service thread uses it.
// Resolution and the connect run without blocking: Connect starts an attempt
// and later passes advance it (see socket.cpp, "Connecting").
class CRuKSocket {
public:
    CRuKSocket(_socket* owner, _wstring* host, int port);
    ~CRuKSocket();
    CRuKSocket(const CRuKSocket&) = delete;
    CRuKSocket& operator=(const CRuKSocket&) = delete;

    enum Phase { PHASE_NONE, PHASE_RESOLVING, PHASE_CONNECTING, PHASE_CONNECTED, PHASE_FAILED };

    // Starts (or restarts, on a reused connection) a connect attempt with
    // the given time-out; raises event 4 at once when it cannot start.
    void Connect(int timeoutMs);
    // Advances the attempt: once the name is known the system connect is
    // started. Returns 1 while the attempt waits for the socket to become
    // writable (the pass then polls it), 0 otherwise.
    int AdvanceConnect();
    // After the pass's wait: the result of a connect in flight (event 1 or 4),
    // or event 4 once the time-out has passed.
    void FinishConnect(short revents);
    // Writes every pending byte (blocking); 1 when a send failed.
    int Send();
    // One read of at most kSocketReceiveArea bytes; the socket is readable.
    void Recv();
    // Closes the system socket and raises event 3.
    void Disconnect();
    int isValid();
    int GetSocket() const { return m_fd; }
    uint8_t* GetRecvBuf() const { return m_receiveArea; }
    Phase GetPhase() const { return m_phase; }
    void ResetEvent() {}

private:
    void Fail();
    int StartSystemConnect();
    void CloseDescriptor();

    _socket* m_owner;
    sockaddr_in m_address{};
    uint8_t m_hasAddress = 0;
    uint8_t* m_receiveArea = nullptr;
    int m_fd = -1;
    Phase m_phase = PHASE_NONE;
    int64_t m_deadline = 0;        // monotonic milliseconds
    SocketLookup* m_lookup = nullptr;  // shared with a resolver thread
    char* m_hostName = nullptr;    // UTF-8, null when the host is no valid name
};

// The service record (one per process, made by the process object).
struct _sockserv {
    _thread* thread;          // "SocketThread"
    _hashtable* registry;     // boxed id -> _socket; the monitor key of the service
    _synchronized* monitor;   // the engine monitor when the service was made: every
                              // enter and leave goes to this one, even if the global changes
    _hashtable* unregistered; // sockets removed since the current pass began
    int16_t nextId;
    std::atomic<uint8_t> stop;
    std::atomic<int> connectTimeoutMs;
    std::atomic<uint32_t> passes;  // passes completed so far
};

// Socket records.
// A new socket in state 0 for kind 1 (TCP); null for any other kind.
_socket* socket_create(uint8_t kind, _wstring* host, int port, SocketDataFunc dataCallback,
                       SocketEventFunc eventCallback, void* user, _object* tag);
// Registers the socket and requests the connect (state 2); the service thread
// connects. Nothing for null, non-TCP, connected or already requested sockets.
void socket_connect(_socket* socket);
// Queues a copy of the bytes in states 1, 2 and 3; dropped in other states
// or when the buffer cannot grow.
void socket_send_data(_socket* socket, const void* bytes, int length);
// Unregisters the socket and sets state 3: no further send, read or event.
// The system socket is closed when the record is freed.
void socket_disconnect(_socket* socket);
// 1 when the connection's descriptor is open and has no pending error.
int socket_isValid(_socket* socket);
// The state change and the event callback for one event (service thread).
void socket_handle_event(_socket* socket, int event);
// Appends received bytes (service thread).
void socket_receive_data(_socket* socket, const void* bytes, int count);
// Destructor of TAG_SOCKET. A socket the service may still hold (registered,
// or removed during a pass) is released under sockserv_lock, because the
// service changes its count under the monitor.
void socket_free(_socket* socket);

// Service.
_sockserv* sockserv_create();
// Enter and leave the service monitor (keyed by the registry); null does nothing.
void sockserv_lock(_sockserv* service);
void sockserv_unlock(_sockserv* service);
// Holds the service monitor for one scope, so early returns cannot leave it.
class SockservGuard {
public:
    explicit SockservGuard(_sockserv* service) : service_(service) { sockserv_lock(service); }
    ~SockservGuard() { sockserv_unlock(service_); }
    SockservGuard(const SockservGuard&) = delete;
    SockservGuard& operator=(const SockservGuard&) = delete;

private:
    _sockserv* service_;
};
// The new id as an unsigned 16-bit value; ids still in use are skipped when
// the counter wraps. -1 without a registry or when every id is taken.
int sockserv_register_socket(_sockserv* service, _socket* socket);
// Moves the socket of that id into the unregistered table; unknown ids change nothing.
void sockserv_unregister_socket(_sockserv* service, int id);
// A setting: how long a connect (name resolution included) may take.
void sockserv_set_connect_timeout(_sockserv* service, int milliseconds);
// Passes completed since the service started.
uint32_t sockserv_pass_count(_sockserv* service);
// Stops the service: connected sockets report event 3, the thread is joined,
// then the tables go. The process object clears its pointer afterwards.
// Called neither under sockserv_lock nor from a callback: the thread's last
// pass needs the monitor, and a thread cannot join itself (the service is
// then left running, with a log line).
void sockserv_free(_sockserv* service);

// The service the socket functions use: the process object's.
_sockserv* sockserv_global();

// Reached by the service pass.
void ProcessSocketWrite(_socket* socket);
void ProcessSocketRead(_socket* socket);
// The body of "SocketThread".
void* Thread_NetServ(void* service);

// Registers how TAG_SOCKET records are freed (also done on first create).
void socket_register_kind();
