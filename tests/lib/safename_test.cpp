// test-links: lib
// The central name check over the kinds of names that must never become
// part of a path, and the plain names that must.
#include "lib/safename.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/object.h"
#include "lib/string.h"

namespace {

// Asks one question of a name in two forms, a NUL-terminated byte string and a counted string of
// UTF-16 units, and expects 1 for a plain name and 0 for a refused one. The first table sends the
// same names through both forms, so they must agree. The other two cover what each form has to
// refuse in its own encoding: malformed UTF-8 for bytes, unpaired surrogates for units, and C1
// controls and line separators for both.
TEST(SafeNameTest, OnlyPlainComponentsPass) {
    struct Case {
        std::string name;
        int plain;
    } cases[] = {
        {"map_12.m", 1},
        {"a.b.c", 1},
        {"\xE4\xB8\xAD.ruk", 1},
        {"ends.", 1},
        {"", 0},
        {".", 0},
        {"..", 0},
        {".hidden", 0},
        {"a/b", 0},
        {"/abs", 0},
        {"a\\b", 0},
        {"up..down", 0},
        {"tab\tname", 0},
        {"line\nfeed", 0},
        {"del\x7F", 0},
        {std::string("nul\0byte", 8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A C string ends at its first NUL, so the byte form would be asked about "nul" alone, a
        // different name. That case goes to the counted form only.
        if (c.name.find('\0') == std::string::npos) {
            EXPECT_EQ(safename_is_plain(c.name.c_str()), c.plain);
        }
        // As a string, the NUL is a unit of its own.
        _wstring* w = string_create3(reinterpret_cast<const uint8_t*>(c.name.data()), 0,
                                     static_cast<int>(c.name.size()), 3);
        EXPECT_EQ(safename_is_plain_w(w), c.plain);
        object_free(&w->head);
    }
    // A null pointer is refused like an empty name.
    EXPECT_EQ(safename_is_plain(nullptr), 0);
    EXPECT_EQ(safename_is_plain_w(nullptr), 0);
}

// Bytes the lenient decoder would turn into other characters: "\xC0\xAF"
// becomes "/" and "\xC0\xAE" becomes ".", so "\xC0\xAE\xC0\xAE\xC0\xAFx"
// would reach the path as "../x".
TEST(SafeNameTest, ByteFormRefusesAnythingButStrictUtf8) {
    struct Case {
        const char* what;
        std::string name;
        int plain;
    } cases[] = {
        {"two-byte letter", "caf\xC3\xA9", 1},
        {"three-byte letter", "\xE2\x82\xAC.txt", 1},
        {"four-byte letter", "\xF0\x9F\x98\x80", 1},
        {"highest code point", "a\xF4\x8F\xBF\xBF", 1},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong dots and slash", "\xC0\xAE\xC0\xAE\xC0\xAFx", 0},
        {"overlong three-byte slash", "\xE0\x80\xAF", 0},
        {"overlong four-byte dot", "\xF0\x80\x80\xAE", 0},
        {"overlong NUL", "a\xC0\x80", 0},
        {"stray continuation byte", "a\x80" "b", 0},
        {"lead byte without its continuation", "a\xC3", 0},
        {"lead byte then ASCII", "\xE2\x82x", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"invalid lead byte", "\xFF", 0},
        {"C1 control", "a\xC2\x85" "b", 0},
        {"C1 control 0x9F", "\xC2\x9F", 0},
        {"line separator", "a\xE2\x80\xA8", 0},
        {"paragraph separator", "\xE2\x80\xA9" "b", 0},
        {"no-break space passes", "a\xC2\xA0" "b", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safename_is_plain(c.name.c_str()), c.plain) << c.what;
}

// The surrogate rule depends on the neighbour: D83D followed by DE00 is a pair and passes, while
// D83D at the end, D83D before a letter and DE00 with nothing before it are refused.
TEST(SafeNameTest, StringFormRefusesC1SeparatorsAndLoneSurrogates) {
    struct Case {
        const char* what;
        std::u16string name;
        int plain;
    } cases[] = {
        {"pair", u"a\xD83D\xDE00", 1},
        {"C1 control", u"a\x0085", 0},
        {"line separator", u"a\x2028", 0},
        {"paragraph separator", u"\x2029", 0},
        {"lone high surrogate", u"a\xD83D", 0},
        {"high surrogate then letter", u"\xD83D" u"b", 0},
        {"lone low surrogate", u"\xDE00" u"a", 0},
    };
    for (const Case& c : cases) {
        // The units go in without a decoding step, which is how a lone surrogate can reach the
        // check at all.
        _wstring* w = string_create2(reinterpret_cast<const uint16_t*>(c.name.data()), static_cast<int>(c.name.size()));
        EXPECT_EQ(safename_is_plain_w(w), c.plain) << c.what;
        object_free(&w->head);
    }
}

}  // namespace
