// test-labels: tsan
// The connection and HTTP calls through a script running in the game
// against loopback peers: connect, pause and resume with 1 once the session
// key came (0 for a refused port); HTTP GET and POST resuming with 1, then
// state, progress, body size and the bytes; leaving the game (the server
// sees the goodbye) and disconnecting; the quiet request leaving its
// script alone while it is polled; a resource request sending segment 100
// whose 101 answer makes the file readable; a program destroyed while its
// download runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "jni/entry/gmain.h"
#include "framework/gamemain.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uastack.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "tests/support/gameserver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_service_env.h"
#include "tools/etfasm.h"

namespace {

using gameserver::GameServer;
using gameserver::Script;
using kavro_test::wait_until;

// Call numbers are written in hex here but reach the assembler as decimal text: n(0x3319) gives
// "13081".
std::string n(int v) { return std::to_string(v); }

// Statics: 0 what the pause returned, 1 set once resumed, 2 the download's
// state, 3 its progress, 4 its body size, 5 its byte count, 6 the result
// of the quiet request's state polls, 7 scratch.
std::string net_script() {
    // The statics are the test's window into a paused script, since a function that pauses has no
    // result to hand back at that time. The exported names are the ones call() looks up.
    std::string t = "module \"net\" statics 8 stack 128\n"
                    "export \"connect\" @connect\nexport \"http\" @http\nexport \"quiet\" @quiet\n"
                    "export \"poll\" @poll\nexport \"add\" @add\nexport \"check\" @check\nexport \"take\" @take\nexport \"cancel\" @cancel\nexport \"request\" @request\nexport \"load\" @load\n"
                    "export \"bye\" @bye\nexport \"drop\" @drop\n"
                    "func init args 0 locals 0\nRETURN\nend\n";
    // Together with init these empty bodies fill the first seven places of the module, ahead of
    // every named function. The program's entries are run by number, as cycleUntil does with
    // kGtlEntryUICycle, so a named function must not slide into those places.
    for (int e = 1; e <= 6; ++e)
        t += "func e" + n(e) + " args 0 locals 0\nRETURN\nend\n";
    // The result goes to static 0 before static 1 is raised, so a test that sees at(1) == 1 can
    // rely on at(0). While the script is paused neither store has run.
    const std::string pause = "SYSCALL " + n(0x3319) + " 0 1\nSTORE_STATIC 0\nPUSH_BYTE 1\nSTORE_STATIC 1\n";
    // The connect call's own result is parked in the scratch static, which leaves the stack empty
    // for the pause that follows.
    t += "func connect args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x0045) + " 1 1\nSTORE_STATIC 7\n" + pause +
         "RETURN\nend\n";
    // url, headers, body: the download kept in a local across the pause.
    t += "func http args 3 locals 1\nPUSH_LOCAL 0\nPUSH_BYTE 0\nPUSH_LOCAL 1\nPUSH_LOCAL 2\nSYSCALL " + n(0x0047) +
         " 4 1\nSTORE_LOCAL 3\n" + pause +
         "PUSH_LOCAL 3\nSYSCALL " + n(0x0051) + " 1 1\nSTORE_STATIC 2\n"
         "PUSH_LOCAL 3\nSYSCALL " + n(0x005A) + " 1 1\nSTORE_STATIC 3\n"
         "PUSH_LOCAL 3\nSYSCALL " + n(0x005B) + " 1 1\nSTORE_STATIC 4\n"
         "PUSH_LOCAL 3\nSYSCALL " + n(0x0049) + " 1 1\nSYSCALL " + n(0x0024) + " 1 1\nSTORE_STATIC 5\n"
         "RETURN\nend\n";
    // Three zeros stand in for the other arguments, and there is no pause: the request's handle
    // goes straight back to the test, which then polls it.
    t += "func quiet args 1 locals 0\nPUSH_LOCAL 0\nPUSH_BYTE 0\nPUSH_BYTE 0\nPUSH_BYTE 0\nSYSCALL " + n(0x0050) +
         " 4 1\nRETURN_VALUE\nend\n";
    t += "func poll args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x0051) + " 1 1\nRETURN_VALUE\nend\n";
    t += "func cancel args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x0048) + " 1 0\nRETURN\nend\n";
    t += "func add args 2 locals 0\nPUSH_LOCAL 0\nPUSH_LOCAL 1\nSYSCALL " + n(0x3404) + " 2 1\nRETURN_VALUE\nend\n";
    t += "func check args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x3405) + " 1 1\nRETURN_VALUE\nend\n";
    // The result of 0x3406 is fed to 0x0024, the call that also counts the body's bytes in http,
    // so the test gets a length and not a handle: 7 for a file of seven bytes, 0 when there is
    // nothing to take. load below does the same with 0x3400.
    t += "func take args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x3406) + " 1 1\nSYSCALL " + n(0x0024) +
         " 1 1\nRETURN_VALUE\nend\n";
    t += "func bye args 0 locals 0\nSYSCALL " + n(0x0042) + " 0 0\nRETURN\nend\n";
    t += "func drop args 0 locals 0\nSYSCALL " + n(0x0046) + " 0 0\nRETURN\nend\n";
    t += "func request args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x3409) + " 1 0\nRETURN\nend\n";
    t += "func load args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL " + n(0x3400) + " 1 1\nSYSCALL " + n(0x0024) +
         " 1 1\nRETURN_VALUE\nend\n";
    return t;
}

// Each test gets a whole game with one program added to its manager but not shown. Requests start
// through call(), time passes only through game->cycle(), mostly inside cycleUntil, and the
// results are read from the program's statics.
class NetCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // A game left behind by an earlier test would still be in GLOBAL, so this stops the test
        // before a second one is created over it.
        ASSERT_EQ(GLOBAL, nullptr);
        engineclock_set(1000000);
        gmain_create(854, 480);
        game = GameMain::getInstance();
        ASSERT_NE(game, nullptr);
        ASSERT_NE(game->gtlManager, nullptr);
        program = add("net");
        ASSERT_NE(program, nullptr);
    }
    // The game goes first, while the clock is still the one set by hand; only then does the clock
    // return to real time.
    void TearDown() override {
        gmain_free();
        engineclock_use_real();
    }
    // The lookup hands out a counted reference, which is released before returning. The caller
    // thus gets a borrowed pointer, good only as long as the manager holds the program, or null
    // when the manager did not accept the image.
    _GTL* add(const char* name) {
        _wstring* w = string_create4(name);
        std::vector<uint8_t> raw = etf_assemble_image(net_script());
        _bytearr* img = bytearr_create(static_cast<int>(raw.size()));
        std::copy(raw.begin(), raw.end(), img->data);
        int added = GTLM_addUI(game->gtlManager, w, img, 0);
        object_free(&img->head);
        _GTL* p = added ? GTLM_getVMGame(game->gtlManager, w) : nullptr;
        object_free(&w->head);
        if (p)
            object_free(&p->head);
        return p;
    }
    // Takes over the caller's reference: once the temp handle is made it is what keeps the object
    // for the script, so o must not be used afterwards unless something else holds it.
    int handle(_object* o) {
        int h = uivm_makeTempObject(program->vm, o);
        object_free(o);
        return h;
    }
    int str(const std::string& s) { return handle(&string_create4(s.c_str())->head); }
    // Arguments are raw script words, so strings and other objects must go through str or handle
    // first. For a function that pauses, this returns at the pause and r says nothing about the
    // outcome; the statics do. The name and the argument array are released only after the
    // callback has returned.
    int call(const char* function, std::vector<int32_t> args) {
        _intarr* a = intarr_create(static_cast<int>(args.size()));
        for (size_t i = 0; i < args.size(); ++i)
            a->data[i] = args[i];
        _wstring* f = string_create4(function);
        int r = uivm_callback(program->vm, f, a);
        object_free(&f->head);
        object_free(&a->head);
        return r;
    }
    // Needs a live program, so it cannot be used once a test has closed it.
    int32_t at(int index) const { return program->vm->statics->data[index]; }
    template <typename Done>
    bool cycleUntil(Done done) {
        // Every probe runs a game cycle first and asks done afterwards, so done may depend on work
        // the cycle has just performed. The null check on program matters to the test that closes
        // it and goes on cycling.
        return wait_until([&] {
            game->cycle();
            // The manager runs its shown programs' tick entry, which is where
            // a paused script goes on; this one is not on screen, so the test
            // runs that entry itself.
            if (program && program->vm && program->vm->continued)
                uivm_execute1(program->vm, kGtlEntryUICycle);
            return done();
        });
    }
    GameMain* game = nullptr;
    // Not counted, as add released its reference; it must be cleared when the manager closes the
    // program.
    _GTL* program = nullptr;
};

TEST_F(NetCalls, ConnectPausesUntilTheKeyOrTheRefusal) {
    {
        // The inner scope ends this server before the refused port is tried.
        GameServer server{Script()};
        call("connect", {str(server.address())});
        EXPECT_EQ(at(1), 0) << "paused";
        ASSERT_TRUE(cycleUntil([&] { return at(1) == 1; }));
        EXPECT_EQ(at(0), 1) << "resumed with 1 once the session key came";
        EXPECT_NE(game->uaStack->IsConnected(), 0);
        // Leaving the game says goodbye to the server (segment 0) and asks
        // the host to end; the disconnect call ends the connected state.
        call("bye", {});
        EXPECT_TRUE(cycleUntil([&] { return server.waitForType(0, 0); })) << "the goodbye segment";
        EXPECT_EQ(game->exitRequested, 1);
        // Cleared so that the cycles further down do not run with a request to end still standing.
        game->exitRequested = 0;
        call("drop", {});
        EXPECT_EQ(game->uaStack->IsConnected(), 0) << "disconnected";
    }
    kavro_test::RefusingPort refusing;
    // Static 1 is still 1 from the first connection and would end the next wait at once. Static 0
    // gets -1, so the 0 expected below can only have been written by the resumed script.
    program->vm->statics->data[1] = 0;
    program->vm->statics->data[0] = -1;
    call("connect", {str("127.0.0.1:" + n(refusing.port()))});
    ASSERT_TRUE(cycleUntil([&] { return at(1) == 1; }));
    EXPECT_EQ(at(0), 0) << "a refused port resumes with 0";
}

TEST_F(NetCalls, HttpRequestsResumeTheirScriptAndTellTheirBody) {
    // Both are declared before the peer, so they outlive the handler that writes to them.
    std::vector<std::string> requests;
    std::mutex m;
    kavro_test::LoopbackServer peer([&](int& fd) {
        std::string head = kavro_test::recv_until(fd, "\r\n\r\n");
        // The three body bytes may arrive along with the head or after it; they are read
        // separately only when the head does not already end in them.
        if (head.rfind("POST", 0) == 0 && head.find("\r\n\r\nabc") == std::string::npos)
            head += kavro_test::recv_exact(fd, 3);
        {
            std::lock_guard<std::mutex> g(m);
            requests.push_back(head);
        }
        kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    const std::string url = "http://127.0.0.1:" + n(peer.port()) + "/f";
    call("http", {str(url), 0, 0});
    ASSERT_TRUE(cycleUntil([&] { return at(1) == 1; }));
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(2), DOWNLOAD_FINISHED);
    EXPECT_EQ(at(3), 5) << "body bytes so far";
    EXPECT_EQ(at(4), 5);
    EXPECT_EQ(at(5), 5);

    _bytearr* body = bytearr_create(3);
    std::copy_n("abc", 3, body->data);
    // Lowered again, or the wait for the second request would see the first one's resume.
    program->vm->statics->data[1] = 0;
    tag_sorthashtable* headers = sorthashtable_create();
    for (auto kv : {std::pair<const char*, const char*>{"X-Secret", "1"}, {"Content-Type", "text/plain"}}) {
        _wstring* k = string_create4(kv.first);
        _wstring* v = string_create4(kv.second);
        // The table keeps its own hold on key and value, so the local references can go right
        // after.
        sorthashtable_put(headers, &k->head, &v->head);
        object_free(&k->head);
        object_free(&v->head);
    }
    call("http", {str(url), handle(&headers->head), handle(&body->head)});
    bool resumed = cycleUntil([&] { return at(1) == 1; });
    // Taken only once the wait is over: the handler needs the same mutex to record the request
    // before it answers, so holding it during the wait would keep the answer from ever being sent.
    std::lock_guard<std::mutex> g(m);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(at(0), 1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /f", 0), 0u) << "no body: GET";
    EXPECT_EQ(requests[1].rfind("POST /f", 0), 0u);
    EXPECT_NE(requests[1].find("\r\n\r\nabc"), std::string::npos);
    EXPECT_NE(requests[1].find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].find("X-Secret"), std::string::npos) << "only the Content-Type entry goes";
}

TEST_F(NetCalls, TheQuietRequestIsPolledAndARefusedUrlFails) {
    kavro_test::LoopbackServer peer([](int& fd) {
        kavro_test::recv_until(fd, "\r\n\r\n");
        kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    int quiet = call("quiet", {str("http://127.0.0.1:" + n(peer.port()) + "/q")});
    ASSERT_NE(quiet, 0);
    _object* package = uivm_followPointer(program->vm, quiet);
    ASSERT_NE(package, nullptr);
    // The test holds its own reference while it polls through a handle it made itself, and gives
    // it up once the download has finished.
    object_addref(package);
    int kept = uivm_makeTempObject(program->vm, package);
    ASSERT_TRUE(cycleUntil([&] { return call("poll", {kept}) == DOWNLOAD_FINISHED; }));
    EXPECT_EQ(program->vm->paused, 0) << "the quiet request leaves its script running";
    object_free(package);
    // The line break inside the URL would start a header line of its own in the request. A handle
    // still comes back, and the state is already failed at the first poll, with no cycle in
    // between.
    int refused = call("quiet", {str("http://127.0.0.1:1/a\r\nX: 1")});
    ASSERT_NE(refused, 0);
    EXPECT_EQ(call("poll", {refused}), DOWNLOAD_FAILED) << "a URL breaking its line is refused at once";
}

TEST_F(NetCalls, ACloseMidBodyFailsAndACancelStopsTheExchange) {
    kavro_test::LoopbackServer peer([&](int& fd) {
        std::string head = kavro_test::recv_until(fd, "\r\n\r\n");
        if (head.find("/cut") != std::string::npos) {
            kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
            return;  // closed with 90 bytes missing
        }
        kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
        // The peer holds the connection open, so the exchange can end only from the game's side. A
        // close here would look like the /cut case and hide what the cancel does.
        kavro_test::recv_until_close(fd);
    });
    auto kept = [&](int temp) {
        _object* package = uivm_followPointer(program->vm, temp);
        return package ? uivm_makeTempObject(program->vm, package) : 0;
    };
    const std::string base = "http://127.0.0.1:" + n(peer.port());
    int cut = kept(call("quiet", {str(base + "/cut")}));
    ASSERT_NE(cut, 0);
    // A running exchange polls as 1, so this waits for any other state and leaves it to the next
    // line to say which.
    ASSERT_TRUE(cycleUntil([&] { return call("poll", {cut}) != 1; }));
    EXPECT_EQ(call("poll", {cut}), 0) << "a body cut short is a failure";

    int slow = kept(call("quiet", {str(base + "/slow")}));
    ASSERT_NE(slow, 0);
    // Five bytes is the length of "first": the cancel is sure to fall in the middle of a body
    // whose other 95 bytes never come.
    ASSERT_TRUE(cycleUntil([&] {
        auto* p = reinterpret_cast<_DownloadPackage*>(uivm_followPointer(program->vm, slow));
        return p && DownloadPackage_getProgress(p) == 5;
    }));
    call("cancel", {slow});
    // Ten cycles give a late event the chance to show; the state must still be the 1 it had when
    // cancelled.
    for (int i = 0; i < 10; ++i)
        game->cycle();
    EXPECT_EQ(call("poll", {slow}), 1) << "no event follows a cancel";
    auto* p = reinterpret_cast<_DownloadPackage*>(uivm_followPointer(program->vm, slow));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DownloadPackage_getProgress(p), 5) << "nothing more is read";
}

TEST_F(NetCalls, AResourceRequestAsksTheServerAndItsAnswerIsReadable) {
    Script script;
    // Seven bytes of content, which is the 7 that load and take report further down.
    script.files["bag.dat"] = {3, {1, 2, 3, 4, 5, 6, 7}};
    GameServer server(script);
    call("connect", {str(server.address())});
    ASSERT_TRUE(cycleUntil([&] { return at(1) == 1; }));
    ASSERT_EQ(at(0), 1);
    EXPECT_EQ(call("load", {str("bag.dat")}), 0) << "not here yet";
    call("request", {str("bag.dat")});
    ASSERT_TRUE(cycleUntil([&] { return server.waitForType(100, 0); }));
    ASSERT_TRUE(cycleUntil([&] { return call("load", {str("bag.dat")}) == 7; }))
        << "the 101 answer makes the file readable";

    // The background loader finds it too; its result is taken once.
    int key = call("add", {0, str("bag.dat")});
    ASSERT_GT(key, 0);
    ASSERT_TRUE(cycleUntil([&] { return call("check", {key}) == 1; }));
    // -2 is not the key of a load but a question about the queue: it already answers 1 here, with
    // the load finished and not yet taken.
    EXPECT_EQ(call("check", {-2}), 1) << "nothing waits";
    EXPECT_EQ(call("check", {-3}), 0);
    EXPECT_EQ(call("take", {key}), 7);
    EXPECT_EQ(call("take", {key}), 0) << "a taken load is gone";
    EXPECT_EQ(call("check", {key}), 0);
}

TEST_F(NetCalls, AProgramDestroyedWhileItsDownloadRuns) {
    // The flags are shared with the peer's handler, hence atomic, and declared before it so that
    // they outlive it.
    std::atomic<bool> release{false}, answered{false};
    kavro_test::LoopbackServer peer([&](int& fd) {
        kavro_test::recv_until(fd, "\r\n\r\n");
        // The answer is held back until the program is gone. The check for stopping lets the
        // handler end as well when the test returns early and release is never set.
        wait_until([&] { return release.load() || kavro_test::stopping(); });
        kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
        answered = true;
    });
    call("http", {str("http://127.0.0.1:" + n(peer.port()) + "/slow"), 0, 0});
    game->cycle();
    _wstring* name = string_create4("net");
    GTLM_closeVM2(game->gtlManager, name);
    object_free(&name->head);
    // The manager has let the program go, so the borrowed pointer is no longer good; null also
    // makes cycleUntil skip the tick entry.
    program = nullptr;
    for (int i = 0; i < 5; ++i)
        game->cycle();
    _wstring* again = string_create4("net");
    EXPECT_EQ(GTLM_hasUI(game->gtlManager, again), 0);
    object_free(&again->head);
    release = true;
    // The download finishes and resumes a VM nobody runs any more; it holds
    // that VM counted, so nothing reads freed memory (the sanitizer runs
    // show it).
    ASSERT_TRUE(cycleUntil([&] { return answered.load(); }));
    // answered only says that the peer has sent its bytes. These cycles give the game time to read
    // them and to reach the resume of the closed program's VM.
    for (int i = 0; i < 20; ++i)
        game->cycle();
}

}  // namespace
