// test-links: particles/params
// String helpers: splitting and tokenising tables (limits, kept delimiters,
// quotes, delimiter-only text), trimming, case, wildcard matching, replacing,
// and path normalising and splitting.
#include "particles/params/StringUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef StringVector SV;

TEST(StringUtilSplit, Table) {
    struct Case {
        std::string text, delims;
        unsigned int max;
        bool keep;
        SV out;
        const char* what;
    } cases[] = {
        {"a  b ", " ", 0, false, {"a", "b"}, "runs and trailing delimiters give no empty tokens"},
        {"a  b ", " ", 1, false, {"a", "b "}, "the rest after the last split, trailing blank kept"},
        {"", " ", 0, false, {""}, "empty text: one empty token"},
        {"   ", " ", 0, false, {}, "delimiters only: nothing"},
        {"\t\n ", "\t\n ", 3, true, {}, "delimiters only, with limit and kept delimiters"},
        {" a b c", " ", 1, false, {"a b c"}, "a leading delimiter uses up a split"},
        {"a, b", ", ", 0, true, {"a", ", ", "b"}, "kept delimiter run"},
        {"a,,", ",", 0, true, {"a", ",,"}, "kept run to the end of the text"},
        {"1\t2\n3  4", "\t\n ", 0, false, {"1", "2", "3", "4"}, "the parser delimiters"},
        {"abc", "", 0, false, {"abc"}, "no delimiters at all"},
        {"a b c d", " ", 2, false, {"a", "b", "c d"}, "two splits"},
        {"x", " ", 0, false, {"x"}, "one token"},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtil::split(c.text, c.delims, c.max, c.keep), c.out) << c.what;
}

TEST(StringUtilTokenise, Table) {
    struct Case {
        std::string text;
        unsigned int max;
        SV out;
        const char* what;
    } cases[] = {
        {"say 'hello world' now", 0, {"say", "hello world", "now"}, "quoted words stay together"},
        {"a 'b", 0, {"a", "b"}, "an unclosed quote runs to the end"},
        {"x ", 0, {"x"}, "one letter and a blank"},
        {"a '", 0, {"a", ""}, "a quote as the last character gives a final empty token"},
        {"   ", 0, {}, "delimiters only"},
        {"", 0, {""}, "empty text"},
        {"'a b'", 0, {"a b"}, "the whole text quoted"},
        {"a b c", 1, {"a", "b c"}, "a limit"},
        {"'it''s' x", 0, {"it", "s", "x"}, "adjacent quotes open again"},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtil::tokenise(c.text, " ", "'", c.max), c.out) << c.what;
    // Several quote characters; each closes only itself.
    EXPECT_EQ(StringUtil::tokenise("\"a 'b\" c", " ", "\"'"), (SV{"a 'b", "c"}));
}

TEST(StringUtilTrim, OnlySpacesTabsAndCarriageReturns) {
    struct Case {
        std::string in;
        bool left, right;
        std::string out;
    } cases[] = {
        {" \tx\r\n", true, true, "x\r\n"},  // the newline stops the right trim
        {" \tx\r", true, true, "x"},
        {" x ", true, false, "x "},
        {" x ", false, true, " x"},
        {" x ", false, false, " x "},
        {" \t\r ", true, true, ""},
        {"", true, true, ""},
        {"\nx\n", true, true, "\nx\n"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        StringUtil::trim(s, c.left, c.right);
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    }
}

TEST(StringUtilCase, AsciiOnlyAndUtf8Untouched) {
    std::string s = "AbC-\xC3\x84\xC3\xA4z\x80\xFF";  // with UTF-8 for A and a umlaut
    StringUtil::toLowerCase(s);
    EXPECT_EQ(s, "abc-\xC3\x84\xC3\xA4z\x80\xFF");
    StringUtil::toUpperCase(s);
    EXPECT_EQ(s, "ABC-\xC3\x84\xC3\xA4Z\x80\xFF");
}

TEST(StringUtilMatch, Wildcards) {
    struct Case {
        std::string text, pattern;
        bool caseSensitive, out;
    } cases[] = {
        {"a.particle", "*.particle", true, true},
        {"ab", "a*", true, true},
        {"a", "a*", true, false},  // the text ends before the star is reached
        {"", "*", true, false},
        {"", "", true, true},
        {"aba", "*a", true, false},  // no return to the star once the pattern is used up
        {"aab", "*ab", true, true},
        {"Abc", "a*", false, true},
        {"Abc", "a*", true, false},
        {"abc", "abc", true, true},
        {"abc", "abd", true, false},
        {"abcabd", "*abd", true, true},
        {"x.os", "*.program", true, false},
        {"abc", "a*c", true, true},
        {"abxbc", "a*bc", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtil::match(c.text, c.pattern, c.caseSensitive), c.out) << c.text << " ~ " << c.pattern;
    // The caller's strings are not changed by a case-insensitive match.
    std::string text = "ABC", pat = "A*";
    StringUtil::match(text, pat, false);
    EXPECT_EQ(text, "ABC");
    EXPECT_EQ(pat, "A*");
}

TEST(StringUtilAffixes, OnlyTheTextIsLowerCased) {
    EXPECT_TRUE(StringUtil::startsWith("Particle", "part", true));
    EXPECT_FALSE(StringUtil::startsWith("Particle", "Part", true));
    EXPECT_TRUE(StringUtil::startsWith("Particle", "Part", false));
    EXPECT_FALSE(StringUtil::startsWith("Particle", "", false));
    EXPECT_FALSE(StringUtil::startsWith("Pa", "Part", false));
    EXPECT_TRUE(StringUtil::endsWith("Fire.PNG", ".png", true));
    EXPECT_FALSE(StringUtil::endsWith("Fire.PNG", ".png", false));
    EXPECT_FALSE(StringUtil::endsWith("", "", true));
    EXPECT_FALSE(StringUtil::endsWith("g", ".png", true));
}

TEST(StringUtilReplace, Table) {
    struct Case {
        std::string src, what, with, out;
    } cases[] = {
        {"a.b.c", ".", "/", "a/b/c"},
        {"aaa", "aa", "b", "ba"},       // occurrences do not overlap
        {"ab", "a", "aa", "aab"},       // inserted text is not searched again
        {"abc", "", "x", "abc"},        // an empty pattern changes nothing
        {"", "a", "b", ""},
        {"xyz", "xyz", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtil::replaceAll(c.src, c.what, c.with), c.out) << c.src;
}

TEST(StringUtilPaths, StandardiseAndNormalise) {
    EXPECT_EQ(StringUtil::standardisePath("a\\b"), "a/b/");
    EXPECT_EQ(StringUtil::standardisePath("a/b/"), "a/b/");
    EXPECT_EQ(StringUtil::standardisePath(""), "");  // not the root

    struct Case {
        std::string in;
        bool lower;
        std::string out;
    } cases[] = {
        {"a/b/../c", false, "a/c"},
        {"../a", false, "../a"},
        {"a/../../b", false, "../b"},
        {"../../a/../b", false, "../../b"},
        {"/x//y", false, "x/y"},
        {"./A/B", true, "a/b"},
        {"./A/B", false, "A/B"},
        {"a\\b\\c", false, "a/b/c"},
        {"a/b/..", false, "a/b/.."},  // a final ".." without separator is a plain segment
        {"a/.", false, "a/."},
        {"a/./b/", false, "a/b/"},
        {"", false, ""},
        {"///", false, ""},
        {"..\\..\\", false, "../../"},
        {"dir/x\xC3\x84/", true, "dir/x\xC3\x84/"},
    };
    for (const Case& c : cases) {
        std::string out = StringUtil::normalizeFilePath(c.in, c.lower);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_LE(out.size(), c.in.size()) << c.in;
    }
    // A long path (beyond any fixed buffer) is handled as well.
    std::string longPath;
    for (int i = 0; i < 600; ++i) longPath += "seg/../";
    longPath += "end";
    EXPECT_EQ(StringUtil::normalizeFilePath(longPath, false), "end");
}

TEST(StringUtilPaths, SplittingNames) {
    std::string base, path, ext;
    StringUtil::splitFilename("dir\\sub/file.png", base, path);
    EXPECT_EQ(path, "dir/sub/");
    EXPECT_EQ(base, "file.png");
    StringUtil::splitFilename("file.png", base, path);
    EXPECT_EQ(path, "");
    EXPECT_EQ(base, "file.png");
    StringUtil::splitFilename("dir/", base, path);
    EXPECT_EQ(base, "");
    EXPECT_EQ(path, "dir/");

    StringUtil::splitBaseFilename("archive.tar.gz", base, ext);
    EXPECT_EQ(base, "archive.tar");
    EXPECT_EQ(ext, "gz");
    StringUtil::splitBaseFilename("README", base, ext);
    EXPECT_EQ(base, "README");
    EXPECT_EQ(ext, "");
    StringUtil::splitBaseFilename(".hidden", base, ext);
    EXPECT_EQ(base, "");
    EXPECT_EQ(ext, "hidden");

    StringUtil::splitFullFilename("fx\\smoke.particle", base, ext, path);
    EXPECT_EQ(base, "smoke");
    EXPECT_EQ(ext, "particle");
    EXPECT_EQ(path, "fx/");
    EXPECT_TRUE(StringUtil::BLANK.empty());
}

}  // namespace
