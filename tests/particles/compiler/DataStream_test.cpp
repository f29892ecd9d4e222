// test-links: particles/compiler
// Data streams: the memory stream's own line reading and bounded moves, and
// the generic chunked line readers of the base class (through a stream that
// only implements read and skip), with the zero-byte and carriage-return
// rules that tell the two apart.
#include "particles/compiler/MemoryDataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Implements only the moves, so every line operation is the base form; can
// also pretend to be a stream whose reads fail without reaching the end.
class PlainStream : public DataStream {
public:
    explicit PlainStream(const std::string& bytes, bool failing = false)
        : mBytes(bytes), mPos(0), mFailing(failing) {}
    uint32_t read(void* buf, uint32_t count) override {
        if (mFailing) return 0;
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, mBytes.size() - mPos));
        std::memcpy(buf, mBytes.data() + mPos, n);
        mPos += n;
        return n;
    }
    void skip(int32_t count) override { mPos = static_cast<size_t>(static_cast<int64_t>(mPos) + count); }
    void seek(uint32_t pos) override { mPos = pos; }
    uint32_t tell() const override { return static_cast<uint32_t>(mPos); }
    bool eof() const override { return !mFailing && mPos >= mBytes.size(); }
    void close() override {}

private:
    std::string mBytes;
    size_t mPos;
    bool mFailing;
};

std::string bytes(const char* s, size_t n) { return std::string(s, n); }

// Both forms of readLine where they agree.
TEST(DataStreamLines, ReadLineCasesAgreeForMemoryAndGenericForms) {
    struct Case {
        std::string data, delim;
        uint32_t max;
        std::string first, second;
    } cases[] = {
        {"abc\r\ndef", "\n", 64, "abc", "def"},
        {"abc\r\ndef", " ", 64, "abc\r\ndef", ""},
        {"abcdefgh\n", "\n", 3, "abc", "def"},       // longer than max: continues the line
        {"xy\r", "\n", 64, "xy\r", ""},             // end without a delimiter keeps the CR
        {"a,b;c", ",;", 64, "a", "b"},              // any delimiter byte
        {"", "\n", 64, "", ""},
    };
    for (const Case& c : cases) {
        std::string copy = c.data;
        MemoryDataStream mem(&copy[0], static_cast<uint32_t>(copy.size()));
        PlainStream plain(c.data);
        DataStream* streams[] = {&mem, &plain};
        for (DataStream* s : streams) {
            char buf[80];
            uint32_t n = s->readLine(buf, c.max, c.delim);
            EXPECT_EQ(c.first, std::string(buf, n)) << c.data;
            EXPECT_EQ(c.first.size(), std::strlen(buf));
            n = s->readLine(buf, c.max, c.delim);
            EXPECT_EQ(c.second, std::string(buf, n)) << c.data;
        }
    }
}

TEST(DataStreamLines, ZeroMaxStoresNothingAndDoesNotMove) {
    std::string data = "abc";
    MemoryDataStream mem(&data[0], 3);
    PlainStream plain("abc");
    DataStream* streams[] = {&mem, &plain};
    for (DataStream* s : streams) {
        char buf[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(0u, s->readLine(buf, 0));
        EXPECT_EQ('\0', buf[0]);
        EXPECT_EQ(0u, s->tell());
    }
}

TEST(DataStreamLines, ZeroByteEndsGenericLinesButNotMemoryLines) {
    std::string data = bytes("ab\0cd\nef", 8);
    MemoryDataStream mem(&data[0], 8);
    char buf[16];
    EXPECT_EQ(5u, mem.readLine(buf, 15));
    EXPECT_EQ(bytes("ab\0cd", 5), std::string(buf, 5));

    PlainStream plain(data);
    EXPECT_EQ(2u, plain.readLine(buf, 15));  // the zero byte is consumed like a delimiter
    EXPECT_EQ(3u, plain.tell());
    EXPECT_EQ(2u, plain.readLine(buf, 15));
    EXPECT_STREQ("cd", buf);

    PlainStream plain2(data);
    EXPECT_EQ("ab", plain2.getLine(false));  // the rest of the chunk, newline included, is dropped
    EXPECT_EQ("", plain2.getLine(false));
    EXPECT_TRUE(plain2.eof());
}

TEST(DataStreamLines, GetLineAndSkipLine) {
    PlainStream crlf("abc\r\n");
    EXPECT_EQ("abc", crlf.getLine(false));
    PlainStream padded("  abc \t\nnext");
    EXPECT_EQ("abc", padded.getLine(true));
    EXPECT_EQ("next", padded.getLine(true));  // no newline: the rest
    PlainStream skipper("ab\ncd");
    EXPECT_EQ(3u, skipper.skipLine());
    EXPECT_EQ(3u, skipper.tell());
    EXPECT_EQ(2u, skipper.skipLine());

    std::string data = "ab\ncd";
    MemoryDataStream mem(&data[0], 5);
    EXPECT_EQ(3u, mem.skipLine());
    char buf[4];
    mem.read(buf, 1);
    EXPECT_EQ('c', buf[0]);
    EXPECT_EQ(1u, mem.skipLine());
    EXPECT_TRUE(mem.eof());
}

TEST(DataStreamWhole, GetAsStringReadsEverythingFromTheStart) {
    std::string big(10000, 'q');
    big[9999] = 'z';
    PlainStream plain(big);  // size 0: read in 4096-byte blocks
    char buf[10];
    plain.read(buf, 10);
    EXPECT_EQ(big, plain.getAsString());
    EXPECT_TRUE(plain.eof());

    std::string data = "hello";
    MemoryDataStream mem(&data[0], 5);
    mem.skip(3);
    EXPECT_EQ("hello", mem.getAsString());
}

TEST(DataStreamWhole, GetAsStringEndsOnAStreamThatNeverReachesItsEnd) {
    PlainStream failing("abc", true);
    EXPECT_EQ("", failing.getAsString());
}

TEST(MemoryDataStream, ReadOnlyRefusesWritesAndReadsStopAtTheEnd) {
    char data[4] = {'a', 'b', 'c', 'd'};
    MemoryDataStream ro(data, 4, false, true);
    EXPECT_TRUE(ro.isReadable());
    EXPECT_FALSE(ro.isWriteable());
    EXPECT_EQ(0u, ro.write("zz", 2));
    EXPECT_EQ('a', data[0]);
    char buf[8];
    ro.skip(2);
    EXPECT_EQ(2u, ro.read(buf, 8));
    EXPECT_EQ(0u, ro.read(buf, 8));

    MemoryDataStream rw(4, true, false);
    EXPECT_EQ(4u, rw.write("wxyz!", 5));
    rw.seek(0);
    EXPECT_EQ(4u, rw.read(buf, 4));
    EXPECT_EQ("wxyz", std::string(buf, 4));
}

TEST(MemoryDataStream, MovesStayInsideTheBlock) {
    char data[4] = {'a', 'b', 'c', 'd'};
    MemoryDataStream s(data, 4);
    s.skip(-100);
    EXPECT_EQ(0u, s.tell());
    s.skip(100);
    EXPECT_EQ(4u, s.tell());
    EXPECT_TRUE(s.eof());
    s.seek(0xFFFFFFF0u);
    EXPECT_EQ(4u, s.tell());
    char buf[8];
    EXPECT_EQ(0u, s.read(buf, 8));
    EXPECT_EQ(0u, s.write("x", 1));
}

TEST(MemoryDataStream, CopiesOfOtherStreams) {
    // A source of unknown size that is not at its end: its whole text.
    PlainStream unsized("some text");
    MemoryDataStream copy(unsized);
    EXPECT_EQ(9u, copy.size());
    EXPECT_EQ("some text", copy.getAsString());

    // A sized source: one read from its position; the size stays the source's.
    std::string data = "0123456789";
    MemoryDataStream source(&data[0], 10);
    source.skip(6);
    MemoryDataStream tail("named", source);
    EXPECT_EQ("named", tail.getName());
    EXPECT_EQ(10u, tail.size());
    EXPECT_EQ("6789", tail.getAsString());

    DataStreamPtr shared(new PlainStream("shared"));
    MemoryDataStream fromShared(shared);
    EXPECT_EQ("shared", fromShared.getAsString());
}

TEST(MemoryDataStream, ReadsNothingAfterCloseFreedTheBlock) {
    MemoryDataStream s(8, true, false);
    s.write("abcdefgh", 8);
    s.seek(0);
    s.close();
    char buf[8];
    EXPECT_EQ(0u, s.read(buf, 8));
    EXPECT_TRUE(s.eof());
}

}  // namespace
