// The socket service against plain blocking loopback sockets: an 8 MB
// transfer (the service reads at most one 20,480-byte area per socket and
// pass, so this shows that design bound), and the length of one pass with
// 1, 16 and 64 idle connected sockets against one bare wait over as many.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cpci/threads/monitor.h"
#include "cpci/net/socket.h"
#include "framework/global.h"
#include "lib/string.h"
#include "bench/services_main.h"

namespace {

// Both transfer benchmarks judge success by this figure: Sender fills its payload to 8 * 1024 *
// 1024 = 8,388,608 bytes, and a receiver that counts any other total skips with an error.
constexpr int kTransferBytes = 8 * 1024 * 1024;

// The address keeps port 0, so the kernel picks a free port at bind and getsockname reads it back;
// it must therefore run after bind. The caller owns the returned descriptor.
int listen_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    // The backlog of 128 exceeds the largest peer count used here, 64, so BM_PassTime_Base can
    // finish all its blocking connects before take accepts the first one.
    listen(fd, 128);
    *port = ntohs(a.sin_port);
    return fd;
}

// Blocks until the kernel completes the handshake, which needs a listening socket but no accept
// yet. The caller closes the descriptor.
int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// send may take only part of the data, so the pointer and the remainder move on by what it took. A
// failure ends the loop silently; the receiver notices it as a short transfer.
void send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would end the whole program.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// A peer that accepts `count` connections and sends each the transfer.
struct Sender {
    int listener = -1;
    int port = 0;
    std::thread thread;
    // The thread starts in the constructor's body, after this member is filled, so it reads a
    // complete payload and the filling stays out of the timed loop.
    std::vector<char> payload = std::vector<char>(kTransferBytes, 'k');

    // The count must equal the connections the benchmark will make: with fewer, the thread stays
    // blocked in accept and the destructor's join does not return.
    explicit Sender(int count) {
        listener = listen_loopback(&port);
        thread = std::thread([this, count] {
            for (int i = 0; i < count; ++i) {
                int fd = accept(listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                send_all(fd, payload.data(), payload.size());
                // Closing gives the receiver its end of stream, which is how the recv loop in
                // BM_Transfer8MB_Base knows it is done.
                close(fd);
            }
        });
    }
    ~Sender() {
        // The thread uses the listener until its last accept, so it is joined before the listener
        // is closed.
        thread.join();
        close(listener);
    }
};

// The process object with the monitor and a running service.
struct Service {
    // The monitor is put in place before the service is created. GLOBAL is one pointer for the
    // process, so two of these must not be alive at once.
    Service() {
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GLOBAL->socketService = sockserv_create();
    }
    ~Service() {
        // The service goes first, while GLOBAL still stands, and its pointer is cleared before the
        // process object is deleted.
        sockserv_free(GLOBAL->socketService);
        GLOBAL->socketService = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
    }
    _sockserv* service() const { return GLOBAL->socketService; }
};

// Shared between the service's callbacks and the waiting benchmark, so both sides touch the
// counters under the mutex. It must outlive the socket that carries its address as the user
// pointer.
struct Received {
    std::mutex mutex;
    std::condition_variable done;
    int bytes = 0;
    int closed = 0;

    // Only the length is counted and the data is left unread, so the measurement is of delivery
    // alone.
    static void onData(const void*, int count, void* user) {
        auto* r = static_cast<Received*>(user);
        std::lock_guard<std::mutex> hold(r->mutex);
        r->bytes += count;
        r->done.notify_all();
    }
    static void onEvent(int event, void* user) {
        auto* r = static_cast<Received*>(user);
        std::lock_guard<std::mutex> hold(r->mutex);
        // An error counts as closed too; otherwise a failed connection would leave the benchmark
        // waiting for bytes that never come.
        if (event == SOCKET_EVENT_CLOSED || event == SOCKET_EVENT_ERROR)
            r->closed = 1;
        r->done.notify_all();
    }
};

// The caller's reference is dropped with the service locked, and s must not be used afterwards.
void release_socket(_sockserv* service, _socket* s) {
    sockserv_lock(service);
    object_free(&s->head);
    sockserv_unlock(service);
}

void BM_Transfer8MB_Ours(benchmark::State& state) {
    Service env;
    // With Iterations(2) this is 2, one accepted connection for each pass of the loop below.
    Sender sender(static_cast<int>(state.max_iterations));
    _wstring* host = string_create4("127.0.0.1");
    for (auto _ : state) {
        Received r;
        _socket* s = socket_create(SOCKET_KIND_TCP, host, sender.port, Received::onData, Received::onEvent, &r,
                                   nullptr);
        socket_connect(s);
        {
            std::unique_lock<std::mutex> hold(r.mutex);
            // The predicate is tested under the mutex before sleeping, so data that arrived before
            // the wait is not missed.
            r.done.wait(hold, [&] { return r.bytes >= kTransferBytes || r.closed; });
        }
        if (r.bytes != kTransferBytes)
            state.SkipWithError("short transfer");
        socket_disconnect(s);
        release_socket(env.service(), s);
    }
    object_free(&host->head);
    state.SetBytesProcessed(state.iterations() * kTransferBytes);
}
// The transfer runs on other threads while this one sleeps, so wall-clock time is used; this
// thread's CPU time would leave most of it out.
BENCHMARK(BM_Transfer8MB_Ours)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transfer8MB_Base(benchmark::State& state) {
    Sender sender(static_cast<int>(state.max_iterations));
    std::vector<char> area(65536);
    for (auto _ : state) {
        int fd = connect_loopback(sender.port);
        int64_t total = 0;
        for (;;) {
            ssize_t r = recv(fd, area.data(), area.size(), 0);
            if (r <= 0)
                break;
            total += r;
        }
        close(fd);
        if (total != kTransferBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * kTransferBytes);
}
BENCHMARK(BM_Transfer8MB_Base)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Idle peers: a listener that accepts and holds connections without a word.
struct IdlePeers {
    int listener = -1;
    int port = 0;
    std::vector<int> held;

    IdlePeers() { listener = listen_loopback(&port); }
    // Each accept blocks until a connection is there, so n must not exceed the connections made or
    // under way.
    void take(int n) {
        for (int i = 0; i < n; ++i)
            held.push_back(accept(listener, nullptr, nullptr));
    }
    ~IdlePeers() {
        for (int fd : held)
            close(fd);
        close(listener);
    }
};

// One iteration is one pass of the service.
void BM_PassTime_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Service env;
    IdlePeers peers;
    _wstring* host = string_create4("127.0.0.1");
    // Sized once and never grown, because each socket holds the address of its element.
    std::vector<Received> recorders(static_cast<size_t>(n));
    std::vector<_socket*> sockets;
    for (int i = 0; i < n; ++i) {
        _socket* s = socket_create(SOCKET_KIND_TCP, host, peers.port, Received::onData, Received::onEvent,
                                   &recorders[static_cast<size_t>(i)], nullptr);
        socket_connect(s);
        sockets.push_back(s);
    }
    peers.take(n);
    // Wait until every socket is connected and a few passes have gone by.
    uint32_t start = sockserv_pass_count(env.service());
    while (sockserv_pass_count(env.service()) < start + 5)
        usleep(1000);
    for (auto _ : state) {
        // Waits for the pass counter to change. The first iteration may start in the middle of a
        // pass, while later ones start just after a change; the 100 microsecond sleep sets how
        // finely the change is seen.
        uint32_t now = sockserv_pass_count(env.service());
        while (sockserv_pass_count(env.service()) == now)
            usleep(100);
    }
    for (_socket* s : sockets) {
        socket_disconnect(s);
        release_socket(env.service(), s);
    }
    object_free(&host->head);
}
BENCHMARK(BM_PassTime_Ours)->Arg(1)->Arg(16)->Arg(64)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a pass: one wait of the pass's 5 ms over as many idle
// sockets, then the 10 ms pause.
void BM_PassTime_Base(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    IdlePeers peers;
    std::vector<int> clients;
    for (int i = 0; i < n; ++i)
        clients.push_back(connect_loopback(peers.port));
    peers.take(n);
    std::vector<pollfd> polls;
    for (int fd : clients)
        polls.push_back(pollfd{fd, POLLIN, 0});
    for (auto _ : state) {
        // The peers send nothing, so poll runs to its full timeout: 5 ms here and 10 * 1000
        // microseconds in usleep make at least 15 ms per iteration.
        poll(polls.data(), polls.size(), kSocketPassWaitMs);
        usleep(kSocketPassPauseMs * 1000);
    }
    for (int fd : clients)
        close(fd);
}
BENCHMARK(BM_PassTime_Base)->Arg(1)->Arg(16)->Arg(64)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
