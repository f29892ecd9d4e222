// test-labels: valgrind
// test-links: lib cpci/net kavro/ua
// The connection stack without a network: frame cutting over every way the
// bytes can arrive, bad frame starts, lengths at and past the cap, every
// form of key segment, the cipher both ways, a close and the in-flight flag
// across connections, frames of outgoing segments, and the addresses
// Connect refuses.
#include "kavro/ua/uastack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "cpci/net/socket.h"
#include "kavro/ua/uaservices.h"
#include "lib/string.h"
#include "tests/support/partial_env.h"

namespace {

// No socket service runs in this part: the stack's sends find none.
void fill() {
    partial_env::install_monitor();
    SERVICES_ENV_CHANGE(cpci, [](CpciServices& s) { s.socketService = []() -> _sockserv* { return nullptr; }; });
}
PARTIAL_ENV(fill, partial_env::reset_monitor);

using Bytes = std::vector<uint8_t>;

// The bytes are a copy because sink releases the segment before it returns, so a test can compare
// them long after the segment is gone.
struct Delivered {
    int type;
    Bytes rest;  // from the read position to the end
};

// The callbacks below are free functions with no access to the fixture, so they record into these
// globals. SetUp empties them, and a test that loops over cases clears the ones it counts before
// each check.
std::vector<Delivered> g_delivered;
std::vector<std::pair<_uivm*, int>> g_resumed;
std::vector<int> g_events;

// Takes over the segment it is handed: the unread bytes are copied out first, and then the
// reference is given back. UASegment_getBuffer starts at the read position, behind the type, so a
// segment 00 0A 01 02 03 is recorded as type 10 with the rest 1, 2, 3.
void sink(_UASegment* s, void*) {
    int n = 0;
    uint8_t* p = UASegment_getBuffer(s, &n);
    g_delivered.push_back({static_cast<uint16_t>(s->type), Bytes(p, p + n)});
    object_free(reinterpret_cast<_object*>(s));
}

void resume(_uivm* vm, int value) { g_resumed.push_back({vm, value}); }
void raise_event(int type, int) { g_events.push_back(type); }

// The single length byte counts the three header bytes too: a two-byte segment gives 5. The cast
// keeps the low eight bits, so a segment may have at most 252 bytes here.
Bytes frame_c(const Bytes& segment) {
    Bytes f{'U', 'C', static_cast<uint8_t>(segment.size() + 3)};
    f.insert(f.end(), segment.begin(), segment.end());
    return f;
}

// The length is 16 bits, high byte first, and includes the four header bytes. The segment 00 0B 04
// becomes 'U' 'B' 00 07 00 0B 04.
Bytes frame_b(const Bytes& segment) {
    size_t n = segment.size() + 4;
    Bytes f{'U', 'B', static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    f.insert(f.end(), segment.begin(), segment.end());
    return f;
}

// The length is 32 bits, high byte first, and includes the six header bytes, so a five-byte
// segment is announced as 11.
Bytes frame_a(const Bytes& segment) {
    uint32_t n = static_cast<uint32_t>(segment.size() + 6);
    Bytes f{'U', 'A', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
    f.insert(f.end(), segment.begin(), segment.end());
    return f;
}

// The left operand is taken by value, so joining frames leaves the originals unchanged and they
// can be reused in later cases.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The key segment for a plain key: masked as the server masks it.
Bytes key_segment(const Bytes& key, uint32_t cipherLength) {
    // The segment is the type 0x7533, a four-byte key count, the masked key and a four-byte cipher
    // length, with both numbers high byte first. The count is that of the plain key, as masking
    // does not change the length.
    uint8_t mask[8];
    CUAStack::getKeyMask(mask);
    uint32_t n = static_cast<uint32_t>(key.size());
    Bytes s{0x75, 0x33, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
    // The eight mask bytes repeat over longer keys: key byte 8 is combined with mask[0] again. XOR
    // undoes itself, so the receiver gets the plain key back with the same mask.
    for (size_t i = 0; i < key.size(); ++i)
        s.push_back(static_cast<uint8_t>(key[i] ^ mask[i % 8]));
    s.insert(s.end(), {static_cast<uint8_t>(cipherLength >> 24), static_cast<uint8_t>(cipherLength >> 16),
                       static_cast<uint8_t>(cipherLength >> 8), static_cast<uint8_t>(cipherLength)});
    return s;
}

// Holds one stack for each test, as gtest builds a new fixture object every time. The services and
// the frame length cap live outside that object, which is why TearDown has to restore them.
class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_delivered.clear();
        g_resumed.clear();
        g_events.clear();
        g_uaServices.resumeVm = resume;
        g_uaServices.raiseEvent = raise_event;
        stack.setSegmentSink(sink, nullptr);
    }
    void TearDown() override {
        uaservices_reset();
        // The cap is static and applies to other stacks as well. Restoring it here also covers a
        // test that an ASSERT ended before it could do so itself.
        CUAStack::setFrameLengthCap(kUADefaultFrameLengthCap);
    }
    void feed(const Bytes& b) { CUAStack::HandleReceivedData(b.data(), static_cast<int>(b.size()), &stack); }
    // Cuts the bytes into reads of at most chunk bytes, the last one taking the remainder: 23
    // bytes in chunks of 4 arrive as five reads of 4 and one of 3. A chunk of 0 would never
    // advance.
    void feedInChunks(const Bytes& b, size_t chunk) {
        for (size_t at = 0; at < b.size(); at += chunk)
            CUAStack::HandleReceivedData(b.data() + at, static_cast<int>(std::min(chunk, b.size() - at)), &stack);
    }
    // Sends the key through the normal receive path, as a server would. The default cipher length
    // covers a segment of any size. Resumes recorded up to this point are dropped, so that a test
    // counts just what follows.
    void installKey(const Bytes& key, uint32_t cipherLength = 0xFFFFFFFF) {
        feed(frame_a(key_segment(key, cipherLength)));
        g_resumed.clear();
    }
    CUAStack stack;
};

TEST_F(StackTest, SegmentsBeforeTheKeyAreDropped) {
    feed(frame_c({0x00, 0x48}));
    // The early segment is dropped, not held back: after the key arrives, the one delivery counted
    // below comes from the second feed.
    EXPECT_TRUE(g_delivered.empty());
    installKey({1, 2, 3});
    feed(frame_c({0x00, 0x48}));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].type, 72);
}

TEST_F(StackTest, FramesArrivingInEveryShape) {
    installKey({9});
    Bytes one = frame_a({0, 10, 1, 2, 3});
    Bytes two = frame_b({0, 11, 4});
    Bytes three = frame_c({0, 12});
    Bytes all = one + two + three;
    // The cases differ in where a read ends and in what precedes a frame. With a lone U in front,
    // the bytes are 'U' 'U' 'A', so the second U must still be tried as a frame start after the
    // first has failed. In the case that ends a read on U, the first read is 01 'U' and the 'A'
    // comes with the next one.
    struct Case {
        const char* name;
        Bytes bytes;
        size_t chunk;
    } cases[] = {
        {"three frames in one read", all, all.size()},
        {"one byte at a time", all, 1},
        {"split inside headers and bodies", all, 4},
        {"a frame over three reads", one + two + three, 3},
        {"leading garbage", Bytes{0x78, 0x79, 0x00} + all, all.size() + 3},
        {"U then a bad letter", Bytes{'U', 'Z'} + all, 5},
        {"U at the very end of a read", Bytes{0x01, 'U'} + Bytes(all.begin() + 1, all.end()), 2},
        {"a lone U before a frame", Bytes{'U'} + all, all.size() + 1},
    };
    // The same stack serves all the cases, so a byte left over from one would be put in front of
    // the next. The check that nothing is buffered catches that where it happens.
    for (const Case& c : cases) {
        g_delivered.clear();
        feedInChunks(c.bytes, c.chunk);
        ASSERT_EQ(g_delivered.size(), 3u) << c.name;
        EXPECT_EQ(g_delivered[0].type, 10) << c.name;
        EXPECT_EQ(g_delivered[0].rest, (Bytes{1, 2, 3})) << c.name;
        EXPECT_EQ(g_delivered[1].type, 11) << c.name;
        EXPECT_EQ(g_delivered[1].rest, (Bytes{4})) << c.name;
        EXPECT_EQ(g_delivered[2].type, 12) << c.name;
        EXPECT_EQ(stack.receiveBuffered(), 0) << c.name;
    }
}

TEST_F(StackTest, GarbageBeforeAShortCFrame) {
    installKey({9});
    // Length 5 is the three header bytes plus the two type bytes, the shortest frame that carries
    // a segment. Type 0x0048 is 72 and no content follows.
    feed({0x78, 0x79, 'U', 'C', 0x05, 0x00, 0x48});
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].type, 72);
    EXPECT_TRUE(g_delivered[0].rest.empty());
}

// A frame needs room for its header and a two-byte type, so for an A frame 8 is the least and 7 is
// refused. Unlike a length past the cap, such a length does not end the connection: the stack
// searches on for the next frame start.
TEST_F(StackTest, BadLengthsResynchronise) {
    installKey({9});
    Bytes good = frame_c({0, 20, 7});
    struct Case {
        const char* name;
        Bytes bad;
    } cases[] = {
        {"A length header + 1", {'U', 'A', 0, 0, 0, 7, 0}},
        {"B length header + 1", {'U', 'B', 0, 5, 0}},
        {"C length header + 1", {'U', 'C', 4, 0}},
        {"C length 0", {'U', 'C', 0, 0}},
    };
    for (const Case& c : cases) {
        g_delivered.clear();
        // The bad bytes and the good frame arrive in one read, so the stack has to find the next
        // start within bytes it already holds, without help from a new read.
        feed(c.bad + good);
        ASSERT_EQ(g_delivered.size(), 1u) << c.name;
        EXPECT_EQ(g_delivered[0].type, 20) << c.name;
        EXPECT_EQ(g_delivered[0].rest, (Bytes{7})) << c.name;
        EXPECT_EQ(stack.receiveBuffered(), 0) << c.name;
    }
}

TEST_F(StackTest, AFramePastTheCapClosesTheConnection) {
    // At the cap a frame is read; one byte past it the connection ends as a
    // close by the server does: VM event 0, and nothing of that frame or of
    // anything after it is delivered until the next Connect.
    struct Case {
        const char* name;
        char letter;
        int64_t cap;
        size_t chunk;
    } cases[] = {
        {"A frames", 'A', 100, 1000},
        {"B frames", 'B', 100, 1000},
        {"C frames", 'C', 40, 1000},
        {"A frames in 3-byte reads", 'A', 100, 3},
    };
    for (const Case& c : cases) {
        // Each case ends its connection, so it gets a stack of its own.
        CUAStack fresh;
        fresh.setSegmentSink(sink, nullptr);
        // The data pointer and the size come from two equal temporaries, which both live until the
        // call has returned. Cipher length 0 means the key opens the stack to segments but changes
        // no bytes.
        CUAStack::HandleReceivedData(frame_a(key_segment({9}, 0)).data(),
                                     static_cast<int>(frame_a(key_segment({9}, 0)).size()), &fresh);
        CUAStack::setFrameLengthCap(c.cap);
        const int header = c.letter == 'A' ? 6 : c.letter == 'B' ? 4 : 3;
        // The length asked for is that of the whole frame, header included. For a C frame at the
        // cap of 40 the body is 37 bytes: two for the type, 30, and 35 that are delivered as the
        // rest.
        auto framed = [&](int64_t length) {
            Bytes body(static_cast<size_t>(length - header), 0x33);
            body[0] = 0;
            body[1] = 30;
            return c.letter == 'A' ? frame_a(body) : c.letter == 'B' ? frame_b(body) : frame_c(body);
        };
        auto feedFresh = [&](const Bytes& b) {
            for (size_t at = 0; at < b.size(); at += c.chunk)
                CUAStack::HandleReceivedData(b.data() + at, static_cast<int>(std::min(c.chunk, b.size() - at)),
                                             &fresh);
        };
        g_delivered.clear();
        g_events.clear();
        feedFresh(framed(c.cap));
        ASSERT_EQ(g_delivered.size(), 1u) << c.name << ": a frame at the cap is read";
        EXPECT_EQ(g_delivered[0].rest.size(), static_cast<size_t>(c.cap - header - 2)) << c.name;
        // Events are raised from dispatchPosted and not while data is received, so the posted work
        // must run before an empty list proves anything.
        fresh.dispatchPosted();
        EXPECT_TRUE(g_events.empty()) << c.name;

        g_delivered.clear();
        // The second frame is well formed and follows directly, so it would be delivered if the
        // stack merely skipped the long frame and resynchronised.
        feedFresh(framed(c.cap + 1) + frame_c({0, 31}));
        EXPECT_TRUE(g_delivered.empty()) << c.name << ": nothing of the frame past the cap, nor after it";
        EXPECT_EQ(fresh.receiveBuffered(), 0) << c.name;
        // State 0 is the closed receiver. Connect takes it back to 1, which is checked further
        // down.
        EXPECT_EQ(fresh.receiverState(), 0) << c.name;
        fresh.dispatchPosted();
        EXPECT_EQ(g_events, (std::vector<int>{0})) << c.name << ": scripts learn of it as of a close";
        feedFresh(frame_c({0, 32}));
        EXPECT_TRUE(g_delivered.empty()) << c.name << ": the connection stays shut";

        _wstring* address = string_create4("socket://127.0.0.1:7000");
        // No VM is given, so no script waits for this result. No key segment follows either: frame
        // 33 is still delivered, which shows that the key is kept across the close and the new
        // Connect.
        EXPECT_EQ(fresh.Connect(nullptr, address), 1);
        object_free(&address->head);
        EXPECT_EQ(fresh.receiverState(), 1) << c.name;
        feedFresh(frame_c({0, 33}));
        ASSERT_EQ(g_delivered.size(), 1u) << c.name << ": the next connection reads again";
        EXPECT_EQ(g_delivered[0].type, 33) << c.name;
        // The cap is shared by the stacks, so it goes back to the default before the next case
        // builds its own.
        CUAStack::setFrameLengthCap(kUADefaultFrameLengthCap);
    }
}

TEST_F(StackTest, HugeLengthsCloseTheConnectionUnderTheDefaultCap) {
    Bytes good = frame_c({0, 20, 7});
    // Read as a signed 32-bit number, FF FF FF F0 is -16 and would pass a plain "greater than the
    // cap" comparison. It must close the connection just like the largest positive length.
    const Bytes huge[] = {
        {'U', 'A', 0x7F, 0xFF, 0xFF, 0xFF, 0, 1},  // the largest signed length
        {'U', 'A', 0xFF, 0xFF, 0xFF, 0xF0, 0, 1},  // a length with the top bit set
    };
    for (const Bytes& bad : huge) {
        CUAStack fresh;
        fresh.setSegmentSink(sink, nullptr);
        Bytes key = frame_a(key_segment({9}, 0xFFFFFFFF));
        CUAStack::HandleReceivedData(key.data(), static_cast<int>(key.size()), &fresh);
        g_delivered.clear();
        g_events.clear();
        // The run of U bytes offers a possible frame start at each position, and a valid frame
        // ends the data. Neither may lead to a delivery once the length has closed the connection.
        Bytes all = bad + Bytes(22000, 'U') + good;
        CUAStack::HandleReceivedData(all.data(), static_cast<int>(all.size()), &fresh);
        fresh.dispatchPosted();
        EXPECT_TRUE(g_delivered.empty());
        EXPECT_EQ(g_events, (std::vector<int>{0}));
        EXPECT_EQ(fresh.receiveBuffered(), 0) << "nothing is kept of what the length announced";
    }
}

TEST_F(StackTest, IncompleteFramesWait) {
    installKey({9});
    // Six segment bytes and a four-byte header make ten, so nine are held until the last one
    // comes.
    Bytes f = frame_b({0, 40, 1, 2, 3, 4});
    feed(Bytes(f.begin(), f.end() - 1));
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(stack.receiveBuffered(), static_cast<int>(f.size() - 1));
    EXPECT_EQ(stack.receiverState(), 1);
    // The braces make a vector holding that one byte, not a vector of that many bytes.
    feed({f.back()});
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].rest, (Bytes{1, 2, 3, 4}));
}

TEST_F(StackTest, ARefusedConnectResumesItsScriptOnceWithZero) {
    // The count starts at 1, the test's own reference, so a count of 2 after Connect means that
    // the stack has taken one more.
    _bytearr* fakeVm = bytearr_create(1);  // stands in for a VM: only its count is used
    auto* vm = reinterpret_cast<_uivm*>(fakeVm);
    _wstring* bad = string_create4("socket://");
    EXPECT_EQ(stack.Connect(vm, bad), -1);
    object_free(&bad->head);
    EXPECT_TRUE(g_resumed.empty()) << "resumed on the loop's next step, not inside Connect";
    EXPECT_EQ(fakeVm->head.count, 2) << "the waiting VM is held by a counted reference";
    stack.SendNextSegment();
    ASSERT_EQ(g_resumed.size(), 1u);
    EXPECT_EQ(g_resumed[0].first, vm);
    EXPECT_EQ(g_resumed[0].second, 0);
    EXPECT_EQ(fakeVm->head.count, 1) << "and given back once resumed";
    // A key segment resumes a script that is waiting on Connect. If the refused VM were still
    // registered, it would be resumed a second time here, with 1.
    installKey({1});
    stack.dispatchPosted();
    EXPECT_EQ(g_resumed.size(), 0u) << "forgotten after its one result";
    object_free(&fakeVm->head);
}

TEST_F(StackTest, EveryKeySegmentResumesTheConnectingScript) {
    // Whatever the key segment holds, the script that connected goes on with
    // 1. A key that cannot be read replaces the old one with none (segments
    // are dropped again); an empty key, or one without a cipher length (read
    // as 0), is a key that enciphers nothing.
    struct Case {
        const char* name;
        Bytes segment;
        // Tells whether a key is in force afterwards, that is, whether the next segment is
        // delivered or dropped. The script is resumed with 1 in either case.
        bool keyed;
    } cases[] = {
        {"empty key", {0x75, 0x33, 0, 0, 0, 0, 0, 0, 0, 4}, true},
        {"empty key, all bytes ciphered", {0x75, 0x33, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"no cipher length", {0x75, 0x33, 0, 0, 0, 1, 7}, true},
        {"no key field", {0x75, 0x33}, false},
        {"key cut short", {0x75, 0x33, 0, 0, 0, 5, 1, 2}, false},
        {"negative key count", {0x75, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, false},
    };
    _bytearr* fakeVm = bytearr_create(1);  // stands in for a VM: only its count is used
    auto* vm = reinterpret_cast<_uivm*>(fakeVm);
    for (const Case& c : cases) {
        CUAStack fresh;
        fresh.setSegmentSink(sink, nullptr);
        // The earlier key covers all bytes, so if it survived, it would show: 0x11 would come out
        // as 0x11 ^ 0x5A = 0x4B.
        Bytes earlier = frame_a(key_segment({0x5A}, 0xFFFFFFFF));
        CUAStack::HandleReceivedData(earlier.data(), static_cast<int>(earlier.size()), &fresh);
        _wstring* address = string_create4("socket://127.0.0.1:7000");
        ASSERT_EQ(fresh.Connect(vm, address), 1) << c.name;
        object_free(&address->head);
        // Clears the list after Connect, so that the one resume counted below is the result of the
        // key segment.
        g_resumed.clear();
        Bytes key = frame_a(c.segment);
        CUAStack::HandleReceivedData(key.data(), static_cast<int>(key.size()), &fresh);
        fresh.dispatchPosted();
        ASSERT_EQ(g_resumed.size(), 1u) << c.name;
        EXPECT_EQ(g_resumed[0].second, 1) << c.name;
        EXPECT_EQ(fakeVm->head.count, 1) << c.name << ": the waiting reference is given back";

        g_delivered.clear();
        // The 0x40 in the first type byte marks the content as enciphered, and it is taken off
        // before delivery: 0x4048 arrives as type 0x48. The content has to come through unchanged
        // all the same, since these keys encipher nothing.
        Bytes marked = frame_c({0x40, 0x48, 0x11, 0x22});
        CUAStack::HandleReceivedData(marked.data(), static_cast<int>(marked.size()), &fresh);
        uint8_t out[2] = {0x11, 0x22};
        fresh.encipher(out, 2);
        EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x11, 0x22})) << c.name << ": nothing is enciphered";
        if (c.keyed) {
            ASSERT_EQ(g_delivered.size(), 1u) << c.name;
            EXPECT_EQ(g_delivered[0].type, 0x48) << c.name;
            EXPECT_EQ(g_delivered[0].rest, (Bytes{0x11, 0x22})) << c.name << ": nor deciphered";
        } else {
            EXPECT_TRUE(g_delivered.empty()) << c.name << ": no key, so segments are dropped";
        }
    }
    object_free(&fakeVm->head);
}

TEST_F(StackTest, AServerCloseLeavesTheConnectionConnectedUntilDisConnect) {
    _wstring* address = string_create4("socket://127.0.0.1:7000");
    ASSERT_EQ(stack.Connect(nullptr, address), 1);
    installKey({1});
    // Being connected takes both the socket's report and a key. The key was installed above, so
    // the report completes it.
    CUAStack::HandleSocketEvent(SOCKET_EVENT_CONNECTED, &stack);
    EXPECT_TRUE(stack.IsConnected());
    CUAStack::HandleSocketEvent(SOCKET_EVENT_CLOSED, &stack);
    EXPECT_TRUE(stack.IsConnected()) << "still connected: scripts learn of the close through the event";
    EXPECT_TRUE(g_events.empty());
    stack.dispatchPosted();
    EXPECT_EQ(g_events, (std::vector<int>{0}));
    // The close event alone leaves the connected flag set. DisConnect is the step that clears it.
    stack.DisConnect();
    EXPECT_FALSE(stack.IsConnected());
    // A new connection is not connected until its socket reports it, and the
    // kept key makes it connected at once then.
    ASSERT_EQ(stack.Connect(nullptr, address), 1);
    EXPECT_FALSE(stack.IsConnected());
    CUAStack::HandleSocketEvent(SOCKET_EVENT_CONNECTED, &stack);
    EXPECT_TRUE(stack.IsConnected());
    object_free(&address->head);
}

TEST_F(StackTest, AFlagLeftInFlightByAnEarlierConnectionHoldsNoSendBack) {
    // Connect keeps the in-flight flag: a send that never reported written
    // on the old connection holds back writeSegment's immediate send, and
    // the tick's send (which does not wait for the flag) still goes out.
    _wstring* address = string_create4("socket://127.0.0.1:7000");
    ASSERT_EQ(stack.Connect(nullptr, address), 1);
    installKey({1});
    CUAStack::HandleSocketEvent(SOCKET_EVENT_CONNECTED, &stack);
    // The reference count shows where the segment is: 1 is the test's own reference, and 2 means
    // that the queue holds it as well.
    _UASegment* first = UASegment_create1(500);
    stack.writeSegment(first);
    EXPECT_EQ(first->head.count, 1) << "sent at once: the queue's reference is gone";
    // No written event is fed between the two connections, so the first send counts as in flight
    // when the second segment is written.
    ASSERT_EQ(stack.Connect(nullptr, address), 1);
    CUAStack::HandleSocketEvent(SOCKET_EVENT_CONNECTED, &stack);
    _UASegment* second = UASegment_create1(501);
    stack.writeSegment(second);
    EXPECT_EQ(second->head.count, 2) << "queued: the earlier send is still in flight";
    stack.SendNextSegment();
    EXPECT_EQ(second->head.count, 1) << "the tick sends it";
    object_free(&first->head);
    object_free(&second->head);
    object_free(&address->head);
}

TEST_F(StackTest, CipherCoversTheCipherLengthWithTheKeyRepeated) {
    // With three key bytes and cipher length 4, byte 3 uses the first key byte again and bytes 4
    // and 5 stay as they are. Deciphering applies the same XOR from the start of the key and
    // restores the input.
    installKey({0x10, 0x20, 0x30}, 4);
    uint8_t b[6] = {1, 2, 3, 4, 5, 6};
    stack.encipher(b, 6);
    EXPECT_EQ(Bytes(b, b + 6), (Bytes{1 ^ 0x10, 2 ^ 0x20, 3 ^ 0x30, 4 ^ 0x10, 5, 6}));
    stack.decipher(b, 6);
    EXPECT_EQ(Bytes(b, b + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(StackTest, CipherRepeatsKeysOfAnyLengthOverLongSegments) {
    struct Case {
        // The lengths lie around 256, where an index kept in one byte would wrap, and the cipher
        // lengths 517, 1000 and 999 do not divide evenly by their keys. Cipher length 0 must leave
        // the data alone.
        int keyLength;
        uint32_t cipherLength;
    } cases[] = {{1, 0xFFFFFFFF}, {3, 0xFFFFFFFF}, {8, 517}, {255, 0xFFFFFFFF}, {256, 1000}, {300, 999}, {7, 0}};
    for (const Case& c : cases) {
        CUAStack fresh;
        Bytes key(static_cast<size_t>(c.keyLength));
        for (int i = 0; i < c.keyLength; ++i)
            key[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
        Bytes f = frame_a(key_segment(key, c.cipherLength));
        CUAStack::HandleReceivedData(f.data(), static_cast<int>(f.size()), &fresh);
        // Over zero bytes the cipher's output is the repeated key itself, so each position shows
        // directly which key byte was used.
        Bytes data(1000, 0);
        fresh.encipher(data.data(), static_cast<int>(data.size()));
        for (size_t i = 0; i < data.size(); ++i) {
            uint8_t expected = i < c.cipherLength ? key[i % key.size()] : 0;
            ASSERT_EQ(data[i], expected) << "key " << c.keyLength << " at " << i;
        }
    }
}

TEST_F(StackTest, MarkedTypesAreDeciphered) {
    installKey({0x0F, 0xF0}, 0xFFFFFFFF);  // a "negative" cipher length covers everything
    // Both segments have type 71 and the same plain content, and just the first is marked. The
    // type bytes are never enciphered: the key starts with the first byte after them.
    feed(frame_c({0x40, 0x47, 1 ^ 0x0F, 2 ^ 0xF0, 3 ^ 0x0F}) + frame_c({0x00, 0x47, 1, 2, 3}));
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(g_delivered[0].type, 71);
    EXPECT_EQ(g_delivered[0].rest, (Bytes{1, 2, 3}));
    EXPECT_EQ(g_delivered[1].type, 71);
    EXPECT_EQ(g_delivered[1].rest, (Bytes{1, 2, 3}));
}

TEST_F(StackTest, AKeySegmentReplacesTheKey) {
    installKey({0x01});
    installKey({0x02});
    // The byte sent is 0x0B. Under the old key it would read 0x0A, and under both keys combined
    // 0x08, so 0x09 proves a replacement.
    feed(frame_c({0x40, 0x05, 0x02 ^ 0x09}));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].rest, (Bytes{0x09}));
}

TEST_F(StackTest, OutgoingFramesAreAFrames) {
    _UASegment* s = UASegment_create1(71);
    UASegment_writeInt(s, 7);
    int n = 0;
    // The returned buffer belongs to the caller and is released with Memory_Free. The length 12 is
    // six header bytes, two for the type and four for the integer.
    uint8_t* f = CUAStack::SegmentToBytes(s, n);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Bytes(f, f + n), (Bytes{'U', 'A', 0, 0, 0, 12, 0, 0x47, 0, 0, 0, 7}));
    Memory_Free(f);
    UASegment_flush(s);
    EXPECT_EQ(CUAStack::SegmentToBytes(s, n), nullptr) << "a segment turned into a reader has no output";
    // The variable still held 12 from the first call, so this shows that the failing call sets it
    // to 0.
    EXPECT_EQ(n, 0);
    object_free(&s->head);
}

TEST_F(StackTest, MalformedAddressesAreRefused) {
    const char* refused[] = {
        "",                       // nothing
        "socket://",              // no host part
        "socket:/",               // shorter than the scheme
        "socket://host",          // no ":"
        "socket://:7000",         // no host
        "socket://host:",         // no port
        "socket://host:70a0",     // bad port
        "socket://host:0",        // port 0
        "socket://host:65536",    // port too large
        "socket://host:123456",   // too many digits
        "socket://host:7000#0G",  // preamble not hex
        "socket://host#0A:7000",  // the port after the "#"
    };
    // The refusals run one after another on one stack, so each must leave it able to judge the
    // next address.
    for (const char* a : refused) {
        _wstring* address = string_create4(a);
        EXPECT_EQ(stack.Connect(nullptr, address), -1) << a;
        object_free(&address->head);
    }
    EXPECT_EQ(stack.Connect(nullptr, nullptr), -1);
    EXPECT_FALSE(stack.IsConnected());
    // An odd number of hex digits is no refusal: the last digit is not sent.
    _wstring* odd = string_create4("socket://host:7000#0A0");
    EXPECT_EQ(stack.Connect(nullptr, odd), 1);
    object_free(&odd->head);
}

TEST_F(StackTest, WritesWhileOfflineWaitInTheQueue) {
    _UASegment* s = UASegment_create1(5);
    // The test keeps its own reference across the write and gives it back below, whether or not
    // the segment has left the queue.
    EXPECT_EQ(stack.writeSegment(s), 0) << "not connected: no request id reported";
    stack.SendNextSegment();  // no socket: nothing happens
    object_free(&s->head);
    EXPECT_EQ(stack.writeSegment(nullptr), 0);
}

}  // namespace
