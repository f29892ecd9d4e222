// The other utility classes: gzip inflation and big-endian reads, whole-file
// reads and writes, splitting and time texts, the engine clocks, the
// direction tables and the quest notification through the segment seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cpci/system/system.h"
#include "codec/BytesUtils.h"
#include "image/FileUtils.h"
#include "image/StringUtils.h"
#include "image/SystemUtils.h"
#include "image/TraceUtils.h"
#include "image/tools.h"
#include "config/gameconfig.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "tools/gzipwriter.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Exercises the utility classes one test at a time, comparing results with values worked out by
// hand or bounded by clock readings. array_of and text_of carry data between standard containers
// and the engine's counted objects. Some tests touch state shared by the whole process, namely the
// time zone, GAME_CONFIG and the image services: the first two are saved and put back at the end
// of their test, so the restoring lines must stay reachable.
_bytearr* array_of(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!b.empty())
        std::memcpy(a->data, b.data(), b.size());
    return a;
}

// Takes over the string and frees it along with the char buffer, so a freshly made string can be
// passed straight in; the argument must not be used afterwards.
std::string text_of(_wstring* s) {
    char* c = string_to_char(s);
    std::string t(c);
    Memory_Free(c);
    object_free(&s->head);
    return t;
}

TEST(BytesUtilsTest, InflateAndBigEndianReads) {
    Bytes data = fixtures::sample_text(4000);
    _bytearr* gz = array_of(fixtures::gzip_compress(data, 9));
    _bytearr* out = BytesUtils::gzipInflate(gz);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out->data, out->data + out->length), data);
    object_free(&out->head);
    // Destroys the first byte of the gzip signature; the inflater must answer null instead of
    // output.
    gz->data[0] = 0;
    EXPECT_EQ(BytesUtils::gzipInflate(gz), nullptr);
    object_free(&gz->head);
    EXPECT_EQ(BytesUtils::gzipInflate(nullptr), nullptr);

    _bytearr* b = array_of({0xFF, 0xFE, 0x12, 0x34, 0x56});
    // 0xFFFE read as a signed 16-bit number is -2, so the result has to be sign-extended.
    EXPECT_EQ(BytesUtils::getShort(b, 0), -2);
    EXPECT_EQ(BytesUtils::getShort(b, 2), 0x1234);
    EXPECT_EQ(BytesUtils::getShort(b, 4), 0);  // one byte left
    // Offset 1 is the last place where four of the five bytes remain; offset 2 would need a sixth
    // byte and gives 0, as does a negative offset.
    EXPECT_EQ(BytesUtils::getInt(b, 1), static_cast<int>(0xFE123456));
    EXPECT_EQ(BytesUtils::getInt(b, 2), 0);
    EXPECT_EQ(BytesUtils::getInt(b, -1), 0);
    object_free(&b->head);
    // The three characters need one, two and three bytes in UTF-8, one for each encoded length
    // tried here.
    for (auto c : {std::pair<int, const char*>{'A', "A"}, {0xE8, "\xC3\xA8"}, {0x4E2D, "\xE4\xB8\xAD"}}) {
        char* u = BytesUtils::Unicode2UTF8(c.first);
        EXPECT_STREQ(u, c.second);
        Memory_Free(u);
    }
}

TEST(FileUtilsTest, ReadWriteAndAppend) {
    const std::string dir = std::string(KAVRO_TEST_OUTPUT) + "/fileutils";
    // mkdir makes one level at a time, so the parent comes first; both may exist already, and the
    // results are ignored.
    mkdir(std::string(KAVRO_TEST_OUTPUT).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    _wstring* path = string_create4((dir + "/ficon.ruk").c_str());
    _bytearr* identity = array_of(Bytes(104, 0x5A));
    EXPECT_EQ(FileUtils::Write(path, identity), 1);
    EXPECT_EQ(FileUtils::WriteAppend(path, identity), 1);
    _bytearr* back = FileUtils::Read(path);
    ASSERT_NE(back, nullptr);
    // 104 bytes written and 104 appended make 208; the second Write below brings the file back to
    // 104.
    EXPECT_EQ(back->length, 208);
    object_free(&back->head);
    EXPECT_EQ(FileUtils::Write(path, identity), 1);  // replaces
    back = FileUtils::Read((dir + "/ficon.ruk").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->length, 104);
    object_free(&back->head);
    object_free(&identity->head);
    object_free(&path->head);
    EXPECT_EQ(FileUtils::Read((dir + "/missing").c_str()), nullptr);
    // The cast picks the overload: Read takes both a char pointer and a _wstring pointer, and a
    // bare nullptr would fit either.
    EXPECT_EQ(FileUtils::Read(static_cast<_wstring*>(nullptr)), nullptr);
    EXPECT_EQ(FileUtils::Open(nullptr, FileUtils::FILE_READ), nullptr);
}

TEST(StringUtilsTest, SplitAndTimes) {
    struct Case {
        const char* text;
        std::vector<const char*> parts;  // null for a null element
    } cases[] = {
        {"a,,b", {"a", nullptr, "b"}},
        {"a,", {"a", nullptr}},
        {",x", {nullptr, "x"}},
        {"", {nullptr}},
        {"one", {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        _wstring* s = string_create4(c.text);
        _objectarr* parts = StringUtils::splitString(s, ',');
        ASSERT_NE(parts, nullptr);
        ASSERT_EQ(parts->length, static_cast<int>(c.parts.size()));
        for (int i = 0; i < parts->length; ++i) {
            // An empty piece is stored as a null element, not as an empty string, so "a,,b" gives
            // three elements with null in the middle, and even an empty text gives one null
            // element.
            if (!c.parts[i]) {
                EXPECT_EQ(parts->data[i], nullptr);
            } else {
                ASSERT_NE(parts->data[i], nullptr);
                EXPECT_TRUE(string_equals_with_char(reinterpret_cast<_wstring*>(parts->data[i]), c.parts[i]));
            }
        }
        // The parts are not freed one by one; the test releases only the array.
        object_free(&parts->head);
        object_free(&s->head);
    }
    EXPECT_EQ(StringUtils::splitString(nullptr, ','), nullptr);
    _wstring* lines = string_create4("x\ny");
    // With no separator given, the text is split at line breaks.
    _objectarr* two = StringUtils::splitString(lines);
    EXPECT_EQ(two->length, 2);
    object_free(&two->head);
    object_free(&lines->head);

    // 3725 is 1 hour, 2 minutes and 5 seconds; in the next case the 100 hours are not folded into
    // days.
    EXPECT_EQ(text_of(StringUtils::FormatIntToTime(3725)), "01:02:05");
    EXPECT_EQ(text_of(StringUtils::FormatIntToTime(360000)), "100:00:00");
    EXPECT_EQ(text_of(StringUtils::FormatIntToTime(0)), "00:00:00");

    const char* saved = std::getenv("TZ");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    _wstring* dash = string_create4("-");
    _wstring* space = string_create4(" ");
    _wstring* colon = string_create4(":");
    EXPECT_EQ(text_of(StringUtils::FormatIntToDateTime(1700000000, dash, space, colon)), "2023-11-14 22:13:20");
    // Null separators are left out, so only the fourteen digits remain.
    EXPECT_EQ(text_of(StringUtils::FormatIntToDateTime(0, nullptr, nullptr, nullptr)), "19700101000000");
    object_free(&dash->head);
    object_free(&space->head);
    object_free(&colon->head);
    // A variable that was unset is removed again rather than set to an empty text, which is a
    // different state.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SystemUtilsTest, ServerTimeAndTimeStamp) {
    // A fresh configuration stands in for the global one, so the clock state of other tests
    // neither enters nor changes; the checks here do not end the test early, so the restoring at
    // the end is reached.
    GameConfig* saved = GAME_CONFIG;
    GAME_CONFIG = new GameConfig();
    // Nothing recorded: the local seconds.
    int64_t before = SystemUtils::currentTimeSeconds();
    int64_t server = SystemUtils::getServerTime();
    EXPECT_GE(server, before);
    EXPECT_LE(server, SystemUtils::currentTimeSeconds());
    SystemUtils::setServerTime(1000);
    EXPECT_GE(SystemUtils::getServerTime(), 1000);
    // The server clock runs on with the local one from 1000; the extra second allows for a change
    // of the whole second between readings.
    EXPECT_LE(SystemUtils::getServerTime(), 1000 + (SystemUtils::currentTimeSeconds() - before) + 1);
    // A clock found earlier than the start time: 0 once, then counting on
    // from the new start.
    GAME_CONFIG->startTime = system_currentTimeMillis() + 3600 * 1000;
    EXPECT_EQ(SystemUtils::getTimeStamp(), 0);
    EXPECT_LE(GAME_CONFIG->startTime, system_currentTimeMillis());
    int stamp = SystemUtils::getTimeStamp();
    EXPECT_GE(stamp, 0);
    EXPECT_LT(stamp, 3600 * 1000);
    // The low 32 bits of a long run.
    GAME_CONFIG->startTime = system_currentTimeMillis() - (int64_t{1} << 32) - 5;
    // The run is at least 2^32 + 5 ms, and its low 32 bits start at 5; time passing between the
    // two calls can only add to that.
    EXPECT_GE(SystemUtils::getTimeStamp(), 5);
    delete GAME_CONFIG;
    GAME_CONFIG = saved;
}

TEST(ToolsTest, BoxesDirectionsAndDigits) {
    auto box = [](int x, int y, int w, int h) {
        _intarr* b = intarr_create(4);
        b->data[0] = x;
        b->data[1] = y;
        b->data[2] = w;
        b->data[3] = h;
        return b;
    };
    // In turn: an empty box takes over the other, overlapping boxes give their union, a box of
    // zero width is ignored although its height is 9, and separate boxes are spanned. The last
    // runs from -5 to 2 and from -4 to 5, which makes 7 by 9.
    struct Merge {
        int box[4], other[4], result[4];
    } merges[] = {
        {{0, 0, 0, 0}, {5, 5, 10, 10}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{3, 3, 4, 4}, {100, 100, 0, 9}, {3, 3, 4, 4}},
        {{-5, 2, 3, 3}, {0, -4, 2, 2}, {-5, -4, 7, 9}},
    };
    for (const Merge& m : merges) {
        _intarr* b = box(m.box[0], m.box[1], m.box[2], m.box[3]);
        _intarr* o = box(m.other[0], m.other[1], m.other[2], m.other[3]);
        // The result is written into the first box; the second is only the input.
        tools_merge_box(b, o);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b->data[i], m.result[i]);
        object_free(&b->head);
        object_free(&o->head);
    }
    // The same offset of -3 and 10 gives direction 0 or 2 depending on the last argument; in the
    // step table below these are plus on axis 1 and minus on axis 0.
    EXPECT_EQ(tools_calulate_dir(0, 0, -3, 10, 1), 0);
    EXPECT_EQ(tools_calulate_dir(0, 0, -3, 10, 0), 2);
    EXPECT_EQ(tools_calulate_dir(0, 0, 3, -10, 1), 3);
    EXPECT_EQ(tools_calulate_dir(0, 0, 0, 0, 1), 1);
    // Directions 0 and 3 act on axis 1, 1 and 2 on axis 0; another axis or direction gives 0. The
    // back step is the move with its sign turned.
    struct Step {
        int8_t axis;
        int direction, move, back;
    } steps[] = {{0, 0, 0, 0}, {1, 0, 5, -5}, {0, 1, 5, -5}, {0, 2, -5, 5}, {1, 3, -5, 5}, {0, 4, 0, 0}, {2, 1, 0, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(tools_calulate_step_with_move_matrix(s.axis, s.direction, 5), s.move);
        EXPECT_EQ(tools_calculate_step_with_back_matrix(s.axis, s.direction, 5), s.back);
        // Dividing the expected step of 5 by 5 leaves 1, 0 or -1; the last argument 2 follows the
        // move and 3 the way back.
        EXPECT_EQ(tools_calulate_offset_with_vibra_matrix(s.axis, s.direction, 2), s.move / 5);
        EXPECT_EQ(tools_calulate_offset_with_vibra_matrix(s.axis, s.direction, 3), s.back / 5);
    }
    // The first frame is 10 for zero and above and 11 below zero, then come the decimal digits,
    // highest first. The smallest int is included because its positive counterpart does not fit in
    // an int.
    struct Digits {
        int number;
        std::vector<int> frames;
    } digits[] = {{0, {10, 0}}, {305, {10, 3, 0, 5}}, {-42, {11, 4, 2}},
                  {-2147483647 - 1, {11, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}}};
    for (const Digits& d : digits) {
        _intarr* f = tools_get_number_frame_array(d.number);
        EXPECT_EQ(std::vector<int>(f->data, f->data + f->length), d.frames) << d.number;
        object_free(&f->head);
    }
}

std::vector<std::pair<int, Bytes>> g_sent;
// Stands in for the segment sender; it copies the body so that the test can look at it after the
// call has returned.
void record(int type, const uint8_t* body, int length) {
    g_sent.emplace_back(type, Bytes(body, body + length));
}

TEST(ToolsTest, QuestNotificationGoesThroughTheSegmentSeam) {
    // Runs before record is installed, so it leaves nothing in g_sent and only has to return.
    tools_sendNotifyServer(1, 2, 3, 4);  // no game main object: dropped
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.sendSegment = record; });
    tools_sendNotifyServer(0x01020304, -1, 0, 127);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].first, 174);
    // The first argument takes four bytes, high byte first, and the other three take one byte
    // each, so -1 becomes 0xFF; seven bytes in all.
    EXPECT_EQ(g_sent[0].second, (Bytes{1, 2, 3, 4, 0xFF, 0, 127}));
    print_int("trace", 7);  // one log line, nothing else
    TraceUtils::Trace("%d", 1);
}

}  // namespace
