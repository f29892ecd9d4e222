// test-links: particles/compiler
// File data streams over files this test writes: sizes, the file stream's
// own line reader, stepping back after the end, and the base forms.
#include "particles/compiler/FileHandleDataStream.h"
#include "particles/compiler/FileStreamDataStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Binary mode keeps each newline a single byte, so the sizes and offsets in the tests hold on
// every platform. The stream closes on return, so the content is written out before a test opens
// the path.
std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = std::string(KAVRO_TEST_OUTPUT) + "/" + name;
    std::filesystem::create_directories(KAVRO_TEST_OUTPUT);
    std::ofstream out(path.c_str(), std::ios::binary);
    out << content;
    return path;
}

TEST(FileHandleDataStream, MeasuresSizeAndStartsAtZero) {
    std::string path = writeFile("fh_size.txt", "line one\nline two\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // Leaving the handle in mid-file proves that the constructor measures the whole file, 9 + 9 =
    // 18 bytes, and rewinds to 0.
    std::fseek(f, 5, SEEK_SET);
    FileHandleDataStream s("fh", f);
    EXPECT_EQ(18u, s.size());
    EXPECT_EQ(0u, s.tell());
    EXPECT_EQ("line one", s.getLine());
    EXPECT_EQ("line one\nline two\n", s.getAsString());
    EXPECT_TRUE(s.eof());
    EXPECT_EQ(0u, s.write("x", 1));  // opened for reading only
}

// The lines take 6, 11 and 4 bytes, 21 in all.
TEST(FileStreamDataStream, ReadLineStopsAtTheFirstDelimiterByteOnly) {
    std::string path = writeFile("fs_delim.txt", "a;b,c\nlongerline\nlast");
    FileStreamDataStream s(new std::ifstream(path.c_str(), std::ios::binary));
    EXPECT_TRUE(s.isReadable());
    EXPECT_FALSE(s.isWriteable());
    EXPECT_EQ(21u, s.size());
    char buf[64];
    // Only the comma ends the line; the semicolon, second in the delimiter text, is returned as
    // data.
    EXPECT_EQ(3u, s.readLine(buf, 63, ",;"));
    EXPECT_STREQ("a;b", buf);
    EXPECT_EQ(1u, s.readLine(buf, 63));
    EXPECT_STREQ("c", buf);
    // The next call continues the same line, so nothing is lost when the buffer is too short.
    EXPECT_EQ(4u, s.readLine(buf, 4));  // longer than maxCount
    EXPECT_STREQ("long", buf);
    EXPECT_EQ(6u, s.readLine(buf, 63));
    EXPECT_STREQ("erline", buf);
    EXPECT_EQ(4u, s.readLine(buf, 63));  // a last line without newline keeps every byte
    EXPECT_STREQ("last", buf);
    EXPECT_EQ(0u, s.write("x", 1));
}

TEST(FileStreamDataStream, GetLineStepsBackAfterTheEnd) {
    std::string path = writeFile("fs_back.txt", "first\nsecond");
    FileStreamDataStream s("fs", new std::ifstream(path.c_str(), std::ios::binary));
    EXPECT_EQ("first", s.getLine());
    EXPECT_EQ(6u, s.tell());
    EXPECT_EQ("second", s.getLine());
    // The second getLine ended at byte 12, so stepping back 3 gives 9, although the end had been
    // reached.
    s.skip(-3);
    EXPECT_EQ(9u, s.tell());
    EXPECT_EQ("first\nsecond", s.getAsString());
    EXPECT_TRUE(s.eof());
}

TEST(FileStreamDataStream, ReadWriteStreamWritesThrough) {
    std::string path = writeFile("fs_rw.txt", "0123456789");
    {
        // Opening with in and out but without trunc keeps the existing ten bytes.
        FileStreamDataStream s("rw", new std::fstream(path.c_str(), std::ios::in | std::ios::out | std::ios::binary));
        EXPECT_TRUE(s.isWriteable());
        EXPECT_EQ(10u, s.size());
        EXPECT_EQ(3u, s.write("abc", 3));
    }
    // The file is read only after the scope above has destroyed the stream, so buffered bytes have
    // reached it.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("abc3456789", back);
}

}  // namespace
