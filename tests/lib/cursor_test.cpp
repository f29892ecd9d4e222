// test-links: lib
// The bounded cursors and refusal reasons: big-endian reads, the sticky
// failure after the first shortfall (no partial read, later reads give 0),
// and reasons that go per call and per thread to the innermost scope, the
// first one kept.
#include "lib/cursor.h"

#include <gtest/gtest.h>

#include <thread>

#include "lib/reason.h"

namespace {

// The tests walk one seven-byte array with a memory cursor and a stream cursor, reading until a
// value no longer fits and checking that the failure then persists. Another test nests refusal
// scopes and adds a second thread to see which scope receives a reason and what reaches stderr.
// The pair 0xFF 0xFE makes a signed 16-bit read give -2, so the sign is covered too.
const uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE, 0x80};

TEST(ByteCursor, ReadsBigEndianAndStaysFailedAfterAShortfall) {
    ByteCursor c(kBytes, sizeof kBytes);
    EXPECT_EQ(c.u32(), 0x12345678u);
    EXPECT_EQ(c.s16(), -2);
    EXPECT_EQ(c.left(), 1u);
    EXPECT_EQ(c.u16(), 0) << "one byte left: no partial read";
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.u8(), 0) << "the failure sticks";
    // One byte, 0x80, was never consumed, yet a failed cursor reports nothing left.
    EXPECT_EQ(c.left(), 0u);

    ByteCursor d(kBytes, sizeof kBytes);
    uint8_t out[4] = {};
    EXPECT_TRUE(d.copy(out, 3));
    EXPECT_EQ(out[2], 0x56);
    // Three of seven bytes are gone, so five is one more than remains.
    EXPECT_EQ(d.take(5), nullptr);
    EXPECT_FALSE(d.ok());
    EXPECT_FALSE(ByteCursor(nullptr, 4).ok()) << "no data but a size";
    EXPECT_TRUE(ByteCursor(nullptr, 0).ok());
}

TEST(StreamCursor, ReadsThroughTheStreamAndFailsWithoutReadingPastIt) {
    _bytearr* a = bytearr_create(sizeof kBytes);
    std::memcpy(a->data, kBytes, sizeof kBytes);
    _InputStream* in = InputStream_Create_FromByteArray(a);
    StreamCursor c(in);
    EXPECT_EQ(c.u16(), 0x1234);
    // The four bytes after 0x1234 are read here, which leaves one for the next s32() to fail on.
    EXPECT_EQ(c.s32(), 0x5678FFFE);
    EXPECT_EQ(c.s32(), 0);
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.block(1), nullptr);
    InputStream_Close(in);
    object_free(&a->head);
    EXPECT_FALSE(StreamCursor(nullptr).ok());
}

TEST(Refusal, TheInnermostScopeOfTheThreadKeepsTheFirstReason) {
    Refusal outer, inner;
    testing::internal::CaptureStderr();
    {
        RefusalScope a(&outer);
        {
            RefusalScope b(&inner);
            refuse("reader", "first rule");
            refuse("reader", "second rule");
        }
        // Scope b has ended, so the outer scope is the innermost one again and takes this reason.
        refuse_quietly("outer rule");
        Refusal other;
        std::thread([&] {
            RefusalScope c(&other);
            refuse_quietly("other thread");
        }).join();
        EXPECT_STREQ(other.why, "other thread");
    }
    refuse("reader", "no scope");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(inner.why, "first rule");
    EXPECT_STREQ(outer.why, "outer rule");
    EXPECT_NE(log.find("reader: first rule"), std::string::npos) << log;
    EXPECT_NE(log.find("reader: no scope"), std::string::npos) << log;
    EXPECT_EQ(log.find("outer rule"), std::string::npos) << "refuse_quietly writes nothing";
}

}  // namespace
