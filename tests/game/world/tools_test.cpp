// test-links: lib cpci/system image game/world
// The game's small free functions, as tables of cases.
#include "game/world/tools.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "image/SystemUtils.h"
#include "lib/object.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Checks small game functions against tables of inputs and results: number helpers, rectangles,
// packed sprite keys, string reading and merging, and the position stamp. text() turns a returned
// string into a std::string and frees it, with null shown as "<null>", so that failures and real
// strings fit in one table. stream_of() wraps bytes as an input stream and hands the backing array
// to the caller, who closes the stream first and frees the array after it.
std::string text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    object_free(&s->head);
    return r;
}

TEST(ToolsTest, Numbers) {
    // The divisor comes back positive for negative input, INT_MIN included, and a zero operand
    // yields the other one.
    struct {
        int a, b, gcd;
    } gcds[] = {{0, 5, 5}, {12, 18, 6}, {7, 0, 7}, {0, 0, 0}, {-12, 18, 6}, {INT_MIN, 2, 2}, {17, 5, 1}};
    for (auto& c : gcds)
        EXPECT_EQ(tools_gcd(c.a, c.b), c.gcd) << c.a << "," << c.b;

    struct {
        int width, margin;
    } xs[] = {{176, 10}, {208, 10}, {240, 20}, {320, 40}, {0, 40}};
    for (auto& c : xs)
        EXPECT_EQ(tools_get_x_margin(c.width), c.margin) << c.width;

    // The results fit two fifths of the unused height, rounded down and never below 0: 100 - 88 =
    // 12 gives 4.8, so 4. The last row has 4294967295 unused, which does not fit in 32 bits and
    // still has to give 1717986918.
    struct {
        int height, used, margin;
    } ys[] = {{100, 103, 0}, {100, 88, 4}, {100, 90, 4}, {100, 100, 0}, {INT_MAX, INT_MIN, 1717986918}};
    for (auto& c : ys)
        EXPECT_EQ(tools_get_y_margin(c.height, c.used), c.margin) << c.height << "," << c.used;
    EXPECT_EQ(tools_get_form_height(), 0);
}

TEST(ToolsTest, Rectangles) {
    // Right and bottom edges belong to the rectangle: it starts at 10 and is 30 wide, so x = 40 is
    // inside and 41 is not.
    struct {
        int px, py, in;
    } points[] = {{10, 20, 1}, {40, 60, 1}, {41, 60, 0}, {40, 61, 0}, {9, 20, 0}, {25, 40, 1}};
    for (auto& c : points)
        EXPECT_EQ(tools_rect_in(10, 20, 30, 40, c.px, c.py), c.in) << c.px << "," << c.py;
    // In 32 bits, INT_MIN - (INT_MAX - 1) would wrap to 2 and look like a point inside the width
    // of 10.
    EXPECT_EQ(tools_rect_in(INT_MAX - 1, 0, 10, 10, INT_MIN, 5), 0) << "no wrap past the int range";

    struct {
        int x2, y2, w2, h2, contained;
    } inner[] = {{10, 20, 30, 40, 1}, {11, 21, 29, 39, 1}, {11, 21, 30, 39, 0}, {9, 20, 5, 5, 0}};
    for (auto& c : inner)
        EXPECT_EQ(tools_rect_contain(10, 20, 30, 40, c.x2, c.y2, c.w2, c.h2), c.contained) << c.x2;

    // The size is the smaller far edge minus the larger near edge. In the second row that is 40 -
    // 50 = -10, so a negative size tells the caller that the rectangles do not meet.
    struct {
        int x2, y2, w2, h2;
        int32_t r[4];
    } cuts[] = {
        {20, 30, 100, 100, {20, 30, 20, 30}},
        {50, 70, 5, 5, {50, 70, -10, -10}},  // apart: negative size
        {0, 0, 10, 10, {10, 20, 0, -10}},
    };
    for (auto& c : cuts) {
        _intarr* r = tools_rect_getIntersection(10, 20, 30, 40, c.x2, c.y2, c.w2, c.h2);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r->data[i], c.r[i]) << c.x2 << " element " << i;
        object_free(&r->head);
    }
    _intarr* far = tools_rect_getIntersection(INT_MIN, 0, 0, 10, INT_MAX, 0, 0, 10);
    EXPECT_EQ(far->data[2], INT_MIN) << "a difference below -2^31 stops there";
    object_free(&far->head);
}

TEST(ToolsTest, SpriteKeys) {
    // The type sits in the high 32 bits and the id in the low ones. A negative id is sign-extended
    // over the high half, so type 1 with id -5 reads back as type -1, while the id itself
    // survives.
    struct {
        int type, id, high;
    } cases[] = {{2, 77, 2}, {1, -5, -1}, {0x35, 0x12345, 0x35}};
    for (auto& c : cases) {
        _longger* key = tools_get_sprite_key(c.type, c.id);
        EXPECT_EQ(tools_get_sprite_keyid(key), c.id);
        EXPECT_EQ(tools_get_sprite_keytype(key), c.high);
        object_free(&key->head);
    }
}

_InputStream* stream_of(const std::vector<uint8_t>& bytes, _bytearr** keep) {
    *keep = bytearr_create(static_cast<int>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        (*keep)->data[i] = static_cast<int8_t>(bytes[i]);
    return InputStream_Create_FromByteArray(*keep);
}

TEST(ToolsTest, ReadUtf) {
    // The leading two bytes are a big-endian count of bytes, not characters. A failed read gives
    // null, whereas a count of 0 gives an empty string, and callers can tell the two apart.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string result;
    } cases[] = {
        {"ascii", {0, 2, 'h', 'i'}, "hi"},
        {"two-byte", {0, 2, 0xC3, 0xA9}, "\xC3\xA9"},
        {"three-byte", {0, 3, 0xE4, 0xB8, 0xAD}, "\xE4\xB8\xAD"},
        {"modified zero (read back up to it)", {0, 3, 'a', 0xC0, 0x80}, "a"},
        {"cut two-byte", {0, 1, 0xC3}, "<null>"},
        {"bad second byte", {0, 2, 0xC3, 0x41}, "<null>"},
        {"cut three-byte", {0, 2, 0xE4, 0xB8}, "<null>"},
        {"bad third byte", {0, 3, 0xE4, 0xB8, 0x41}, "<null>"},
        {"four-byte lead", {0, 4, 0xF0, 0x9F, 0x98, 0x80}, "<null>"},
        {"count past the end", {0, 9, 'a'}, "<null>"},
        {"no count", {0}, "<null>"},
        {"empty", {0, 0}, ""},
    };
    for (auto& c : cases) {
        _bytearr* keep = nullptr;
        _InputStream* in = stream_of(c.bytes, &keep);
        EXPECT_EQ(text(tools_read_utf(in)), c.result) << c.name;
        InputStream_Close(in);
        object_free(&keep->head);
    }
    EXPECT_EQ(tools_read_utf(nullptr), nullptr);
}

TEST(ToolsTest, MergeStrings) {
    // A newline follows an entry that has a successor, even an empty one, and the first empty or
    // null entry ends the merge. So "a", "", "b" gives "a" and a newline, and "b" is not reached.
    struct {
        std::vector<const char*> entries;  // nullptr for a null entry
        std::string merged;
    } cases[] = {
        {{"a", "b"}, "a\nb"},
        {{"a", "", "b"}, "a\n"},
        {{"a", nullptr, "b"}, "a\n"},
        {{"a", "b", ""}, "a\nb\n"},
        {{"a"}, "a"},
        {{}, ""},
        {{"", "b"}, ""},
    };
    for (auto& c : cases) {
        _vector* v = vector_create();
        for (const char* e : c.entries) {
            _wstring* s = e ? string_create4(e) : nullptr;
            // The vector keeps its own hold on the string, which is why the local reference can be
            // dropped right after the add.
            vector_add(v, s ? &s->head : nullptr);
            if (s)
                object_free(&s->head);
        }
        EXPECT_EQ(text(tools_mergeString2(v)), c.merged);
        object_free(&v->head);
    }
}

TEST(ToolsTest, ThePositionStampOnlyWhenTheRoleMoved) {
    // With the clock fixed, the stamp written by the call and the one read for the comparison are
    // the same.
    engineclock_set(500000);
    GameRoleReport report = {7, 100, 200};
    tools_sendPosition(&report, 1, 100, 200);
    EXPECT_EQ(report.lastTime, 7) << "same place: nothing";
    tools_sendPosition(&report, 1, 101, 200);
    EXPECT_EQ(report.lastTime, SystemUtils::getTimeStamp());
    tools_sendPosition(nullptr, 0, 1, 1);
    engineclock_use_real();
}

}  // namespace
