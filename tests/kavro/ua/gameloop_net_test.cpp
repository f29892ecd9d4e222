// test-labels: tsan
// The connection stack inside the running game against the loopback game
// server: the connecting script resumed with 1, the tick's heartbeat every
// 30 s on the engine clock, the server time from segment 72, the exit
// segment the server sees at shutdown; and download packages resuming their
// scripts on the tick.
#include <gtest/gtest.h>

#include <vector>

#include "cpci/system/system.h"
#include "image/SystemUtils.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "jni/entry/gmain.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "vm/uivm.h"
#include "lib/string.h"
#include "tests/support/gameserver.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_service_env.h"

using gameserver::Bytes;
using gameserver::frame;
using gameserver::GameServer;
using gameserver::Script;
using gameserver::Seg;
using kavro_test::wait_until;

namespace {

// Counts over everything received so far, so the expected numbers grow through a test: 0, 1, then
// 2 heartbeats.
size_t count_type(const GameServer& server, uint16_t type) {
    size_t n = 0;
    for (const gameserver::Received& r : server.received())
        n += r.type == type ? 1 : 0;
    return n;
}

// Reads four bytes, highest first: 00 01 E2 5E is 123486. The widening to unsigned keeps a high
// byte of 0x80 or more from overflowing a signed shift. The buffer must hold at + 4 bytes.
int32_t int_at(const Bytes& b, size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                                b[at + 3]);
}

// A paused VM as far as resuming goes: the answer lands in the last word of
// its saved stack.
_uivm* paused_vm() {
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    vm->savedStack = intarr_create(6);
    // -7 is a mark that differs from both real answers, 0 and 1, so a VM that was not resumed
    // cannot pass for one that was.
    vm->savedStack->data[5] = -7;
    return vm;
}

// The stack word counts only once the VM is marked as continued; until then the result is -7, even
// if an older answer is still on the stack.
int answer_of(_uivm* vm) { return vm->continued ? vm->savedStack->data[5] : -7; }

// Starts the whole game for each test and drives it by hand through cycle(). The engine clock is
// set rather than real, so the 30 s intervals pass when a test advances it and not while it waits
// for the network.
class GameLoopNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game lives in globals, so a test must begin with none left over from the one before.
        ASSERT_EQ(GLOBAL, nullptr);
        engineclock_set(1000000);
        gmain_create(854, 480);
        game = GameMain::getInstance();
        ASSERT_NE(game, nullptr);
        ASSERT_NE(game->uaStack, nullptr);
    }
    void TearDown() override {
        // The connect test has already freed the game when this runs, so gmain_free has to accept
        // a second call.
        gmain_free();
        engineclock_use_real();
    }
    template <typename Done>
    bool cycleUntil(Done done) {
        // Runs a tick before asking, so the condition is looked at after at least one cycle.
        return wait_until([&] {
            game->cycle();
            return done();
        });
    }
    GameMain* game = nullptr;
};

TEST_F(GameLoopNetTest, ConnectHeartbeatServerTimeAndExit) {
    Script script;
    // The server sends this once the key exchange is done. The second number, 123456, is the one
    // that becomes the server time.
    script.afterKey = {frame('A', Seg(72).i32(0).i32(123456).data)};
    GameServer server(script);
    _wstring* address = string_create4(server.address().c_str());
    _uivm* vm = paused_vm();
    game->connectServer(vm, address);
    object_free(&address->head);

    // Waits for both signs, since being connected and having the script resumed are checked
    // separately.
    ASSERT_TRUE(cycleUntil([&] { return game->uaStack->IsConnected() != 0 && vm->continued; }));
    EXPECT_EQ(answer_of(vm), 1) << "the key resumes the connecting script with 1";
    object_free(&vm->head);
    ASSERT_TRUE(cycleUntil([] { return SystemUtils::getServerTime() == 123456; }))
        << "segment 72 sets the server time";
    EXPECT_EQ(count_type(server, 71), 0u) << "no heartbeat in the first 30 s";
    // One millisecond past the interval. The server time moves with the engine clock, so 30001 ms
    // add 30 whole seconds to 123456.
    engineclock_advance(30001);
    ASSERT_TRUE(cycleUntil([&] { return count_type(server, 71) == 1; }));
    EXPECT_EQ(int_at(server.received().back().body, 0), 123456 + 30) << "the heartbeat carries the server's seconds";

    // Within 30 s no further heartbeat: a marker sent after many ticks comes
    // in behind the one heartbeat.
    engineclock_advance(29000);
    for (int i = 0; i < 20; ++i)
        game->cycle();
    // The marker travels on the same connection, so a heartbeat sent in those ticks would arrive
    // before it. That makes the count below dependable without waiting for some length of time.
    _UASegment* marker = UASegment_create1(800);
    game->sendRequest(marker);
    object_free(&marker->head);
    ASSERT_TRUE(cycleUntil([&] { return server.waitForType(800, 0); }));
    EXPECT_EQ(count_type(server, 71), 1u);

    // 29000 + 1001 is 30001 ms since the last heartbeat and 60002 ms in all, hence the 60 seconds
    // in its body.
    engineclock_advance(1001);
    ASSERT_TRUE(cycleUntil([&] { return count_type(server, 71) == 2; }));
    // Held in a local list so that the reference to its last entry stays valid while the server
    // goes on receiving.
    std::vector<gameserver::Received> seen = server.received();
    const gameserver::Received& beat = seen.back();
    ASSERT_EQ(beat.type, 71);
    ASSERT_EQ(beat.body.size(), 4u);
    EXPECT_EQ(int_at(beat.body, 0), 123456 + 60);

    // Exit comes before free, and the server is asked afterwards: the segment must get out
    // although the game is being taken down. The game pointer is not usable from here on.
    gmain_exit();
    gmain_free();
    ASSERT_TRUE(server.waitForType(0));
    EXPECT_EQ(server.received().back().type, 0) << "the exit segment is the last the server sees";
    EXPECT_TRUE(server.waitForClientClose());
}

TEST_F(GameLoopNetTest, DownloadsResumeTheirScriptsOnTheTick) {
    kavro_test::LoopbackServer peer([](int& fd) {
        kavro_test::recv_until(fd, "\r\n\r\n");
        kavro_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    _uivm* vm = paused_vm();
    _wstring* url = string_create4(("http://127.0.0.1:" + std::to_string(peer.port()) + "/f").c_str());
    _DownloadPackage* p = DownloadPackage_create(url, 0, nullptr, nullptr, vm, 0);
    object_free(&url->head);
    ASSERT_TRUE(cycleUntil([&] { return vm->continued != 0; }));
    EXPECT_EQ(answer_of(vm), 1);
    EXPECT_EQ(DownloadPackage_getState(p), DOWNLOAD_FINISHED);
    object_free(&p->head);

    // The VM is used again, so the flag is cleared by hand; the 1 from the first download would
    // otherwise still read as an answer.
    vm->continued = 0;
    _wstring* ftp = string_create4("ftp://127.0.0.1/f");
    _DownloadPackage* refused = DownloadPackage_create(ftp, 0, nullptr, nullptr, vm, 0);
    object_free(&ftp->head);
    EXPECT_EQ(DownloadPackage_getState(refused), DOWNLOAD_FAILED);
    EXPECT_EQ(vm->continued, 0) << "not before the tick";
    // One tick without waiting is enough, because the refusal was settled inside create and needs
    // no network.
    game->cycle();
    EXPECT_EQ(answer_of(vm), 0) << "a refused address resumes its script with 0 on the next tick";
    object_free(&refused->head);
    object_free(&vm->head);
}

}  // namespace
