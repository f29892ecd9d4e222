// test-labels: tsan
// The HTTP client against a scripted server in this process: URLs, the exact
// request bytes, response parsing over split reads, failures, large bodies,
// and records freed or cancelled while their exchange runs.
#include "cpci/net/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cpci/net/socket.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tests/support/loopback_server.h"
#include "tests/support/refusal.h"
#include "tests/support/socket_service_env.h"

using namespace kavro_test;

namespace {

using Events = std::vector<std::pair<int, int>>;

// The events of one exchange; the callback runs on the service thread.
struct HttpRecorder {
    // Guards events, which the service thread fills while the test thread waits on them or copies
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    Events events;
    // Set by the test between http_create and the start of the exchange, because the callback
    // needs it to free or cancel the record. It is a plain pointer and holds no reference of its
    // own.
    _http* http = nullptr;
    int freeOnEvent = 0;    // object_free of the record inside this event
    int cancelOnEvent = 0;  // http_cancel inside this event

    // The recorder arrives through the user pointer, so it must outlive each exchange that reports
    // to it.
    static void onEvent(int event, int value, void* user) {
        auto* r = static_cast<HttpRecorder*>(user);
        {
            // The lock ends with this block, before the cancel or free below. The mutex is not
            // recursive, so an event raised from inside one of those calls could not be recorded
            // if it were still held.
            std::lock_guard<std::mutex> hold(r->mutex);
            r->events.emplace_back(event, value);
            r->changed.notify_all();
        }
        if (event == r->cancelOnEvent)
            http_cancel(r->http);
        if (event == r->freeOnEvent) {
            // Gives up the test's own reference in the middle of the callback, and clears the
            // pointer so that nothing uses the record through it afterwards.
            object_free(&r->http->head);
            r->http = nullptr;
        }
    }
    // Waits for event 5 or 6 (or the given one).
    bool waitForEnd(int also = 0) {
        std::unique_lock<std::mutex> hold(mutex);
        // The predicate looks through all recorded events, so one that came before the wait counts
        // too. The default of 0 matches no event seen in these tests, and a timeout returns false.
        return changed.wait_for(hold, std::chrono::milliseconds(kPeerWaitMs), [&] {
            for (auto& e : events)
                if (e.first == 5 || e.first == 6 || e.first == also)
                    return true;
            return false;
        });
    }
    // Returns a copy taken under the lock, so callers can walk it while the service thread goes on
    // adding events.
    Events now() {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    // The event numbers with each run of progress events shown once.
    std::string shape() {
        // Only neighbouring 3s merge and the values are dropped: events 1, 2, 3, 3, 4, 5 give
        // "12345". Each number becomes one character, which works for single digits only.
        std::string out;
        for (auto& e : now())
            if (!(e.first == 3 && !out.empty() && out.back() == '3'))
                out += static_cast<char>('0' + e.first);
        return out;
    }
};

// The caller owns the new string and releases it with object_free.
_wstring* text(const char* s) { return string_create4(s); }

// A missing body becomes a marker text while an empty one becomes "", so the tests can tell the
// two apart. The array stays the caller's.
std::string bytes_of(_bytearr* a) {
    return a ? std::string(reinterpret_cast<const char*>(a->data), static_cast<size_t>(a->length)) : "<null>";
}

std::string string_of(_wstring* s) {
    if (!s)
        return "<null>";
    // The buffer is copied into out and then released, because the fixture's block count would
    // otherwise be off at the end.
    char* c = string_to_char(s);
    std::string out(c);
    Memory_Free(c);
    return out;
}

// The server's script: the request it captured, the pieces it answers
// with (each read by the client before the next is sent) and whether it
// then closes or waits for the client to close.
struct Script {
    // May be empty, in which case the server sends nothing after reading the request.
    std::vector<std::string> pieces;
    bool closeAfter = false;
    // Covers request and captured, which the server's handler writes while the test may be
    // reading.
    std::mutex mutex;
    std::string request;
    bool captured = false;

    std::string capturedRequest() {
        std::lock_guard<std::mutex> hold(mutex);
        return request;
    }
};

// Reads one request (head, then the body its Content-Length names, then
// the CR LF after a body).
std::string read_request(int fd) {
    // This read may already hold some or all of the body, so the code below works out the total
    // length and fetches just the remainder.
    std::string got = recv_until(fd, "\r\n\r\n");
    size_t end = got.find("\r\n\r\n");
    // The peer stopped before the head was complete; the partial text is returned for the
    // comparison to show.
    if (end == std::string::npos)
        return got;
    size_t want = end + 4;
    size_t at = got.find("Content-Length: ");
    // A match beyond the end of the head would be body text and is ignored. The header name with
    // its colon and blank is 16 characters long, and the extra 2 covers the CR LF the client sends
    // after a body: "hello" adds 5 + 2 = 7 bytes to the head.
    if (at != std::string::npos && at < end)
        want += std::stoul(got.substr(at + 16)) + 2;
    if (got.size() < want)
        got += recv_exact(fd, want - got.size());
    return got;
}

class HttpClient : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so this count is taken before env
    // allocates anything. Moving it below env would make TearDown compare against the wrong
    // baseline.
    MemoryStats before = Memory_Stats();
    // A deque keeps references to its elements valid when more are added at the end, and it can
    // hold elements with a mutex, which cannot be moved. The callbacks keep pointers to these
    // recorders.
    std::deque<HttpRecorder> recorders;
    // Kept in a deque for the same reason: the server's handler holds a reference to its script.
    std::deque<Script> scripts;
    SocketServiceEnv* env = new SocketServiceEnv();

    void TearDown() override {
        // The service goes first, so that its own blocks are gone when they are counted and no
        // callback can reach a recorder while the fixture's members are destroyed.
        delete env;
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    }

    HttpRecorder& recorder() { return recorders.emplace_back(); }

    // Builds the server side of one exchange. The handler refers to the script instead of copying
    // it, so the script must outlive the server.
    LoopbackServer::Handler scripted(Script& script) {
        SocketServiceEnv* e = env;
        return [&script, e](int& fd) {
            // The whole request is read before any answer goes out, and it is stored before the
            // first piece, so a client that has seen the answer finds it complete.
            std::string request = read_request(fd);
            {
                std::lock_guard<std::mutex> hold(script.mutex);
                script.request = request;
                script.captured = true;
            }
            for (const std::string& piece : script.pieces) {
                // Sending fails once the client has gone, which is expected where a test frees or
                // cancels its record early.
                if (!send_all(fd, piece))
                    return;
                // Two whole passes: the service has read this piece alone.
                e->waitPasses(2);
            }
            // Holding the connection open makes the client finish on the announced length instead
            // of on a close.
            if (!script.closeAfter)
                recv_until_close(fd);
        };
    }

    // Runs one exchange against a scripted server; the record is returned
    // with the recorder's events complete.
    _http* exchange(Script& script, HttpRecorder& r, const std::string& pathAndQuery, uint8_t gateway = 0,
                    _bytearr* body = nullptr, bool post = false,
                    const std::vector<std::pair<int, const char*>>& headers = {}) {
        // The server lives only as long as this call, so the exchange has to end in here. It uses
        // a port of its own, which is why the URL is built from server.port().
        LoopbackServer server(scripted(script), 1);
        std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + pathAndQuery;
        _wstring* u = text(url.c_str());
        _http* h = http_create(u, gateway, HttpRecorder::onEvent, &r);
        object_free(&u->head);
        if (!h)
            return nullptr;
        // Must be set before the request starts, as the first event can arrive on the service
        // thread straight after that.
        r.http = h;
        for (auto& header : headers) {
            // The value is released right after the call, so the record has to keep whatever it
            // needs of it.
            _wstring* v = text(header.second);
            http_add_request_header(h, static_cast<uint8_t>(header.first), v);
            object_free(&v->head);
        }
        if (post)
            http_post(h, body);
        else
            http_get(h);
        // A fatal ASSERT needs a function returning void, so a timeout is reported here and the
        // record is still returned for the caller to release.
        EXPECT_TRUE(r.waitForEnd());
        // Saved because the server is gone after the return, while the request test still needs
        // the port for its expected host text.
        port = server.port();
        return h;
    }

    // Drops the test's reference under the service lock, so the service thread cannot be working
    // on the record at the same time.
    void release(_http* h) {
        sockserv_lock(env->service());
        object_free(reinterpret_cast<_object*>(h));
        sockserv_unlock(env->service());
    }

    int port = 0;
};

// Checks which URLs are accepted and how they are taken apart, with no service running. The scheme
// must be lower case, the case of the host is kept, and a missing port becomes 80. A port that is
// too large still makes a record, with -1 as its port. Blanks and control characters are refused,
// so a URL cannot add header lines to the request, while %20 and UTF-8 bytes pass unchanged.
TEST(HttpUrl, SchemeHostPortAndPath) {
    struct Case {
        const char* url;
        bool made;
        const char* host;
        int port;
        const char* path;
        const char* hostHeader;
    } cases[] = {
        {"http://Files.Example/Dir/File.etf?v=2", true, "Files.Example", 80, "/Dir/File.etf?v=2", "Files.Example:80"},
        {"http://h:8080/p/q", true, "h", 8080, "/p/q", "h:8080"},
        {"http://h:8080", true, "h", 8080, "/", "h:8080"},
        {"http://h/", true, "h", 80, "/", "h:80"},
        {"http://h", true, "h", 80, "/", "h:80"},
        {"http://h:99999/", true, "h", -1, "/", "h:-1"},
        {"HTTP://h/", false, nullptr, 0, nullptr, nullptr},
        {"Http://h/", false, nullptr, 0, nullptr, nullptr},
        {"https://h/", false, nullptr, 0, nullptr, nullptr},
        {"ftp://h/", false, nullptr, 0, nullptr, nullptr},
        {"http:/h/", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a\r\nX-Evil: 1", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a\nb", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a b", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a b HTTP/1.0", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a\tb", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a\x7F", false, nullptr, 0, nullptr, nullptr},
        {"http://h/a\x01", false, nullptr, 0, nullptr, nullptr},
        {"http://h /a", false, nullptr, 0, nullptr, nullptr},
        {"http://h/%20x", true, "h", 80, "/%20x", "h:80"},
        {"http://h/\xE4\xB8\xAD", true, "h", 80, "/\xE4\xB8\xAD", "h:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        _wstring* u = text(c.url);
        _http* h = http_create(u, 0, nullptr, nullptr);
        object_free(&u->head);
        // Fatal on purpose: with the wrong outcome, the checks below would work on a record that
        // should not exist or skip one that should.
        ASSERT_EQ(h != nullptr, c.made);
        if (!h)
            continue;
        EXPECT_EQ(string_of(h->host), c.host);
        EXPECT_EQ(h->port, c.port);
        EXPECT_EQ(string_of(h->path), c.path);
        _wstring* key = text("Host");
        _object* host = hashtable_search(h->requestHeaders, &key->head);
        EXPECT_EQ(string_of(reinterpret_cast<_wstring*>(host)), c.hostHeader);
        // The search returned a reference, so the value is released separately from the record
        // that owns the table.
        object_free(host);
        object_free(&key->head);
        // A record that was never started waits for a status line, has no method and offers no
        // body.
        EXPECT_EQ(h->parseState, HTTP_PARSE_STATUS);
        EXPECT_EQ(h->method, 0);
        EXPECT_EQ(http_get_body(h), nullptr);
        EXPECT_EQ(http_get_body_size(h), 0);
        object_free(&h->head);
    }
    // A URL with a NUL inside is refused too.
    uint16_t units[] = {'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 0, 'x'};
    // The length is passed explicitly, since a C string would end at the NUL and the refusal would
    // never be reached.
    _wstring* u = string_create2(units, 11);
    EXPECT_EQ(http_create(u, 0, nullptr, nullptr), nullptr);
    object_free(&u->head);
}

// The result is the line's length without its ending, and the position moves past CR LF, LF or a
// lone CR. "abc\r\ndef" gives 3 and moves from 0 to 5. An empty line gives 0, which differs from
// -1 for no complete line; in that case the position stays put, so the caller can retry when more
// bytes are there.
TEST(HttpLine, LineReader) {
    struct Case {
        std::string bytes;
        int start;
        int length;     // result
        int position;   // afterwards
    } cases[] = {
        {"abc\r\ndef", 0, 3, 5},
        {"abc\ndef", 0, 3, 4},
        {"abc\rdef", 0, 3, 4},
        {"\r\nx", 0, 0, 2},
        {"abc\r\ndef\r\n", 5, 3, 10},
        {"abc", 0, -1, 0},
        {"abc\r\n", 5, -1, 5},
        {"", 0, -1, 0},
        {"a\n\nb", 2, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        int position = c.start;
        EXPECT_EQ(ubyte_get_line(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int>(c.bytes.size()),
                                 &position),
                  c.length);
        EXPECT_EQ(position, c.position);
    }
}

// Fed straight into the receiving side, without a socket: every split of a
// response into two reads, and one byte at a time, parses alike.
TEST(HttpParser, EverySplitOfAResponseParsesAlike) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 11\r\nNoColonHere\r\n\r\nhello world";
    // Feeds the response in pieces to a fresh record and returns its events. The cuts are rising
    // offsets into the response: {4} sends bytes 0 to 3, then the rest.
    auto run = [&](const std::vector<size_t>& cuts, std::string* body) {
        HttpRecorder r;
        _wstring* u = text("http://127.0.0.1/");
        _http* h = http_create(u, 0, HttpRecorder::onEvent, &r);
        object_free(&u->head);
        size_t at = 0;
        for (size_t cut : cuts) {
            http_socket_data(response.data() + at, static_cast<int>(cut - at), h);
            at = cut;
        }
        // Sends what lies after the last cut, so the whole response arrives whatever the list
        // holds.
        http_socket_data(response.data() + at, static_cast<int>(response.size() - at), h);
        _bytearr* b = http_get_body(h);
        *body = bytes_of(b);
        object_free(reinterpret_cast<_object*>(b));
        object_free(&h->head);
        std::string shape = r.shape();
        // The number of progress events depends on where the cuts fall, so they are removed before
        // runs are compared.
        shape.erase(std::remove(shape.begin(), shape.end(), '3'), shape.end());
        return shape;
    };
    // Starts at 1 and stops before the full size, so neither piece is empty.
    for (size_t cut = 1; cut < response.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string body;
        EXPECT_EQ(run({cut}, &body), "1245");
        EXPECT_EQ(body, "hello world");
    }
    // A cut at every offset from 1 on makes each piece exactly one byte long.
    std::vector<size_t> every;
    for (size_t i = 1; i < response.size(); ++i)
        every.push_back(i);
    std::string body;
    EXPECT_EQ(run(every, &body), "1245");
    EXPECT_EQ(body, "hello world");
}

TEST_F(HttpClient, RequestBytesAreExact) {
    // This setting is not part of the record or the fixture, so the end of the test has to set it
    // again for those that follow.
    http_set_gateway_address("10.0.0.9");
    // Shared by two cases and released once after the loop, so posting must leave the test's
    // reference alone.
    _bytearr* five = bytearr_create(5);
    std::memcpy(five->data, "hello", 5);
    // The expected text fixes the header order as well, which does not follow the order of the
    // calls: in the replaced-headers case Accept is added first but sent last. A second value for
    // the same header replaces the first. A value with a line break is dropped whole, not
    // shortened, and so is the unknown header number 9.
    struct Case {
        const char* what;
        std::string path;
        uint8_t gateway;
        bool post;
        _bytearr* body;
        std::vector<std::pair<int, const char*>> headers;
        std::string expected;  // "@" stands for the server's host and port
    } cases[] = {
        {"plain GET", "/a/b?c=1", 0, false, nullptr, {},
         "GET /a/b?c=1 HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
        {"GET without path", "", 0, false, nullptr, {}, "GET / HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
        {"gateway GET", "/x", 1, false, nullptr, {},
         "GET /x HTTP/1.1\r\nHost: 10.0.0.9:80\r\nX-Online-Host: @\r\nAccept: */*\r\n\r\n"},
        {"POST with a content type", "/up", 0, true, five, {{HTTP_HEADER_CONTENT_TYPE, "text/plain"}},
         "POST /up HTTP/1.1\r\nHost: @\r\nContent-Length: 5\r\nContent-Type: text/plain\r\nAccept: */*\r\n\r\n"
         "hello\r\n"},
        {"gateway POST with agent and type", "/up", 1, true, five,
         {{HTTP_HEADER_USER_AGENT, "kv/1"}, {HTTP_HEADER_CONTENT_TYPE, "a/b"}},
         "POST /up HTTP/1.1\r\nHost: 10.0.0.9:80\r\nUser-Agent: kv/1\r\nContent-Length: 5\r\nContent-Type: a/b\r\n"
         "X-Online-Host: @\r\nAccept: */*\r\n\r\nhello\r\n"},
        {"POST without body", "/p", 0, true, nullptr, {}, "POST /p HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
        {"headers replaced", "/", 0, false, nullptr,
         {{HTTP_HEADER_ACCEPT, "text/html"}, {HTTP_HEADER_USER_AGENT, "a"}, {HTTP_HEADER_USER_AGENT, "b"}},
         "GET / HTTP/1.1\r\nHost: @\r\nUser-Agent: b\r\nAccept: text/html\r\n\r\n"},
        {"values with line breaks refused", "/", 0, false, nullptr,
         {{HTTP_HEADER_USER_AGENT, "x\r\nX-Evil: 1"}, {HTTP_HEADER_CONTENT_TYPE, "a\nb"}, {9, "nine"}},
         "GET / HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
        {"non-ASCII path in UTF-8", "/\xc3\xa9t\xc3\xa9/\xe4\xb8\xad", 0, false, nullptr, {},
         "GET /\xc3\xa9t\xc3\xa9/\xe4\xb8\xad HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script& script = scripts.emplace_back();
        // An empty answer is enough, as this test is about what the client sends.
        script.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        HttpRecorder& r = recorder();
        _http* h = exchange(script, r, c.path, c.gateway, c.body, c.post, c.headers);
        ASSERT_NE(h, nullptr);
        std::string expected = c.expected;
        // Replaces the first marker only, so an expected text may contain just one. The port is
        // known only after the exchange has run.
        expected.replace(expected.find('@'), 1, "127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(script.capturedRequest(), expected);
        EXPECT_EQ(r.shape(), "1245");
        release(h);
    }
    object_free(&five->head);
    http_set_gateway_address("10.0.0.1");
}

TEST_F(HttpClient, ResponsesOverSplitReads) {
    // One header line that never ends, to show that the head limit also applies when no complete
    // line arrives.
    const std::string big = "HTTP/1.1 200 OK\r\n" + std::string(70 * 1024, 'h');
    // A response whose head takes about the given bytes in short, complete
    // header lines, then a one-byte body.
    auto headOf = [](size_t bytes) {
        // Each padding line is 7 + 90 + 2 = 99 bytes, so the result overshoots the request
        // slightly. For 60 * 1024 = 61440 the head comes to 61517 bytes, still below the limit of
        // 65536.
        std::string head = "HTTP/1.1 200 OK\r\n";
        while (head.size() < bytes)
            head += "X-Pad: " + std::string(90, 'p') + "\r\n";
        return head + "Content-Length: 1\r\n\r\nz";
    };
    // Progress is reported only while the body is incomplete. For "ab", "cd", "e" the values are 2
    // and 4, and the last byte brings events 4 and 5 instead of a third progress. A body that
    // arrives whole therefore shows no event 3. The length over the cap is 64 MiB plus one byte.
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool closeAfter;
        Events events;       // exact, progress values included
        const char* body;    // null: no body
        int status;
        const char* refusal = nullptr;  // why a failed exchange failed
    } cases[] = {
        {"whole", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, {{1, 0}, {2, 0}, {4, 0}, {5, 0}},
         "hello", 200},
        {"status line split", {"HTTP/1.1 2", "00 OK\r\nContent-Len", "gth: 3\r\n\r\nabc"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "abc", 200},
        {"CR LF split", {"HTTP/1.1 200 OK\r", "\nContent-Length: 2\r", "\n\r", "\nhi"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "hi", 200},
        {"body in pieces", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", "cd", "e"}, false,
         {{1, 0}, {2, 0}, {3, 2}, {3, 4}, {4, 0}, {5, 0}}, "abcde", 200},
        {"line feeds only", {"HTTP/1.0 201 Created\nContent-Length: 2\n\nok"}, false, {{1, 0}, {2, 0}, {4, 0}, {5, 0}},
         "ok", 201},
        {"length 0 completes at the empty line", {"HTTP/1.1 204 No\r\nContent-Length: 0\r\n\r\n"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "", 204},
        {"longer than announced", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "abc", 200},
        {"line without colon ignored", {"HTTP/1.1 200 OK\r\nJunk\r\nContent-Length: 2\r\n\r\nok"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "ok", 200},
        {"repeated length, the last counts", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nok"},
         false, {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "ok", 200},
        // The code is recorded for the owner, not acted on.
        {"404 with a body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"}, false,
         {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "abc", 404},
        {"302", {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"}, false, {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "",
         302},
        {"500 in pieces", {"HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfa", "il"}, false,
         {{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 0}}, "fail", 500},
        {"no status code", {"garbage\r\n"}, true, {{1, 0}, {6, 0}}, nullptr, 0,
         "connection closed before the body was complete"},
        {"lower-case length not recognised", {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc"}, false,
         {{1, 0}, {6, 0}}, nullptr, 200, "response without Content-Length"},
        {"no length at all", {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nabc"}, false, {{1, 0}, {6, 0}}, nullptr, 200,
         "response without Content-Length"},
        {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}, false, {{1, 0}, {6, 0}}, nullptr, 200,
         "bad or oversized Content-Length"},
        {"non-numeric length", {"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n"}, false, {{1, 0}, {6, 0}}, nullptr,
         200, "bad or oversized Content-Length"},
        {"huge length", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n"}, false, {{1, 0}, {6, 0}},
         nullptr, 200, "bad or oversized Content-Length"},
        {"length over the cap", {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n"}, false, {{1, 0}, {6, 0}},
         nullptr, 200, "bad or oversized Content-Length"},
        {"early close", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, true, {{1, 0}, {2, 0}, {3, 3}, {6, 0}},
         nullptr, 200, "connection closed before the body was complete"},
        {"close before anything", {}, true, {{6, 0}}, nullptr, 0, "connection closed before the body was complete"},
        {"close inside the headers", {"HTTP/1.1 200 OK\r\nContent-Le"}, true, {{1, 0}, {6, 0}}, nullptr, 200,
         "connection closed before the body was complete"},
        {"endless head", {big}, false, {{1, 0}, {6, 0}}, nullptr, 200, "response head too long"},
        {"a head of complete lines past 64 KiB in one piece", {headOf(97 * 1024)}, false, {{1, 0}, {6, 0}}, nullptr,
         200, "response head too long"},
        {"a head of complete lines within 64 KiB", {headOf(60 * 1024)}, false, {{1, 0}, {2, 0}, {4, 0}, {5, 0}}, "z",
         200},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script& script = scripts.emplace_back();
        script.pieces = c.pieces;
        script.closeAfter = c.closeAfter;
        HttpRecorder& r = recorder();
        _http* h = exchange(script, r, "/f");
        ASSERT_NE(h, nullptr);
        // The end has been seen already; two more passes give a wrongly repeated or late event the
        // chance to show up in the comparison.
        ASSERT_TRUE(env->waitPasses(2));
        EXPECT_EQ(r.now(), c.events);
        _bytearr* body = http_get_body(h);
        // A length of 0 gives an empty array while a failed exchange gives null, even if part of
        // the body had arrived.
        EXPECT_EQ(bytes_of(body), c.body ? c.body : "<null>");
        if (c.body) {
            EXPECT_EQ(http_get_body_size(h), static_cast<int>(std::strlen(c.body)));
            EXPECT_EQ(http_get_progress(h), static_cast<int>(std::strlen(c.body)));
        }
        object_free(reinterpret_cast<_object*>(body));
        // The status stays readable after a failure: a response without a length still reports
        // 200. It is 0 only where no valid status line was read.
        EXPECT_EQ(http_get_status(h), c.status);
        // Two null pointers compare equal here, so a successful exchange must have no refusal
        // text.
        EXPECT_STREQ(http_get_refusal(h), c.refusal);
        release(h);
    }
}

TEST_F(HttpClient, StatusTextHeadersAndTheTwoWordStatus) {
    Script& script = scripts.emplace_back();
    // Carries blanks on purpose: two after the first colon, one after its value, and some on both
    // sides of the second header's name.
    script.pieces = {"HTTP/1.1 200 Very Good\r\nContent-Type:  text/x \r\n  Content-Length : 1\r\n\r\nz"};
    HttpRecorder& r = recorder();
    _http* h = exchange(script, r, "/");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(r.shape(), "1245");
    // Only the first word after the code is kept.
    EXPECT_EQ(string_of(h->statusText), "Very");
    _wstring* type = http_get_response_header(h, HTTP_HEADER_CONTENT_TYPE);
    _wstring* length = http_get_response_header(h, HTTP_HEADER_CONTENT_LENGTH);
    // Blanks before a value are dropped and those after it stay. The padded length header must
    // still be recognised, or the one-byte body could not complete.
    EXPECT_EQ(string_of(type), "text/x ");
    EXPECT_EQ(string_of(length), "1");
    // A known header that the response did not contain reads as null, not as an empty string.
    EXPECT_EQ(http_get_response_header(h, HTTP_HEADER_USER_AGENT), nullptr);
    EXPECT_EQ(http_get_response_header(h, HTTP_HEADER_ACCEPT), nullptr);
    object_free(reinterpret_cast<_object*>(type));
    object_free(reinterpret_cast<_object*>(length));
    release(h);
}

TEST_F(HttpClient, EightMegabyteBody) {
    const int size = 8 * 1024 * 1024;
    std::string body(static_cast<size_t>(size), '\0');
    // A fixed seed makes the body the same on each run, and its irregular bytes expose a block
    // that is lost, repeated or misplaced. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    uint32_t x = 12345;
    for (char& c : body) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    Script& script = scripts.emplace_back();
    script.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body};
    HttpRecorder& r = recorder();
    _http* h = exchange(script, r, "/big");
    ASSERT_NE(h, nullptr);
    // The body is too large for one read, so at least one progress event must appear; shape folds
    // the run into a single 3.
    EXPECT_EQ(r.shape(), "12345");
    _bytearr* got = http_get_body(h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->length, size);
    // Compared as a plain truth value, so that a failure does not print megabytes of body.
    EXPECT_TRUE(bytes_of(got) == body);
    EXPECT_EQ(http_get_body_size(h), size);
    EXPECT_EQ(http_get_progress(h), size);
    // Progress only grows, and never past the body.
    int last = 0;
    for (auto& e : r.now())
        if (e.first == 3) {
            EXPECT_GT(e.second, last);
            // Strictly below the size, because the read that completes the body is reported as
            // completion and not as progress.
            EXPECT_LT(e.second, size);
            last = e.second;
        }
    object_free(&got->head);
    release(h);
}

TEST_F(HttpClient, ConnectFailureIsAnError) {
    // Stays in scope for the whole test, so the port keeps refusing while the client connects.
    RefusingPort refusing;
    HttpRecorder& r = recorder();
    std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    _wstring* u = text(url.c_str());
    _http* h = http_create(u, 0, HttpRecorder::onEvent, &r);
    object_free(&u->head);
    r.http = h;
    http_get(h);
    ASSERT_TRUE(r.waitForEnd());
    // The failure is the only event, as no response ever started.
    EXPECT_EQ(r.now(), (Events{{6, 0}}));
    EXPECT_EQ(http_get_body(h), nullptr);
    EXPECT_STREQ(http_get_refusal(h), "connection failed");
    release(h);
}

// A server that sends the head and then one body byte per two passes, up
// to the whole 100, until the client goes.
std::vector<std::string> trickle() {
    // The first piece already has one body byte, and the 99 that follow make up the announced 100.
    // Sent this slowly, the body is still far from complete when a test frees or cancels its
    // record.
    std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx"};
    for (int i = 0; i < 99; ++i)
        pieces.push_back("x");
    return pieces;
}

// The record is dropped from inside its own callback, on the service thread, while the server
// still has bytes to send. The recorded events must then end with the one that triggered it.
TEST_F(HttpClient, FreedOrCancelledInsideACallbackHearsNothingMore) {
    struct Case {
        const char* what;
        int freeOn;
        int cancelOn;
        std::string shape;
    } cases[] = {
        {"freed at the status line", 1, 0, "1"},
        {"freed at the headers", 2, 0, "12"},
        {"freed in progress", 3, 0, "123"},
        {"cancelled at the headers", 0, 2, "12"},
        {"cancelled in progress", 0, 3, "123"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script& script = scripts.emplace_back();
        script.pieces = trickle();
        HttpRecorder& r = recorder();
        r.freeOnEvent = c.freeOn;
        r.cancelOnEvent = c.cancelOn;
        // The shared exchange helper is not used here, because it waits for event 5 or 6 and
        // neither may arrive.
        LoopbackServer server(scripted(script), 1);
        std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
        _wstring* u = text(url.c_str());
        _http* h = http_create(u, 0, HttpRecorder::onEvent, &r);
        object_free(&u->head);
        r.http = h;
        http_get(h);
        // Waits for the event that triggers the free or cancel; the end events would also stop the
        // wait, and the shape check then fails.
        ASSERT_TRUE(r.waitForEnd(c.freeOn ? c.freeOn : c.cancelOn));
        // Leaves the service time to read further pieces, so an event that still got through would
        // be recorded before the check.
        ASSERT_TRUE(env->waitPasses(4));
        EXPECT_EQ(r.shape(), c.shape);
        // A cancelled record still belongs to the test and offers no body. A freed one was
        // released inside the callback, so h must not be touched in that case.
        if (c.cancelOn) {
            EXPECT_EQ(http_get_body(h), nullptr);
            release(h);
        }
    }
}

TEST_F(HttpClient, FreedByItsOwnerWhileBytesArriveHearsNothingMore) {
    Script& script = scripts.emplace_back();
    script.pieces = trickle();
    HttpRecorder& r = recorder();
    LoopbackServer server(scripted(script), 1);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    _wstring* u = text(url.c_str());
    _http* h = http_create(u, 0, HttpRecorder::onEvent, &r);
    object_free(&u->head);
    r.http = h;
    http_get(h);
    // A progress event proves that the body is under way, so the free below hits a running
    // exchange.
    ASSERT_TRUE(r.waitForEnd(3));
    size_t heard = 0;
    // The free and the count happen under one lock, so the service cannot deliver an event between
    // them and spoil the comparison.
    sockserv_lock(env->service());
    object_free(&h->head);
    heard = r.now().size();
    sockserv_unlock(env->service());
    ASSERT_TRUE(env->waitPasses(4));
    // Bytes kept arriving during the passes, yet the count must not have moved.
    EXPECT_EQ(r.now().size(), heard);
}

}  // namespace


namespace {

// Every allocation of a parse failing in turn (the record, its buffer, the
// header table, the body): no body and nothing left behind, until the
// response parses whole.
TEST(HttpParserAllocation, EveryFailureGivesNoBodyWithoutLeaks) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 11\r\nX-Two: a\r\n\r\nhello world";
    // The lambda runs repeatedly, so it has to build everything afresh and release it on each
    // path, including those where the string or the record could not be made.
    kavro_test::expect_allocation_failures_handled(
        [&]() -> _bytearr* {
            HttpRecorder r;
            _wstring* u = text("http://127.0.0.1/");
            _http* h = u ? http_create(u, 0, HttpRecorder::onEvent, &r) : nullptr;
            object_free(reinterpret_cast<_object*>(u));
            if (!h)
                return nullptr;
            // The bytes go straight into the receiving side, so the parse has finished when this
            // returns and no service is involved.
            http_socket_data(response.data(), static_cast<int>(response.size()), h);
            _bytearr* body = http_get_body(h);
            object_free(&h->head);
            // The body must be null or complete; a shortened one would mean that a failed
            // allocation went unnoticed.
            if (body && bytes_of(body) != "hello world") {
                ADD_FAILURE() << "a partial body: " << bytes_of(body);
            }
            // The body outlives the record it came from, and its reference passes to the helper.
            return body;
        },
        "response");
}

}  // namespace
