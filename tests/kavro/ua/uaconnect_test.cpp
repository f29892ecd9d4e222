// test-labels: tsan
// The connection stack against the loopback game server over the socket
// service: preamble and key (an odd last digit, an empty key), the cipher
// as the server sees it, marked and early segments, misbehaving frames, a
// frame past the cap, a close mid-frame and a fresh connection after it,
// refused connects and the exit segment at shutdown.
#include "kavro/ua/uastack.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "lib/string.h"
#include "tests/support/gameserver.h"
#include "tests/support/socket_service_env.h"

using gameserver::Bytes;
using gameserver::frame;
using gameserver::GameServer;
using gameserver::marked;
using gameserver::Script;
using gameserver::Seg;
using kavro_test::wait_until;

namespace {

// What sink keeps of a received segment: its type and a copy of the bytes after the type. A copy
// is needed because the segment itself is freed before any test looks at the result.
struct Got {
    int type;
    Bytes rest;
};

// Written by the socket thread (segments) and the test thread (resumes,
// events: both on the loop, which is this thread).
std::mutex g_mutex;
std::vector<Got> g_segments;
std::vector<int> g_resumes;
std::vector<int> g_events;

// The sink owns the segment it is handed, so it frees it. The buffer pointer reaches into the
// segment, which is why the bytes are copied into g_segments before object_free. The cast to
// uint16_t makes types compare as values from 0 to 0xFFFF.
void sink(_UASegment* s, void*) {
    int n = 0;
    uint8_t* p = UASegment_getBuffer(s, &n);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_segments.push_back({static_cast<uint16_t>(s->type), Bytes(p, p + n)});
    object_free(reinterpret_cast<_object*>(s));
}

void resume(_uivm*, int value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_resumes.push_back(value);
}

void raise_event(int type, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(type);
}

// Takes the left side by value, so appending changes the copy and a shared prefix such as head in
// the resource test can be used again for the next expectation.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes g_mutex itself, and std::mutex is not recursive, so it must not be called by code that
// already holds the lock.
template <typename T>
size_t count_of(const std::vector<T>& v) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return v.size();
}

// Gives each test its own stack, with empty records and the two callbacks installed. The socket
// environment is a member, so it exists before SetUp makes the stack and outlives the delete in
// TearDown.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_segments.clear();
        g_resumes.clear();
        g_events.clear();
        g_uaServices.resumeVm = resume;
        g_uaServices.raiseEvent = raise_event;
        // Any counted object would do here, since the tests look at nothing but its head.count. A
        // count of 1 means the fixture's own reference is the last one; a higher count means the
        // stack still holds the script as waiting.
        m_vm = bytearr_create(1);  // stands in for the waiting VM
        stack = new CUAStack();
        stack->setSegmentSink(sink, nullptr);
    }
    void TearDown() override {
        // SetUp is undone backwards: the stack goes while the VM object and the callbacks are
        // still in place.
        delete stack;
        object_free(&m_vm->head);
        uaservices_reset();
    }
    _uivm* vm() { return reinterpret_cast<_uivm*>(m_vm); }

    // Connects and runs the loop's network step until the script is resumed.
    int connect(const std::string& address) {
        // Counted before connecting, so that a resume left by an earlier connection is not taken
        // for this one. The mid-frame test connects twice: its second call starts with one resume
        // recorded and waits for the second.
        size_t before = count_of(g_resumes);
        _wstring* a = string_create4(address.c_str());
        int r = stack->Connect(vm(), a);
        object_free(&a->head);
        // A negative result comes straight from Connect and is returned at once, without waiting
        // for a resume.
        if (r < 0)
            return r;
        tick_until([&] { return count_of(g_resumes) > before; });
        std::lock_guard<std::mutex> lock(g_mutex);
        // The value given to the script, or -2 when the wait ran out. That keeps a timeout apart
        // from the resume values 1 (connected) and 0 (refused).
        return g_resumes.size() > before ? g_resumes.back() : -2;
    }
    // Every poll first runs SendNextSegment, the loop's network step, and then looks at the
    // condition. The callbacks lock g_mutex, so the caller must not hold it while waiting here.
    template <typename Condition>
    bool tick_until(Condition condition) {
        return wait_until([&] {
            stack->SendNextSegment();
            return condition();
        });
    }
    // Returns a copy made under the lock, because the socket thread may still be appending while
    // the test looks at the result.
    std::vector<Got> segments() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_segments;
    }

    kavro_test::SocketServiceEnv env;
    CUAStack* stack = nullptr;
    _bytearr* m_vm = nullptr;
};

TEST_F(ConnectTest, PreambleGoesFirstAndTheKeyResumesTheScript) {
    Script script;
    script.preambleBytes = 2;
    GameServer server(script);
    EXPECT_EQ(connect(server.address("0A0B")), 1);
    ASSERT_TRUE(server.waitForPreamble());
    EXPECT_EQ(server.preamble(), (Bytes{0x0A, 0x0B}));
    EXPECT_TRUE(stack->IsConnected());
    EXPECT_EQ(m_vm->head.count, 1) << "the waiting reference is given back";
}

TEST_F(ConnectTest, TheServerSeesTheCipheredBytes) {
    Script script;
    // Three key bytes against a cipher length of four make the key wrap once and leave a plain
    // tail, so both the cycling and the limit show in the six bytes of the body.
    script.key = {0x11, 0x22, 0x33};
    script.cipherLength = 4;
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1);
    _UASegment* s = UASegment_create1(300);
    for (int b : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5})
        UASegment_writeByte(s, b);
    stack->writeSegment(s);
    ASSERT_TRUE(server.waitForType(300));
    gameserver::Received r = server.received().back();
    EXPECT_EQ(r.letter, 'A');
    // The type 300 (01 2C) stays plain. The first four body bytes are XORed with 11, 22, 33 and 11
    // again, giving B1 83 91 B2, and A4 A5 lie past the cipher length and go out unchanged.
    EXPECT_EQ(r.raw, (Bytes{0x01, 0x2C, 0xA0 ^ 0x11, 0xA1 ^ 0x22, 0xA2 ^ 0x33, 0xA3 ^ 0x11, 0xA4, 0xA5}));
    EXPECT_EQ(r.body, (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    // The segment itself stays plain, so sending it again sends the same.
    _bytearr* mine = UASegment_ToByteArray(s);
    EXPECT_EQ(static_cast<uint8_t>(mine->data[2]), 0xA0);
    object_free(&mine->head);
    EXPECT_EQ(stack->writeSegment(s), -1) << "connected with a key: the (absent) request id";
    ASSERT_TRUE(tick_until([&] { return server.waitForReceived(2, 0); }));
    EXPECT_EQ(server.received()[1].raw, r.raw);
    object_free(&s->head);
}

TEST_F(ConnectTest, EarlySegmentsAreDroppedAndMarkedOnesDeciphered) {
    Script script;
    script.beforeKey = {frame('C', Seg(72).data)};
    Bytes key = script.key;
    // The first segment is marked and enciphered with the server's key, the second is unmarked and
    // plain. Both must arrive as type 71 with a plain body, so the client has to go by the mark
    // and not decipher everything after the key.
    script.afterKey = {frame('A', marked(Seg(0x47).i32(5).data, key, script.cipherLength)),
                       frame('B', Seg(0x47).i32(6).data)};
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1);
    ASSERT_TRUE(tick_until([&] { return count_of(g_segments) >= 2; }));
    std::vector<Got> got = segments();
    ASSERT_EQ(got.size(), 2u) << "the 72 sent before the key is dropped";
    EXPECT_EQ(got[0].type, 71);
    EXPECT_EQ(got[0].rest, (Bytes{0, 0, 0, 5}));
    EXPECT_EQ(got[1].type, 71);
    EXPECT_EQ(got[1].rest, (Bytes{0, 0, 0, 6}));
}

TEST_F(ConnectTest, MisbehavingFramesAreSkippedAndTheRestRead) {
    Script script;
    Bytes a = frame('A', Seg(501).i32(1).data);
    Bytes b = frame('B', Seg(502).data);
    Bytes c = frame('C', Seg(503).u8(3).data);
    // A frame is "U", a letter, four length bytes and the segment. The length counts the six
    // header bytes too, so with a two-byte type the least possible is 8 and 7 is refused. Frame a
    // is 12 bytes long: the cut at 3 falls inside the length and the cut at 7 between the two
    // bytes of the type.
    script.afterKey = {
        Bytes{0x00, 0x13, 'x'},                       // garbage before any "U"
        Bytes{'U', 'A', 0, 0, 0, 7, 0},               // a length shorter than a header and a type
        Bytes(a.begin(), a.begin() + 3),              // a frame split in three writes
        Bytes(a.begin() + 3, a.begin() + 7),
        Bytes(a.begin() + 7, a.end()),
        Bytes{'U', 'Q'},                              // "U" then a bad letter
    };
    script.afterKey.push_back(b);
    script.afterKey.back().insert(script.afterKey.back().end(), c.begin(), c.end());  // two frames joined
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1);
    ASSERT_TRUE(tick_until([&] { return count_of(g_segments) >= 3; }));
    std::vector<Got> got = segments();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 501);
    EXPECT_EQ(got[0].rest, (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(got[1].type, 502);
    EXPECT_EQ(got[2].type, 503);
    EXPECT_EQ(got[2].rest, (Bytes{3}));
}

TEST_F(ConnectTest, AFramePastTheCapEndsTheConnectionAsAServerCloseDoes) {
    // A server announcing 0x7FFFFFFF bytes: nothing of what follows is taken
    // for frames, the client stops reading, and scripts hear of it as of a
    // close.
    Script script;
    Bytes inside = frame('C', Seg(802).data);
    // The length is 0x7FFFFFFF, and the type bytes 03 21 are 801, the same as the good frame sent
    // before it. The count of segments therefore has to be checked as well as the type.
    Bytes huge{'U', 'A', 0x7F, 0xFF, 0xFF, 0xFF, 0x03, 0x21};
    // 0x55 is the letter "U", so a client that went on searching for frames would meet a possible
    // frame start at every filler byte, and after them the whole frame 802.
    huge.insert(huge.end(), 22000, 0x55);
    huge.insert(huge.end(), inside.begin(), inside.end());
    script.afterKey = {frame('C', Seg(801).data), huge, frame('C', Seg(803).data)};
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1);
    ASSERT_TRUE(tick_until([&] { return count_of(g_events) >= 1; }));
    EXPECT_EQ(g_events[0], 0);
    // The socket is read no more: what the server sends now never arrives.
    server.send(frame('C', Seg(804).data));
    // That 804 is missing proves something only once the socket service has had time to deliver
    // it, hence the passes and one more network step before the segments are counted.
    ASSERT_TRUE(env.waitPasses(4));
    stack->SendNextSegment();
    std::vector<Got> got = segments();
    ASSERT_EQ(got.size(), 1u) << "only the frame before the huge length";
    EXPECT_EQ(got[0].type, 801);
    EXPECT_TRUE(stack->IsConnected()) << "connected until the script calls DisConnect, as after a close";
    stack->DisConnect();
    EXPECT_FALSE(stack->IsConnected());
}

TEST_F(ConnectTest, ACloseMidFrameIsReportedAndTheNextConnectionStartsClean) {
    Script script;
    Bytes half = frame('A', Seg(600).i32(9).data);
    // Five bytes are "U", the letter and three of the four length bytes, so the connection closes
    // while the client is still waiting for the rest of a header.
    half.resize(5);
    script.afterKey = {half};
    script.closeAfterScript = true;
    GameServer first(script);
    ASSERT_EQ(connect(first.address()), 1);
    ASSERT_TRUE(tick_until([&] { return count_of(g_events) >= 1; }));
    EXPECT_EQ(g_events[0], 0) << "a close raises VM event 0";
    EXPECT_TRUE(stack->IsConnected()) << "and leaves the connection connected until DisConnect";
    _UASegment* lost = UASegment_create2(601, 0);
    // Here -1 is no error. The segment was made without a request id, so its id is -1, and
    // writeSegment returns that id while the stack counts as connected. Failure is 0, as the send
    // after DisConnect shows.
    EXPECT_EQ(stack->writeSegment(lost), -1) << "a send into the closed socket: its (absent) request id";
    object_free(&lost->head);
    stack->DisConnect();
    EXPECT_FALSE(stack->IsConnected());
    _UASegment* s = UASegment_create2(604, 0);
    EXPECT_EQ(stack->writeSegment(s), 0) << "a send after DisConnect reports failure";
    object_free(&s->head);

    // A new server; were the half frame kept, it would swallow the new key.
    Script again;
    again.afterKey = {frame('C', Seg(602).data)};
    GameServer second(again);
    ASSERT_EQ(connect(second.address()), 1);
    ASSERT_TRUE(tick_until([&] { return count_of(g_segments) >= 1; }));
    EXPECT_EQ(segments()[0].type, 602);
    // The segment queued while offline goes out on the new connection; the
    // one written into the closed socket is gone, as the socket dropped it.
    EXPECT_TRUE(tick_until([&] { return second.waitForType(604, 0); }));
    // Segment 601 was written before 604, so once 604 has arrived, a queue that had kept both in
    // order would have delivered 601 already.
    for (const gameserver::Received& r : second.received())
        EXPECT_NE(r.type, 601);
}

TEST_F(ConnectTest, AnEmptyKeyConnectsAndEnciphersNothing) {
    Script script;
    script.key = {};
    // 0x4047 is 0x47 with the bit 0x4000 set. It must arrive as type 71 with the bit removed and,
    // as the empty key has no bytes to apply, with its body unchanged.
    script.afterKey = {frame('C', Seg(0x4047).u8(5).data)};
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1) << "the script goes on";
    EXPECT_TRUE(stack->IsConnected());
    ASSERT_TRUE(tick_until([&] { return count_of(g_segments) >= 1; }));
    EXPECT_EQ(segments()[0].type, 71);
    EXPECT_EQ(segments()[0].rest, (Bytes{5}));
    _UASegment* s = UASegment_create1(300);
    UASegment_writeByte(s, 0xA0);
    stack->writeSegment(s);
    object_free(&s->head);
    ASSERT_TRUE(server.waitForType(300));
    EXPECT_EQ(server.received().back().raw, (Bytes{0x01, 0x2C, 0xA0}));
}

TEST_F(ConnectTest, AnOddLastPreambleDigitIsNotSent) {
    Script script;
    script.preambleBytes = 2;
    GameServer server(script);
    // The digits pair up as 0A and 0B; the 7 has no partner and yields no byte.
    EXPECT_EQ(connect(server.address("0A0B7")), 1);
    ASSERT_TRUE(server.waitForPreamble());
    EXPECT_EQ(server.preamble(), (Bytes{0x0A, 0x0B}));
}

TEST_F(ConnectTest, ResourceRequestsAreAnsweredFromTheServersFiles) {
    Script script;
    script.files["a.etf"] = gameserver::ResourceFile{3, Bytes{1, 2, 3, 4, 5}};
    // Five bytes in parts of two make three parts: 1 2, then 3 4, then 5 alone. With the one reply
    // to the whole request that comes to the four segments awaited below.
    script.partSize = 2;
    script.cipherReplies = true;
    GameServer server(script);
    ASSERT_EQ(connect(server.address()), 1);
    _wstring* model = string_create4("ui");
    _wstring* name = string_create4("a.etf");
    _UASegment* whole = UASegment_create1(UASEG_REQUEST_WHOLE);
    UASegment_writeString(whole, model);
    UASegment_writeString(whole, name);
    stack->writeSegment(whole);
    _UASegment* parts = UASegment_create1(UASEG_REQUEST_PARTS);
    UASegment_writeString(parts, model);
    UASegment_writeString(parts, name);
    UASegment_writeInt(parts, 0);
    stack->writeSegment(parts);
    for (_UASegment* s : {whole, parts})
        object_free(&s->head);
    object_free(&model->head);
    object_free(&name->head);
    ASSERT_TRUE(tick_until([&] { return count_of(g_segments) >= 4; }));
    std::vector<Got> got = segments();
    ASSERT_EQ(got.size(), 4u);
    // 101: name, version, bytes; 99: name, version, count, index, bytes.
    Bytes head{0, 5, 'a', '.', 'e', 't', 'f', 0, 0, 0, 3};
    EXPECT_EQ(got[0].type, 101);
    EXPECT_EQ(got[0].rest, (head + Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[1 + i].type, 99);
        Bytes part = i < 2 ? Bytes{0, 0, 0, 2, static_cast<uint8_t>(1 + 2 * i), static_cast<uint8_t>(2 + 2 * i)}
                           : Bytes{0, 0, 0, 1, 5};
        // The count of parts, 3, and then the index, which starts at 1: the loop's i of 0 stands
        // for part 1.
        Bytes numbers{0, 0, 0, 3, 0, 0, 0, static_cast<uint8_t>(i + 1)};
        EXPECT_EQ(got[1 + i].rest, head + numbers + part) << i;
    }
}

TEST_F(ConnectTest, TheServerStopsByItselfWhenNoClientComes) {
    Script script;
    script.idleExitMs = 50;
    GameServer server(script);
    // No client ever connects, so this wait can end only through the server's idle limit of 50 ms.
    EXPECT_TRUE(server.waitForClientClose()) << "returns once the server has stopped";
    EXPECT_TRUE(server.stopped());
}

TEST_F(ConnectTest, ARefusedConnectResumesWithZero) {
    kavro_test::RefusingPort refusing;
    // The 0 has to come through resumeVm, since a timeout would give -2 and an immediate failure
    // of Connect a negative number.
    EXPECT_EQ(connect("socket://127.0.0.1:" + std::to_string(refusing.port())), 0);
    EXPECT_FALSE(stack->IsConnected());
}

TEST_F(ConnectTest, AServerThatSendsNoKeyLeavesTheScriptWaiting) {
    Script script;
    script.sendKey = false;
    script.afterKey = {frame('C', Seg(72).data)};
    GameServer server(script);
    _wstring* a = string_create4(server.address().c_str());
    // Calls Connect directly, because the fixture's connect would wait for a resume that never
    // comes. The 1 is what Connect itself returns and says nothing about the key.
    ASSERT_EQ(stack->Connect(vm(), a), 1);
    object_free(&a->head);
    ASSERT_TRUE(server.waitForConnections(1));
    ASSERT_TRUE(env.waitPasses(4));
    stack->SendNextSegment();
    EXPECT_EQ(count_of(g_resumes), 0u);
    EXPECT_EQ(count_of(g_segments), 0u);
    // The server has accepted the socket, yet the stack does not count as connected until a key
    // has arrived.
    EXPECT_FALSE(stack->IsConnected());
    stack->DisConnect();
    EXPECT_EQ(m_vm->head.count, 1) << "DisConnect forgets the waiting script";
}

TEST_F(ConnectTest, TheExitSegmentGoesOutAtShutdown) {
    GameServer server(Script{});
    ASSERT_EQ(connect(server.address()), 1);
    _UASegment* before = UASegment_create1(700);
    stack->writeSegment(before);
    object_free(&before->head);
    // No network step runs from here on: the exit segment and DisConnect follow the write
    // directly. Both segments must still reach the server, in the order written, and so DisConnect
    // may not throw away what was sent just before it.
    stack->SendExitSegment();
    stack->DisConnect();
    ASSERT_TRUE(server.waitForType(0));
    std::vector<gameserver::Received> seen = server.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 700);
    EXPECT_EQ(seen[1].type, 0);
    EXPECT_TRUE(seen[1].body.empty());
}

}  // namespace
