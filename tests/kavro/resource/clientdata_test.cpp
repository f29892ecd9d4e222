// The resource manager's two file readers on their own: the local index and
// a downloaded bundle read every whole record, stop at the first that is
// not whole, and name the rule that stopped them.
// test-labels: valgrind
#include "kavro/resource/clientdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/memory.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "tools/ctnwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::BeWriter;

// Feeds hand-built byte arrays to clientdata_read and bundle_read and compares result, callbacks
// and reason with a table. Each test lists Case rows and passes them to expect_reads with a lambda
// that fixes the reader and its callback; the callback appends to a vector handed through as
// context. A result of -1 means that the data did not get as far as a count, otherwise it is the
// number of whole records. Damaged rows are mostly made by cutting bytes off the end of a good
// file.
_bytearr* array_of(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    for (size_t i = 0; i < b.size(); ++i)
        a->data[i] = static_cast<int8_t>(b[i]);
    return a;
}

// The converted text has to go back through Memory_Free, or the block count in expect_reads would
// no longer match.
std::string utf8(_wstring* s) {
    char* c = string_to_char(s);
    std::string out = c ? c : "";
    Memory_Free(c);
    return out;
}

void collect_name(void* context, _wstring* name, int, int) {
    static_cast<std::vector<std::string>*>(context)->push_back(utf8(name));
}

// Joins name and length, as in "a.png:3", so that a wrong length fails the comparison as well as a
// wrong name.
void collect_file(void* context, _wstring* name, int, _bytearr* bytes) {
    static_cast<std::vector<std::string>*>(context)->push_back(utf8(name) + ":" + std::to_string(bytes->length));
}

// The drop must not exceed the size, or the end would lie before the beginning.
Bytes cut(const Bytes& b, size_t drop) { return Bytes(b.begin(), b.end() - static_cast<std::ptrdiff_t>(drop)); }

struct Case {
    const char* name;
    Bytes file;
    int read;                        // the reader's result
    std::vector<std::string> seen;   // what reached the callback
    const char* reason;              // null: every record read
};

// Runs each case through read (file, names seen, reason): what it returns,
// the names it reported, the reason it kept, and no block left behind.
template <size_t N, typename Read>
void expect_reads(const Case (&cases)[N], Read read) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the file array is made and compared after it is freed, so a string or
        // array left behind by the reader shows up as a difference.
        MemoryStats before = Memory_Stats();
        _bytearr* file = array_of(c.file);
        std::vector<std::string> seen;
        // Starts with a text no row expects, so a complete read passes only if the reader resets
        // the reason to null.
        Refusal why{"left over"};
        testing::internal::CaptureStderr();
        EXPECT_EQ(read(file, &seen, &why), c.read);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen, c.seen);
        EXPECT_STREQ(why.why, c.reason);
        object_free(&file->head);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    }
}

TEST(ClientDataReader, IndexRecordsUpToTheFirstThatIsNotWhole) {
    // The second record ends in two 4-byte fields. Cutting 2 bytes leaves half of its size;
    // cutting 10 takes both fields and two letters of "b.ruk". The first record stays whole in
    // both rows, hence the result 1.
    const Bytes two = BeWriter().u32(2).utf("a.png").u32(3).u32(10).utf("b.ruk").u32(1).u32(20).take();
    const Case cases[] = {
        {"whole", two, 2, {"a.png", "b.ruk"}, nullptr},
        {"empty file", {}, -1, {}, "no record count"},
        {"count cut", {0, 0, 0}, -1, {}, "no record count"},
        {"negative count", BeWriter().u32(0xFFFFFFFF).take(), 0, {}, "negative record count"},
        {"second size cut", cut(two, 2), 1, {"a.png"}, "record version or size cut short"},
        {"second name cut", cut(two, 10), 1, {"a.png"}, "record name cut short"},
        {"count beyond the records", BeWriter().u32(3).utf("a.png").u32(3).u32(10).take(), 1, {"a.png"},
         "record name cut short"},
    };
    expect_reads(cases, [](_bytearr* file, std::vector<std::string>* seen, Refusal* why) {
        return clientdata_read(file, collect_name, seen, why);
    });
    Refusal why;
    EXPECT_EQ(clientdata_read(nullptr, nullptr, nullptr, &why), -1);
    EXPECT_STREQ(why.why, "no index");
}

TEST(ClientDataReader, BundleFilesUpToTheFirstThatIsNotWhole) {
    auto bundle = [](int count) { return BeWriter().utf("bundle").u16(count); };
    // Cutting 1 byte removes the second file's content, 3 bytes reach into its size, and 13 take
    // the content, both 4-byte fields (9 bytes together) and 4 bytes of the name field.
    const Bytes two = bundle(2).utf("a.png").u32(1).u32(3).bytes({1, 2, 3}).utf("b.m").u32(2).u32(1).bytes({9}).take();
    // The size 0x7FFFFFFF checks the bound itself: added to a read position above zero it
    // overflows a signed int, so a sum could not be trusted to catch it.
    const Case cases[] = {
        {"whole", two, 2, {"a.png:3", "b.m:1"}, nullptr},
        {"no header", {0, 9, 'b'}, -1, {}, "no bundle header"},
        {"no count", BeWriter().utf("bundle").u8(0).take(), -1, {}, "no file count"},
        {"second file's bytes cut", cut(two, 1), 1, {"a.png:3"}, "file size beyond the data"},
        {"second size cut", cut(two, 3), 1, {"a.png:3"}, "file version or size cut short"},
        {"second name cut", cut(two, 13), 1, {"a.png:3"}, "file name cut short"},
        {"negative size", bundle(1).utf("a.png").u32(1).u32(0xFFFFFFFF).take(), 0, {}, "file size beyond the data"},
        {"size beyond the data", bundle(1).utf("a.png").u32(1).u32(0x7FFFFFFF).bytes({1}).take(), 0, {},
         "file size beyond the data"},
    };
    expect_reads(cases, [](_bytearr* file, std::vector<std::string>* seen, Refusal* why) {
        return bundle_read(file, collect_file, seen, why);
    });
    Refusal why;
    EXPECT_EQ(bundle_read(nullptr, nullptr, nullptr, &why), -1);
    EXPECT_STREQ(why.why, "no bundle");
}

}  // namespace
