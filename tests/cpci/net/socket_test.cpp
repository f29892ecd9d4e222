// test-labels: tsan
// The socket service against loopback peers in this process: connects,
// writes and reads, the events and states they cause, disconnects from
// callbacks, shutdown with live sockets and the 16-bit registry ids.
#include "cpci/net/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/hashtable.h"
#include "lib/string.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_service_env.h"

using namespace kavro_test;

namespace {

// What one socket's callbacks saw, in order: "d" for a data call, "1".."4"
// for events. Callbacks run on the service thread.
struct Recorder {
    // Guards trace and data, which the service thread writes and the test thread reads. The socket
    // pointer and the two flags are not under it; they are set before socket_connect, so no
    // callback can be running yet.
    std::mutex mutex;
    std::condition_variable changed;
    std::string trace;
    std::string data;
    _socket* socket = nullptr;
    bool disconnectOnData = false;
    // Makes onData give up the test's own reference, so a test that sets this must not free the
    // socket itself.
    bool releaseOnData = false;

    static void onData(const void* bytes, int count, void* user) {
        auto* r = static_cast<Recorder*>(user);
        // The disconnect comes before the release because it still needs the pointer. Both come
        // before the 'd' is recorded, so a test woken by waitForData knows that the disconnect has
        // already been requested.
        if (r->disconnectOnData)
            socket_disconnect(r->socket);
        if (r->releaseOnData) {
            object_free(&r->socket->head);
            r->socket = nullptr;
        }
        // Taken only after the socket calls, so no call into the service is made while this mutex
        // is held.
        std::lock_guard<std::mutex> hold(r->mutex);
        r->trace += 'd';
        r->data.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
        r->changed.notify_all();
    }

    static void onEvent(int event, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> hold(r->mutex);
        // One character per event works because the events are 1 to 4: event 3 becomes '3'.
        r->trace += static_cast<char>('0' + event);
        r->changed.notify_all();
    }

    template <typename Condition>
    bool waitFor(Condition condition) {
        std::unique_lock<std::mutex> hold(mutex);
        // The condition runs with the mutex held, so it reads the fields directly; calling
        // traceNow or shape from it would lock the same mutex twice. It is tested before the first
        // sleep, so something recorded before the wait began still counts. The result is false if
        // the condition is still unmet after kPeerWaitMs.
        return changed.wait_for(hold, std::chrono::milliseconds(kPeerWaitMs), [&] { return condition(*this); });
    }
    bool waitForEvent(char event) {
        // Searches the whole trace, so an event that was already seen satisfies it at once. It
        // cannot wait for a second '1' after a reconnect.
        return waitFor([event](Recorder& r) { return r.trace.find(event) != std::string::npos; });
    }
    // Counts all bytes since the recorder was made, not new ones: after 7 bytes, waiting for 4
    // more means asking for 11.
    bool waitForData(size_t n) {
        return waitFor([n](Recorder& r) { return r.data.size() >= n; });
    }
    std::string traceNow() {
        std::lock_guard<std::mutex> hold(mutex);
        return trace;
    }
    // The trace without repeated data calls: "1dd2d" reads "1d2d".
    std::string shape() {
        // TCP may deliver one write in several reads, so the number of data calls in a row is not
        // fixed and tests compare this form. Events are not merged, so two writes still show as
        // two '2's.
        std::string s = traceNow(), out;
        for (char c : s)
            if (!(c == 'd' && !out.empty() && out.back() == 'd'))
                out += c;
        return out;
    }
};

// The caller owns the returned reference and gives it back with object_free.
_wstring* text(const char* s) { return string_create4(s); }

// The socket and its host string, released under the service monitor
// (the service changes socket counts under it).
struct TestSocket {
    _socket* s = nullptr;
    // A null r is passed on as the callbacks' user pointer, which onData and onEvent dereference,
    // so it suits only a socket that gets no data and has no event callback.
    TestSocket(const char* host, int port, Recorder* r, bool withEvents = true) {
        _wstring* h = text(host);
        s = socket_create(SOCKET_KIND_TCP, h, port, Recorder::onData, withEvents ? Recorder::onEvent : nullptr, r,
                          nullptr);
        // The socket holds its own reference to the host, so the local one can go right away.
        object_free(&h->head);
        if (r)
            r->socket = s;
    }
    ~TestSocket() {
        _sockserv* service = sockserv_global();
        sockserv_lock(service);
        object_free(reinterpret_cast<_object*>(s));
        sockserv_unlock(service);
    }
    int16_t state() {
        // The service thread changes the state during its passes, so it is read under the monitor.
        sockserv_lock(sockserv_global());
        int16_t v = s->state;
        sockserv_unlock(sockserv_global());
        return v;
    }
    bool registered() {
        sockserv_lock(sockserv_global());
        bool v = s->registered;
        sockserv_unlock(sockserv_global());
        return v;
    }
};

// Sends back whatever arrives until the wait for input fails, the other side closes (recv gives
// 0), or a read or write fails.
void echo(int& fd) {
    char chunk[65536];
    while (wait_readable(fd)) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || !send_all(fd, chunk, static_cast<size_t>(n)))
            return;
    }
}

int registry_size(_sockserv* service) {
    sockserv_lock(service);
    int n = hashtable_count(service->registry);
    sockserv_unlock(service);
    return n;
}

class SocketService : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared, so this snapshot is taken before the
    // service allocates anything. Declared after env, it would count the service's own blocks and
    // the comparison in TearDown would not match.
    MemoryStats before = Memory_Stats();
    // Recorders outlive the service: its last pass still reports to them.
    std::deque<Recorder> recorders;
    // Held by pointer so that TearDown can end the service before it counts blocks, while the
    // recorders live on until the fixture itself is destroyed.
    SocketServiceEnv* env = new SocketServiceEnv();

    Recorder& recorder() { return recorders.emplace_back(); }

    void TearDown() override {
        delete env;
        // Every socket, buffer, connection and table has gone back.
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    }
};

TEST_F(SocketService, CreateMakesAnIdleTcpSocketAndRefusesOtherKinds) {
    _wstring* host = text("127.0.0.1");
    _wstring* tag = text("u:127.0.0.1:1");
    EXPECT_EQ(socket_create(2, host, 80, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(socket_create(0, host, 80, nullptr, nullptr, nullptr, nullptr), nullptr);
    _socket* s = socket_create(SOCKET_KIND_TCP, host, 80, nullptr, nullptr, nullptr, &tag->head);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->head.tag, TAG_SOCKET);
    // A socket has no id until it is registered; creating it does not register it.
    EXPECT_EQ(s->id, -1);
    EXPECT_EQ(s->state, SOCKET_IDLE);
    // Compares pointers: the socket keeps the caller's string object, not a copy.
    EXPECT_EQ(s->host, host);
    // One reference is the test's and one is the socket's. The two refused calls above were given
    // the same host, so a reference kept by either would make this 3 or 4.
    EXPECT_EQ(host->head.count, 2);
    EXPECT_EQ(tag->head.count, 2);
    EXPECT_EQ(s->connection, nullptr);
    EXPECT_EQ(socket_isValid(s), 0);
    // Queuing in state 0 keeps nothing; disconnecting an idle socket is no change.
    socket_send_data(s, "x", 1);
    socket_disconnect(s);
    EXPECT_EQ(s->pendingCount, 0);
    EXPECT_EQ(s->state, SOCKET_IDLE);
    object_free(&s->head);
    // Freeing the last reference to the socket gives back what it held on host and tag, leaving
    // the test's own.
    EXPECT_EQ(host->head.count, 1);
    EXPECT_EQ(tag->head.count, 1);
    object_free(&host->head);
    object_free(&tag->head);
}

TEST_F(SocketService, EchoesAndBytesQueuedBeforeTheConnectGoOutInOrderAsOneWrite) {
    LoopbackServer server(echo);
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", server.port(), &r);
    // Queued together with the connect request, so no pass falls between.
    sockserv_lock(env->service());
    socket_connect(t.s);
    socket_send_data(t.s, "abc", 3);
    socket_send_data(t.s, "defg", 4);
    EXPECT_EQ(t.s->state, SOCKET_CONNECT_REQUESTED);
    EXPECT_EQ(t.s->pendingCount, 7);
    sockserv_unlock(env->service());

    ASSERT_TRUE(r.waitForData(7));
    EXPECT_EQ(r.data, "abcdefg");
    // Both sends were queued before the connection existed, so a single '2' after the '1' shows
    // that the 7 bytes left in one write. The later send adds its own '2'.
    EXPECT_EQ(r.shape(), "12d");
    EXPECT_EQ(t.state(), SOCKET_CONNECTED);
    EXPECT_EQ(socket_isValid(t.s), 1);

    socket_send_data(t.s, "more", 4);
    ASSERT_TRUE(r.waitForData(11));
    EXPECT_EQ(r.data, "abcdefgmore");
    EXPECT_EQ(r.shape(), "12d2d");
}

TEST_F(SocketService, ConnectsByNameThroughTheResolver) {
    LoopbackServer server(echo);
    Recorder& r = recorder();
    TestSocket t("localhost", server.port(), &r);
    socket_connect(t.s);
    socket_send_data(t.s, "name", 4);
    ASSERT_TRUE(r.waitForData(4));
    EXPECT_EQ(r.data, "name");
    // Only the first event is checked: the connect must be reported before anything else.
    EXPECT_EQ(r.traceNow().substr(0, 1), "1");
}

TEST_F(SocketService, FailedConnectsReportErrorAndLeaveTheRegistry) {
    RefusingPort refusing;
    std::string nul("bad\0name", 8);
    // Each row must end the same way: one '4', no '1', and the socket out of the registry. Port
    // 70000 matters because cut to 16 bits it would be 4464, a valid port that could be dialled by
    // mistake.
    struct Case {
        const char* what;
        std::string host;
        int port;
    } cases[] = {
        {"refused port", "127.0.0.1", refusing.port()},
        {"name with a space", "no such host", 80},
        {"name with a separator", "a/b", 80},
        {"empty name", "", 80},
        {"port out of range", "127.0.0.1", 70000},
        {"port zero", "127.0.0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder& r = recorder();
        // The length is passed explicitly, so the empty name becomes a real string of length zero
        // and not a null host.
        _wstring* h = string_create3(c.host.data(), 0, static_cast<int>(c.host.size()), STRING_UTF8);
        _socket* s = socket_create(SOCKET_KIND_TCP, h, c.port, Recorder::onData, Recorder::onEvent, &r, nullptr);
        object_free(&h->head);
        socket_connect(s);
        ASSERT_TRUE(r.waitForEvent('4'));
        // One hold of the monitor covers the checks and the release, so the service cannot change
        // the socket in between.
        sockserv_lock(env->service());
        EXPECT_EQ(s->state, SOCKET_ERROR);
        EXPECT_FALSE(s->registered);
        EXPECT_EQ(socket_isValid(s), 0);
        object_free(&s->head);
        sockserv_unlock(env->service());
        EXPECT_EQ(r.traceNow(), "4");
    }
    {
        // A host with a NUL never reaches the resolver either.
        Recorder& r = recorder();
        // The length of 5 puts the NUL inside the string. Code that treated the name as a C string
        // would stop after 3 characters and look up "bad".
        uint16_t units[] = {'b', 'a', 'd', 0, 'x'};
        _wstring* h = string_create2(units, 5);
        _socket* s = socket_create(SOCKET_KIND_TCP, h, 80, Recorder::onData, Recorder::onEvent, &r, nullptr);
        object_free(&h->head);
        socket_connect(s);
        // Not an ASSERT, so the socket is still released if the event does not come.
        EXPECT_TRUE(r.waitForEvent('4'));
        sockserv_lock(env->service());
        object_free(&s->head);
        sockserv_unlock(env->service());
    }
    EXPECT_EQ(registry_size(env->service()), 0);
    // The service still serves after all of that.
    LoopbackServer server(echo);
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", server.port(), &r);
    socket_connect(t.s);
    socket_send_data(t.s, "ok", 2);
    EXPECT_TRUE(r.waitForData(2));
}

TEST_F(SocketService, ConnectThatGetsNoAnswerTimesOut) {
    // A listener whose accept queue is full drops further connection
    // requests, so a connect to it waits until the time-out.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets bind choose a free one; getsockname then writes it into address, which
    // both the fillers and the tested socket use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    bool full = false;
    // Connects without blocking until one attempt stays unanswered. A poll result of 0 means that
    // nothing happened on that socket for 200 ms, so the queue is full; a completed or failed
    // connect makes poll return 1 and the loop goes on, up to 8 times.
    for (int i = 0; i < 8 && !full; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(f);
        pollfd p{f, POLLOUT, 0};
        full = poll(&p, 1, 200) == 0;
    }
    if (!full) {
        // GTEST_SKIP returns from the test, so the descriptors are closed before it.
        for (int f : fillers)
            close(f);
        close(listener);
        GTEST_SKIP() << "this network stack answers every connect to a full listener";
    }
    // Set before socket_connect so that this connect runs under the short limit of 150 ms.
    sockserv_set_connect_timeout(env->service(), 150);
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", ntohs(address.sin_port), &r);
    socket_connect(t.s);
    EXPECT_TRUE(r.waitForEvent('4'));
    EXPECT_EQ(r.traceNow(), "4");
    EXPECT_EQ(t.state(), SOCKET_ERROR);
    // The fillers stay open until the outcome is known; closing them earlier could make room in
    // the queue and let the connect succeed.
    for (int f : fillers)
        close(f);
    close(listener);
}

TEST_F(SocketService, PeerCloseEndsWithClosedAndNoDataAfterIt) {
    LoopbackServer server([](int& fd) { send_all(fd, "bye"); });
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", server.port(), &r);
    socket_connect(t.s);
    ASSERT_TRUE(r.waitForEvent('3'));
    // Lets the service run further passes, so that a stray data call or a second event would
    // appear in the trace. There is no '2' in the expected shape because this socket sends
    // nothing.
    ASSERT_TRUE(env->waitPasses(3));
    EXPECT_EQ(r.data, "bye");
    EXPECT_EQ(r.shape(), "1d3");
    EXPECT_EQ(t.state(), SOCKET_IDLE);
    EXPECT_FALSE(t.registered());
    // An idle socket drops what is queued.
    socket_send_data(t.s, "late", 4);
    sockserv_lock(env->service());
    EXPECT_EQ(t.s->pendingCount, 0);
    sockserv_unlock(env->service());
}

TEST_F(SocketService, ResetWhileSendingIsAnErrorNotASignal) {
    // The peer reads nothing, so the service's write blocks on a full
    // window; the peer then resets the connection under it.
    std::atomic<bool> reset{false};
    LoopbackServer server([&](int& fd) {
        // Waits until bytes have arrived but does not read them, so the reset comes after the
        // service has begun to write. The check of stopping() keeps a failed test from hanging
        // here.
        wait_until([&] { return unread_bytes(fd) > 0 || stopping(); });
        close_with_reset(fd);
        reset = true;
    });
    // 16 MiB is 4096 times this buffer, so the write cannot finish before the reset.
    server.setReceiveBuffer(4096);
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", server.port(), &r);
    socket_connect(t.s);
    ASSERT_TRUE(r.waitForEvent('1'));
    std::string big(16 * 1024 * 1024, 'x');
    socket_send_data(t.s, big.data(), static_cast<int>(big.size()));
    // Writing to a reset connection raises SIGPIPE by default, which would end the whole process.
    // Reaching this event shows that the failure came back as an error.
    ASSERT_TRUE(r.waitForEvent('4'));
    ASSERT_TRUE(env->waitPasses(2));
    EXPECT_TRUE(reset.load());
    // The failed write is still followed by that pass's read, which may
    // report the reset once more as a close or an error; nothing was sent.
    std::string trace = r.traceNow();
    EXPECT_TRUE(trace == "14" || trace == "143" || trace == "144") << trace;
    // The last event decides the state: a close reported after the error leaves the socket idle,
    // otherwise it stays in error.
    EXPECT_EQ(t.state(), trace == "143" ? SOCKET_IDLE : SOCKET_ERROR);
    EXPECT_FALSE(t.registered());
}

TEST_F(SocketService, DisconnectAndReleaseInsideTheDataCallbackStopEveryCallback) {
    // The peer keeps sending until the socket goes away.
    LoopbackServer server([](int& fd) {
        // Up to 2000 chunks of 4096 bytes, about 8 MB, so there is more to read after the first
        // callback if the service were to go on reading.
        std::string chunk(4096, 'z');
        for (int i = 0; i < 2000 && !stopping(); ++i)
            if (!send_all(fd, chunk))
                return;
    });
    Recorder& r = recorder();
    r.disconnectOnData = true;
    r.releaseOnData = true;
    _wstring* h = text("127.0.0.1");
    _socket* s = socket_create(SOCKET_KIND_TCP, h, server.port(), Recorder::onData, Recorder::onEvent, &r, nullptr);
    object_free(&h->head);
    // Must be set before the connect, since onData uses it to disconnect and release. The callback
    // gives up the only reference the test holds, so s is not touched after the connect.
    r.socket = s;
    socket_connect(s);
    ASSERT_TRUE(r.waitForData(1));
    ASSERT_TRUE(env->waitPasses(3));
    // Uses the exact trace, not shape(), which would hide a second data call. There is also no
    // '3': a disconnect asked for by the user is not reported as an event.
    EXPECT_EQ(r.traceNow(), "1d");
    EXPECT_EQ(registry_size(env->service()), 0);
}

TEST_F(SocketService, SocketWithoutEventCallbackStillChangesState) {
    RefusingPort refusing;
    LoopbackServer server([](int& fd) { send_all(fd, "hi"); });
    TestSocket refused("127.0.0.1", refusing.port(), nullptr, false);
    Recorder& r = recorder();
    TestSocket closed("127.0.0.1", server.port(), &r, false);
    socket_connect(refused.s);
    socket_connect(closed.s);
    // With no event callback nothing wakes the test, so it polls the state instead.
    ASSERT_TRUE(wait_until([&] { return refused.state() == SOCKET_ERROR; }));
    ASSERT_TRUE(wait_until([&] { return closed.state() == SOCKET_IDLE; }));
    EXPECT_EQ(r.data, "hi");
    EXPECT_EQ(registry_size(env->service()), 0);
}

TEST_F(SocketService, ConnectRequestedTwiceIsRegisteredOnce) {
    LoopbackServer server(echo);
    Recorder& r = recorder();
    TestSocket t("127.0.0.1", server.port(), &r);
    // Holding the monitor keeps a pass from connecting the socket between the two requests, so the
    // second one really meets a pending request.
    sockserv_lock(env->service());
    socket_connect(t.s);
    int16_t id = t.s->id;
    socket_connect(t.s);
    EXPECT_EQ(t.s->id, id);
    EXPECT_EQ(hashtable_count(env->service()->registry), 1);
    sockserv_unlock(env->service());
    ASSERT_TRUE(r.waitForEvent('1'));
    // Connected: another request changes nothing either.
    socket_connect(t.s);
    EXPECT_EQ(registry_size(env->service()), 1);
    // After a disconnect the socket may connect again, on a fresh connection.
    socket_disconnect(t.s);
    EXPECT_EQ(t.state(), SOCKET_DISCONNECT_REQUESTED);
    // The disconnect call itself takes the socket out of the registry; no pass has to be waited
    // for.
    EXPECT_EQ(registry_size(env->service()), 0);
    socket_connect(t.s);
    socket_send_data(t.s, "again", 5);
    ASSERT_TRUE(r.waitForData(5));
    EXPECT_EQ(r.data, "again");
    // One '1' for each connection and no '3' between them, then the write and its echo. The
    // server's count of two confirms that the second connect did not reuse the first connection.
    EXPECT_EQ(r.shape(), "112d");
    EXPECT_EQ(server.accepted(), 2);
}

TEST_F(SocketService, ShutdownClosesEveryConnectedSocketWithClosedFirst) {
    LoopbackServer server(echo);
    Recorder* r[3] = {&recorder(), &recorder(), &recorder()};
    TestSocket a("127.0.0.1", server.port(), r[0]);
    TestSocket b("127.0.0.1", server.port(), r[1]);
    TestSocket c("127.0.0.1", server.port(), r[2]);
    for (TestSocket* t : {&a, &b, &c})
        socket_connect(t->s);
    for (Recorder* each : r)
        ASSERT_TRUE(each->waitForEvent('1'));
    env->stopService();
    // Exactly one '3' each and no '4': stopping the service is reported as a close, not as an
    // error. The service has stopped, so the fields below are read without the monitor.
    for (Recorder* each : r)
        EXPECT_EQ(each->traceNow(), "13");
    for (TestSocket* t : {&a, &b, &c}) {
        EXPECT_EQ(t->s->state, SOCKET_IDLE);
        EXPECT_FALSE(t->s->registered);
        EXPECT_EQ(socket_isValid(t->s), 0);
    }
    // Without a service the socket functions change nothing.
    socket_connect(a.s);
    EXPECT_EQ(a.s->state, SOCKET_IDLE);
}

TEST_F(SocketService, IdsWrapInSixteenBitsAndSkipIdsInUse) {
    _sockserv* service = env->service();
    _wstring* h = text("127.0.0.1");
    _socket* held[3];
    std::set<int> heldIds;
    for (auto*& s : held) {
        s = socket_create(SOCKET_KIND_TCP, h, 1, nullptr, nullptr, nullptr, nullptr);
        // Registers directly, without a connect request, so the sockets stay idle and take up ids
        // only.
        int id = sockserv_register_socket(service, s);
        ASSERT_GE(id, 0);
        heldIds.insert(id);
    }
    // Numbering starts at 1; id 0 is first given after the wrap.
    EXPECT_EQ(heldIds, (std::set<int>{1, 2, 3}));
    // Registered and unregistered again and again: 70,000 ids, wrapping
    // past 65535 to 0 and on, never one of the held ids.
    _socket* churn = socket_create(SOCKET_KIND_TCP, h, 1, nullptr, nullptr, nullptr, nullptr);
    bool wrapped = false;
    int previous = 3;
    // Counting up from 4, the first 65,532 rounds reach 65535. The next gives 0, and the one after
    // must pass over 1, 2 and 3 to reach 4 again, so the remaining rounds test the skipping.
    for (int i = 0; i < 70000; ++i) {
        int id = sockserv_register_socket(service, churn);
        ASSERT_GE(id, 0);
        ASSERT_LE(id, 65535);
        ASSERT_EQ(heldIds.count(id), 0u) << "id " << id << " given twice";
        // The field is a signed 16-bit number while the returned id is 0 to 65535: id 40000 is
        // stored as -25536. The cast restores it. Id 65535 is stored as -1, the value an
        // unregistered socket starts with, so the field alone does not tell whether a socket is
        // registered.
        ASSERT_EQ(static_cast<uint16_t>(churn->id), id);
        if (id < previous)
            wrapped = true;
        previous = id;
        sockserv_unregister_socket(service, id);
    }
    EXPECT_TRUE(wrapped);
    sockserv_lock(service);
    EXPECT_EQ(hashtable_count(service->registry), 3);
    for (_socket* s : held) {
        // The registry is keyed by the unsigned id, so the field is converted before the lookup.
        _integer* key = integer_create(static_cast<uint16_t>(s->id));
        _object* found = hashtable_search(service->registry, &key->head);
        EXPECT_EQ(found, &s->head);
        // The search hands back a reference of its own; keeping it would show up as live blocks in
        // TearDown.
        object_free(found);
        object_free(&key->head);
    }
    // These three are still registered. Only the test's references go here; the service gives up
    // its own when it ends.
    for (_socket* s : held)
        object_free(&s->head);
    object_free(&churn->head);
    sockserv_unlock(service);
    object_free(&h->head);
}

TEST_F(SocketService, FullRegistryRefusesAndAFreedIdIsGivenAgain) {
    _sockserv* service = env->service();
    // No host: these sockets never connect, and 65,536 references to one
    // string would overflow its 16-bit count.
    _wstring* h = nullptr;
    std::vector<_socket*> all;
    // One socket for each value of a 16-bit id, 0 to 65535, so the next registration finds none
    // free.
    for (int i = 0; i < 65536; ++i) {
        _socket* s = socket_create(SOCKET_KIND_TCP, h, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(sockserv_register_socket(service, s), 0);
        all.push_back(s);
    }
    _socket* extra = socket_create(SOCKET_KIND_TCP, h, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sockserv_register_socket(service, extra), -1);
    // socket_connect on a full registry leaves the socket idle.
    socket_connect(extra);
    EXPECT_EQ(extra->state, SOCKET_IDLE);
    // Read before the socket is unregistered, and as an unsigned value so that ids above 32767
    // come out right.
    int freed = static_cast<uint16_t>(all[1234]->id);
    sockserv_unregister_socket(service, freed);
    // The id is free at once, even within a pass: the removed socket is kept
    // alive by the unregistered table, not by its id.
    EXPECT_EQ(sockserv_register_socket(service, extra), freed);
    sockserv_lock(service);
    for (_socket* s : all)
        object_free(&s->head);
    object_free(&extra->head);
    sockserv_unlock(service);
}

}  // namespace
