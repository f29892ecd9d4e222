// Marked-up text with stand-in glyph metrics (every unit 10 wide): colour
// runs and their kinds, inline images and numbers, the run marker, line
// feeds, wrapping by character and by word, the lines rebuilt as markup,
// and texts that end inside markup or are very long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/StringUtils.h"
#include "image/tools.h"
#include "lib/vector.h"
#include "tests/image/imageset_fixture.h"

namespace {

using namespace imageset_test;

// One segment as text: "line:colour:text:x:marker:kind", "-" for null; an
// image "line:img:x:frame" (+ ":shift:frame2" for two images).
std::string describe(_objectarr* seg) {
    auto num = [](_object* o) -> std::string {
        if (!o)
            return "-";
        if (o->tag == TAG_INTEGER)
            return std::to_string(reinterpret_cast<_integer*>(o)->value);
        return "?";
    };
    auto hex = [](_object* o) -> std::string {
        if (!o)
            return "-";
        char b[16];
        snprintf(b, sizeof b, "%X", static_cast<unsigned>(reinterpret_cast<_integer*>(o)->value));
        return b;
    };
    if (seg->data[1] && seg->data[1]->tag == TAG_INTEGER && reinterpret_cast<_integer*>(seg->data[1])->value == -1) {
        std::string s = num(seg->data[0]) + ":img:" + num(seg->data[3]) + ":" + num(seg->data[4]);
        if (seg->length == 8)
            s += ":" + num(seg->data[6]) + ":" + num(seg->data[7]);
        return s;
    }
    std::string body = seg->data[2] && seg->data[2]->tag == TAG_WSTRING
                           ? text_of(reinterpret_cast<_wstring*>(seg->data[2]))
                           : "?";
    return num(seg->data[0]) + ":" + hex(seg->data[1]) + ":" + body + ":" + num(seg->data[3]) + ":" +
           num(seg->data[4]) + ":" + num(seg->data[5]);
}

std::vector<std::string> layout(const char16_t* text, int width, uint8_t keep = 1) {
    _wstring* s = string_create2(reinterpret_cast<const uint16_t*>(text), static_cast<int>(std::u16string(text).size()));
    _vector* v = StringUtils::FormatString(s, width, keep);
    std::vector<std::string> out;
    for (int i = 0; i < vector_size(v); ++i)
        out.push_back(describe(reinterpret_cast<_objectarr*>(vector_get_noref(v, i))));
    release(v);
    release(s);
    return out;
}

std::vector<std::string> lines(const char16_t* text, int width) {
    _wstring* s = string_create2(reinterpret_cast<const uint16_t*>(text), static_cast<int>(std::u16string(text).size()));
    _objectarr* a = StringUtils::FormatText(s, width);
    std::vector<std::string> out;
    for (int i = 0; a && i < a->length; ++i)
        out.push_back(text_of(reinterpret_cast<_wstring*>(a->data[i])));
    release(a);
    release(s);
    return out;
}

using Lines = std::vector<std::string>;

class Markup : public ::testing::Test {
protected:
    // Two image sets in the global variables: "icons" of 6 frames 12 x 12 and
    // "big" of 4 frames 60 x 60.
    void SetUp() override {
        icons = grid_from(png_of(72, 12, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x * 3); }), 1, 6);
        big = grid_from(png_of(240, 60, [](int, int) { return 0xFF00FF00u; }), 1, 4);
        ASSERT_NE(icons, nullptr);
        ASSERT_NE(big, nullptr);
        env.setGlobal("icons", &icons->head);
        env.setGlobal("big", &big->head);
        _wstring* notASet = string_create4("text");
        env.setGlobal("str", &notASet->head);
        release(notASet);
    }
    void TearDown() override {
        release(icons);
        release(big);
    }

    ScreenEnv env{10};
    _imageset* icons = nullptr;
    _imageset* big = nullptr;
};

TEST_F(Markup, ColourRunsCarryTheirKindOnlyInTheirClosedPart) {
    struct Case {
        const char16_t* text;
        int width;
        Lines segments;
    } cases[] = {
        {u"<cFF0000>{x}Hi</c>", 0, {"0:FF0000:Hi:0:-:1"}},
        {u"<cFF0000>{d}Hi</c>", 0, {"0:FF0000:Hi:0:-:2"}},
        {u"<c00FF00>Hi</c>", 0, {"0:FF00:Hi:0:-:-"}},
        {u"ab<cFF>cd</c>ef", 0, {"0:-:ab:0:-:-", "0:FF:cd:20:-:-", "0:-:ef:40:-:-"}},
        // A run that wraps: only its last part is closed by the tag.
        {u"<cFF0000>{d}abcdef</c>", 40, {"0:FF0000:abcd:0:-:-", "1:FF0000:ef:0:-:2"}},
        {u"a|b", 0, {"0:-:ab:0:1:-"}},
        {u"a|b<cFF>c</c>d", 0, {"0:-:ab:0:1:-", "0:FF:c:20:-:-", "0:-:d:30:-:-"}},
        {u"ab\ncd", 0, {"0:-:ab:0:-:-", "1:-:cd:0:-:-"}},
        {u"ab\r", 0, {"0:-:ab:0:-:-"}},
        {u"a\r\nb", 0, {"0:-:a:0:-:-", "1:-:b:0:-:-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout(c.text, c.width), c.segments) << std::string(c.text, c.text + std::u16string(c.text).size());
}

TEST_F(Markup, InlineImagesNeedARegisteredSetAndValidFrames) {
    struct Case {
        const char16_t* text;
        Lines segments;
    } cases[] = {
        {u"a{#icons,3}b", {"0:-:a:0:-:-", "0:img:10:3", "0:-:b:22:-:-"}},
        // Wider than 50: it takes 50 in the layout.
        {u"{#big,1}b", {"0:img:0:1", "0:-:b:50:-:-"}},
        {u"{#icons,1,big,3}", {"0:img:0:1:24:3"}},
        // Refused: unknown set, frame out of range, a global that is no image
        // set, an empty part, a second frame of 2 or less, a missing brace.
        {u"{#none,1}", {"0:-:{#none,1}:0:-:-"}},
        {u"{#icons,6}", {"0:-:{#icons,6}:0:-:-"}},
        {u"{#str,0}", {"0:-:{#str,0}:0:-:-"}},
        {u"{#a,,1}", {"0:-:{#a,,1}:0:-:-"}},
        {u"{#icons,1,big,2}", {"0:-:{#icons,1,big,2}:0:-:-"}},
        {u"{#icons,x}", {"0:-:{#icons,x}:0:-:-"}},
        {u"{#icons,1", {"0:-:{#icons,1:0:-:-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout(c.text, 1000), c.segments) << std::string(c.text, c.text + std::u16string(c.text).size());
    // Without kept objects the markup text stands in for the set.
    _wstring* s = string_create4("{#icons,2}");
    _vector* v = StringUtils::FormatString(s, 1000, 0);
    ASSERT_EQ(vector_size(v), 1);
    _object* body = reinterpret_cast<_objectarr*>(vector_get_noref(v, 0))->data[2];
    ASSERT_EQ(body->tag, TAG_WSTRING);
    EXPECT_EQ(text_of(reinterpret_cast<_wstring*>(body)), "{#icons,2}");
    release(v);
    release(s);
}

TEST_F(Markup, AnImageThatDoesNotFitStartsTheNextLine) {
    EXPECT_EQ(layout(u"abc{#icons,0}", 35), (Lines{"0:-:abc:0:-:-", "1:img:0:0"}));
}

TEST_F(Markup, InlineNumbersAdvanceByTheirDrawnWidth) {
    // Without a number image set the digits take nothing but the gap after them.
    EXPECT_EQ(layout(u"a<i>12</i>b", 0), (Lines{"0:-:a:0:-:-", "0:-:<i>12</i>:10:-:-", "0:-:b:12:-:-"}));
    // Not a number: ordinary characters, up to the "</" that closes a run.
    EXPECT_EQ(layout(u"<i>1x</i>", 0), (Lines{"0:-:<i>1x:0:-:-"}));
    EXPECT_EQ(layout(u"<i>12", 0), (Lines{"0:-:<i>12:0:-:-"}));
    _wstring* s = string_create4("gold <i>250</i> coins");
    _wstring* digits = tools_is_num_string(s);
    EXPECT_EQ(text_of(digits), "250");
    release(digits);
    release(s);
    s = string_create4("</i> then <i>");
    EXPECT_EQ(tools_is_num_string(s), nullptr);
    release(s);
}

TEST_F(Markup, WrapsByCharacterOrKeepsWordsWhole) {
    // 'hello world' at 80 pixels: the eighth unit ('o' of world) does not fit.
    EXPECT_EQ(layout(u"hello world", 80), (Lines{"0:-:hello wo:0:-:-", "1:-:rld:0:-:-"}));
    env.setLanguage("zh_US");
    EXPECT_EQ(layout(u"hello world", 80), (Lines{"0:-:hello :0:-:-", "1:-:world:0:-:-"}));
    // A space at the break is dropped.
    EXPECT_EQ(layout(u"abcd efg", 40), (Lines{"0:-:abcd:0:-:-", "1:-:efg:0:-:-"}));
    // A word longer than a line is moved once, then broken inside.
    EXPECT_EQ(layout(u"a abcdefgh", 50), (Lines{"0:-:a :0:-:-", "1:-:abcde:0:-:-", "2:-:fgh:0:-:-"}));
    // A word that began in an earlier run is not moved.
    EXPECT_EQ(layout(u"{#icons,0}abc", 40), (Lines{"0:img:0:0", "0:-:ab:12:-:-", "1:-:c:0:-:-"}));
    // A language global that is not a string is no language.
    _integer* n = integer_create(5);
    GLOBAL->setObject(GLOBAL->languageVarName, &n->head);
    release(n);
    EXPECT_EQ(layout(u"hello world", 80), (Lines{"0:-:hello wo:0:-:-", "1:-:rld:0:-:-"}));
}

TEST_F(Markup, LinesRebuiltAsMarkup) {
    struct Case {
        const char16_t* text;
        int width;
        Lines out;
    } cases[] = {
        {u"", 0, {""}},
        {u"one\ntwo\nthree", 0, {"one", "two", "three"}},
        {u"a<cFF0000>{d}bc</c>d", 0, {"a<cFF0000>{d}bc</c>d"}},
        {u"<cFF>abcdef</c>", 40, {"<cFF>abcd</c>", "<cFF>ef</c>"}},
        {u"x{#icons,2}y", 0, {"x", "{#icons,2}y"}},
        {u"x{#icons,2}y", 100, {"x{#icons,2}y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(c.text, c.width), c.out) << std::string(c.text, c.text + std::u16string(c.text).size());
}

TEST_F(Markup, TextsEndingInsideMarkupAndVeryLongTexts) {
    EXPECT_EQ(layout(u"ab<c", 0), (Lines{"0:-:ab:0:-:-"}));
    EXPECT_EQ(layout(u"ab</", 0), (Lines{"0:-:ab:0:-:-"}));
    EXPECT_EQ(layout(u"<cFF", 0), Lines{});
    EXPECT_EQ(layout(u"", 0), Lines{});
    EXPECT_EQ(StringUtils::FormatString(nullptr, 10, 1), nullptr);

    // 70,000 units wrapped at 100 pixels: 7,000 lines of ten units.
    std::u16string longText(70000, u'k');
    for (size_t i = 7; i < longText.size(); i += 13)
        longText[i] = u' ';
    _wstring* s = string_create2(reinterpret_cast<const uint16_t*>(longText.data()), static_cast<int>(longText.size()));
    _vector* v = StringUtils::FormatString(s, 100, 1);
    ASSERT_NE(v, nullptr);
    int units = 0, lastLine = -1;
    for (int i = 0; i < vector_size(v); ++i) {
        auto* seg = reinterpret_cast<_objectarr*>(vector_get_noref(v, i));
        units += reinterpret_cast<_wstring*>(seg->data[2])->length;
        const int line = reinterpret_cast<_integer*>(seg->data[0])->value;
        EXPECT_LE(reinterpret_cast<_wstring*>(seg->data[2])->length, 10);
        EXPECT_GE(line, lastLine);
        lastLine = line;
    }
    EXPECT_EQ(units, 70000);
    EXPECT_EQ(lastLine, 6999);
    release(v);
    release(s);

    // Hostile markup: many openings before one far closing brace or tag.
    std::u16string hostile;
    for (int k = 0; k < 20000; ++k)
        hostile += u"{#<i>";
    hostile += u"}";
    s = string_create2(reinterpret_cast<const uint16_t*>(hostile.data()), static_cast<int>(hostile.size()));
    v = StringUtils::FormatString(s, 0, 1);
    ASSERT_EQ(vector_size(v), 1);
    EXPECT_EQ(reinterpret_cast<_wstring*>(reinterpret_cast<_objectarr*>(vector_get_noref(v, 0))->data[2])->length,
              100001);
    release(v);
    release(s);

    // In word mode, one 70,000-unit word: every line is broken inside it.
    env.setLanguage("zh_US");
    std::u16string word(70000, u'w');
    s = string_create2(reinterpret_cast<const uint16_t*>(word.data()), static_cast<int>(word.size()));
    v = StringUtils::FormatString(s, 100, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vector_size(v), 7000);
    release(v);
    release(s);
}

}  // namespace
