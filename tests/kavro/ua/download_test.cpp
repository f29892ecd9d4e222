// test-labels: tsan
// Download packages against a scripted HTTP server in this process: a GET
// that completes, a POST carrying only its content type, refused URLs,
// servers that close early or answer with an error status, and quiet
// packages. Scripts are resumed by the tick's step, never by the callback.
#include "kavro/ua/downloadpackage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "kavro/ua/uaservices.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_service_env.h"

using namespace kavro_test;

namespace {

std::vector<int> g_resumes;  // loop thread only

// Keeps the value and ignores the VM. Tests compare the whole list, so a second resume fails them
// as surely as a wrong value.
void resume(_uivm*, int value) { g_resumes.push_back(value); }

// Answers one request with the given response, after reading its head (and
// the body when a Content-Length says there is one); keeps the request.
struct HttpPeer {
    // Read by the server's handler without the lock, so it has to be set before a package is
    // started against this peer.
    std::string response;
    std::mutex mutex;
    std::string request;
    // Declared last on purpose of order: the handler uses the members above, which are therefore
    // built before the server and destroyed after it.
    LoopbackServer server{[this](int& fd) {
        std::string got = recv_until(fd, "\r\n\r\n");
        size_t length = got.find("Content-Length: ");
        if (length != std::string::npos) {
            // 16 is the length of "Content-Length: ". The match is case-sensitive, and a request
            // without that header is taken to end with its head.
            size_t n = std::stoul(got.substr(length + 16));
            size_t body = got.find("\r\n\r\n") + 4;
            // The read for the head may already have brought in part of the body, so what is still
            // missing is read and no more; asking for all n bytes again would wait for data that
            // does not come.
            if (got.size() < body + n)
                got += recv_exact(fd, body + n - got.size());
        }
        {
            // The request is stored before the answer goes out, so a test whose download has
            // completed finds it in seen().
            std::lock_guard<std::mutex> lock(mutex);
            request = got;
        }
        // An empty response sends nothing, which is how the case without any answer is made.
        send_all(fd, response);
    }};
    std::string url(const char* path = "/file") const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    std::string seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return request;
    }
};

// Runs packages against a peer or a refused URL, with DownloadPackage_cycle() standing for the
// game's tick. The count on m_vm shows whether a package still holds its VM: 1 means that just the
// test's own reference is left.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resumes.clear();
        g_uaServices.resumeVm = resume;
        m_vm = bytearr_create(1);  // stands in for the waiting VM
    }
    void TearDown() override {
        // Dispatches results still waiting while the VM and the resume service exist; both are
        // taken away right after.
        DownloadPackage_cycle();
        object_free(&m_vm->head);
        uaservices_reset();
    }
    _uivm* vm() { return reinterpret_cast<_uivm*>(m_vm); }
    _DownloadPackage* start(const std::string& url, _bytearr* body = nullptr, tag_sorthashtable* headers = nullptr,
                            unsigned char quiet = 0) {
        _wstring* u = string_create4(url.c_str());
        _DownloadPackage* p = DownloadPackage_create(u, 0, body, headers, vm(), quiet);
        // The URL's reference is dropped as soon as the package exists, so the tests also show
        // that a package does not depend on the caller keeping it.
        object_free(&u->head);
        return p;
    }
    // Runs the tick's step until the package has ended and been dispatched.
    bool finish(_DownloadPackage* p) {
        // The state alone is not enough: it can change before the tick has dispatched the result.
        // The VM's count falling back to 1 shows that the package has let go of it, and the resume
        // list can then be read.
        return wait_until([&] {
            DownloadPackage_cycle();
            return DownloadPackage_getState(p) != DOWNLOAD_RUNNING && m_vm->head.count == 1;
        });
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the socket service
    // covers the whole life of the packages.
    SocketServiceEnv env;
    _bytearr* m_vm = nullptr;
};

TEST_F(DownloadTest, AGetThatCompletesResumesItsScriptWithOne) {
    HttpPeer peer;
    peer.response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    _DownloadPackage* p = start(peer.url());
    EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_RUNNING);
    EXPECT_EQ(DownloadPackage_getDownloadData(p), nullptr);
    ASSERT_TRUE(finish(p));
    EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_FINISHED);
    EXPECT_EQ(g_resumes, std::vector<int>{1});
    _bytearr* body = DownloadPackage_getDownloadData(p);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body->data), body->length), "hello");
    EXPECT_EQ(DownloadPackage_getBodySize(p), 5);
    EXPECT_EQ(DownloadPackage_getProgress(p), 5);
    // rfind with position 0 can match at the start of the text alone, so this tests the request
    // line as a prefix.
    EXPECT_EQ(peer.seen().rfind("GET /file HTTP/1.1\r\n", 0), 0u);
    // The body returned by the getter is a reference of the caller's own, freed apart from the
    // package.
    object_free(&body->head);
    object_free(&p->head);
}

TEST_F(DownloadTest, APostSendsOnlyTheContentTypeOfItsTable) {
    HttpPeer peer;
    peer.response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    tag_sorthashtable* headers = sorthashtable_create();
    _wstring* keys[2] = {string_create4("Accept"), string_create4("Content-Type")};
    _wstring* values[2] = {string_create4("marker/accept"), string_create4("marker/type")};
    for (int i = 0; i < 2; ++i)
        sorthashtable_put(headers, &keys[i]->head, &values[i]->head);
    _bytearr* body = bytearr_create(3);
    std::memcpy(body->data, "abc", 3);
    // Passing a body is what turns the request into a POST. Of the two headers in the table,
    // "Accept" must not reach the server.
    _DownloadPackage* p = start(peer.url("/up"), body, headers);
    ASSERT_TRUE(finish(p));
    EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_FINISHED);
    std::string request = peer.seen();
    EXPECT_EQ(request.rfind("POST /up HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("Content-Type: marker/type\r\n"), std::string::npos);
    EXPECT_EQ(request.find("marker/accept"), std::string::npos);
    EXPECT_NE(request.find("\r\n\r\nabc"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        object_free(&keys[i]->head);
        object_free(&values[i]->head);
    }
    object_free(&headers->head);
    object_free(&body->head);
    object_free(&p->head);
}

TEST_F(DownloadTest, FailuresEndInStateZeroAndResumeWithZero) {
    struct Case {
        const char* name;
        const char* response;
    } cases[] = {
        {"closed before the body was complete", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort"},
        {"an error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"},
        {"closed before any answer", ""},
    };
    for (const Case& c : cases) {
        g_resumes.clear();
        HttpPeer peer;
        peer.response = c.response;
        _DownloadPackage* p = start(peer.url());
        ASSERT_TRUE(finish(p)) << c.name;
        EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_FAILED) << c.name;
        EXPECT_EQ(g_resumes, std::vector<int>{0}) << c.name;
        object_free(&p->head);
    }
}

TEST_F(DownloadTest, RefusedUrlsFailAtOnceAndResumeOnTheNextTick) {
    // An unsupported scheme, an empty address, and a line break that would add a header line to
    // the request if it were sent as it is.
    for (const char* url : {"ftp://127.0.0.1/file", "", "http://host/a\r\nX: y"}) {
        g_resumes.clear();
        _DownloadPackage* p = start(url);
        EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_FAILED) << url;
        EXPECT_TRUE(g_resumes.empty()) << "not inside create";
        EXPECT_EQ(DownloadPackage_getProgress(p), 0);
        EXPECT_EQ(DownloadPackage_getBodySize(p), 0);
        EXPECT_EQ(DownloadPackage_getDownloadData(p), nullptr);
        // Cancelling a package that has already failed neither swallows its waiting result nor
        // adds another: the next tick delivers one 0.
        DownloadPackage_cancelDownload(p);
        DownloadPackage_cycle();
        EXPECT_EQ(g_resumes, std::vector<int>{0}) << url;
        DownloadPackage_cycle();
        EXPECT_EQ(g_resumes.size(), 1u) << "resumed once";
        object_free(&p->head);
    }
}

TEST_F(DownloadTest, QuietPackagesResumeNothing) {
    HttpPeer peer;
    peer.response = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";
    _DownloadPackage* p = start(peer.url(), nullptr, nullptr, 1);
    // No tick runs in this wait, so the state changes on its own. The tick after it is the one
    // that would resume the script of a package that is not quiet.
    ASSERT_TRUE(wait_until([&] { return DownloadPackage_getState(p) == DOWNLOAD_FAILED; }));
    DownloadPackage_cycle();
    EXPECT_TRUE(g_resumes.empty());
    object_free(&p->head);
    _DownloadPackage* refused = start("ftp://x", nullptr, nullptr, 1);
    DownloadPackage_cycle();
    EXPECT_TRUE(g_resumes.empty());
    object_free(&refused->head);
}

TEST_F(DownloadTest, APackageFreedBeforeItsResultIsDispatchedIsForgotten) {
    _DownloadPackage* p = start("ftp://x");
    object_free(&p->head);  // its result is posted but not yet dispatched
    DownloadPackage_cycle();
    EXPECT_TRUE(g_resumes.empty());
    // The freed package has also given back its reference to the VM, although its result was never
    // delivered.
    EXPECT_EQ(m_vm->head.count, 1);
}

}  // namespace
