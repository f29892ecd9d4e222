// The string family through assembled scripts: concatenation by reference,
// slicing, searching and counting, the encodings by name, the bound check
// that ends the run, growth in place, and wrong kinds of handle.
#include "tests/syscalls/syscall_fixture.h"

namespace {

using Strings = SyscallTest;

// Drives the string calls from outside and checks what comes back. The tests turn literals into
// permanent handles with str, pass them to sys, and read the answer either as a plain number or as
// a handle resolved through text, as or obj. A result of 0 is therefore ambiguous on its own: it
// can be the number zero or the null handle, depending on the call. Where a call changes its
// argument, the test reads the same handle again afterwards. The round trip at the end chains two
// calls, feeding the bytes made by one into the other.
TEST_F(Strings, ConcatenationAndSlices) {
    int a = str("ab");
    int b = str("cd");
    EXPECT_EQ(text(sys(0x0201, {a, b})), "abcd");
    EXPECT_EQ(obj(sys(0x0201, {a, 0})), obj(a)) << "one present string comes back itself, not a copy";
    EXPECT_EQ(obj(sys(0x0201, {0, b})), obj(b));
    EXPECT_EQ(sys(0x0201, {0, 0}), 0);
    EXPECT_EQ(sys(0x0202, {a}), 2);
    EXPECT_EQ(sys(0x0202, {0}), 0);

    int s = str("hello world");
    // The string has 11 units, so 6 + 5 = 11 just fits and 6 + 6 = 12 gives null. A count of 0
    // also gives null, not an empty string. In the last row 2 + 0x7FFFFFFF would wrap negative in
    // 32 bits, so a plain sum compared with the length would let it through.
    const struct {
        int start, count;
        const char* want;  // null: the null handle
    } slices[] = {{0, 5, "hello"}, {6, 5, "world"}, {6, 6, nullptr}, {3, 0, nullptr}, {-1, 2, nullptr},
                  {2, 0x7FFFFFFF, nullptr}};
    for (auto c : slices) {
        int r = sys(0x0203, {s, c.start, c.count});
        if (c.want)
            EXPECT_EQ(text(r), c.want);
        else
            EXPECT_EQ(r, 0) << c.start << "+" << c.count;
    }
    EXPECT_EQ(text(sys(0x0205, {str("hp "), -7})), "hp -7");
    // The second argument is a character code, not a handle: 0x42 is 'B'.
    EXPECT_EQ(text(sys(0x0211, {str("a"), 0x42})), "aB");
    EXPECT_EQ(text(sys(0x0208, {str(" \tpad\r\n")})), "pad");
    // Trimming a string of nothing but blanks gives the null handle, not an empty string.
    EXPECT_EQ(sys(0x0208, {str("  ")}), 0);
    EXPECT_EQ(text(sys(0x0210, {str("a-b-c"), str("-"), str("+")})), "a+b+c");
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5.
    EXPECT_EQ(text(sys(0x021B, {3725})), "01:02:05");
    // text answers "<not a string>" for a null handle, so an empty result here proves that a real
    // string of length 0 was made.
    EXPECT_EQ(text(sys(0x0216)), "");
    int ref = sys(0x0219, {s});
    EXPECT_EQ(obj(ref), obj(s));
}

TEST_F(Strings, InsertKeepsWhatIsPresent) {
    // Positions 0 to 4 are valid for "abcd", and 4 appends. For 9 and -1 the original text is
    // dropped and the result is the inserted string alone.
    const struct {
        const char* s;
        int at;
        const char* want;
    } cases[] = {{"abcd", 2, "abXcd"}, {"abcd", 0, "Xabcd"}, {"abcd", 4, "abcdX"}, {"abcd", 9, "X"},
                 {"abcd", -1, "X"}};
    for (auto c : cases)
        EXPECT_EQ(text(sys(0x0212, {str(c.s), c.at, str("X")})), c.want) << c.at;
}

TEST_F(Strings, SearchingAndCounting) {
    int s = str("aaaa");
    // Matches do not overlap: "aa" is found at 0 and then at 2, giving 2, where overlapping
    // matches would give 3.
    EXPECT_EQ(sys(0x021C, {s, str("aa")}), 2);
    EXPECT_EQ(sys(0x021C, {str("abcabc"), str("bc")}), 2);
    EXPECT_EQ(sys(0x021C, {s, str("")}), 0) << "an empty pattern ends and counts nothing";
    // A null on either side answers -1, which keeps it apart from the 0 of a search that found
    // nothing.
    EXPECT_EQ(sys(0x021C, {s, 0}), -1);
    EXPECT_EQ(sys(0x021C, {0, s}), -1);
    int hay = str("one two two");
    EXPECT_EQ(sys(0x0204, {hay, str("two"), 0}), 4);
    // The search starts at 5, inside the first "two" at 4, so the next full match is the one at 8.
    EXPECT_EQ(sys(0x0204, {hay, str("two"), 5}), 8);
    EXPECT_EQ(sys(0x0204, {hay, str("six"), 0}), -1);
    EXPECT_EQ(sys(0x0204, {hay, 0, 0}), -1) << "a null needle";
    EXPECT_EQ(sys(0x0206, {str("x"), str("x")}), 1);
    EXPECT_EQ(sys(0x0206, {str("x"), 0}), 0);
    EXPECT_EQ(sys(0x0213, {hay, str("one")}), 1);
    EXPECT_EQ(sys(0x0215, {hay, str("two")}), 1);
    // The string contains "one" but does not end with it, so being contained is not enough for
    // this call.
    EXPECT_EQ(sys(0x0215, {hay, str("one")}), 0);
    // An empty string and a lone sign pass, so an answer of 1 does not promise that there are
    // digits to convert.
    const struct {
        const char* s;
        int ok;
    } ints[] = {{"123", 1}, {"-5", 1}, {"+7", 1}, {"", 1}, {"-", 1}, {"1a", 0}, {" 1", 0}};
    for (auto c : ints)
        EXPECT_EQ(sys(0x021A, {str(c.s)}), c.ok) << '"' << c.s << '"';
}

TEST_F(Strings, EncodingsByName) {
    auto bytes = [&](std::initializer_list<int> v) {
        _bytearr* b = bytearr_create(static_cast<int>(v.size()));
        int i = 0;
        for (int x : v)
            b->data[i++] = static_cast<int8_t>(x);
        return keep(b);
    };
    // The four bytes are the units 0x0041 and 0x00E9. The second takes two bytes in UTF-8, C3 A9,
    // which is the form text returns.
    int le = bytes({0x41, 0x00, 0xE9, 0x00});
    EXPECT_EQ(text(sys(0x0209, {le, str("UTF-16LE")})), "A\xC3\xA9");
    EXPECT_EQ(text(sys(0x0209, {bytes({0x00, 0x41, 0x00, 0xE9}), str("UTF-16BE")})), "A\xC3\xA9");
    int utf8 = bytes({0x41, 0xC3, 0xA9});
    EXPECT_EQ(text(sys(0x0209, {utf8, str("latin-1")})), "A\xC3\xA9") << "an unlisted name reads UTF-8";
    EXPECT_EQ(text(sys(0x0209, {utf8, boxed(1)})), "A\xC3\xA9") << "the name is not type-checked";
    EXPECT_EQ(sys(0x0209, {str("x"), 0}), 0);
    auto* out = as<_bytearr>(sys(0x0200, {str("A\xC3\xA9")}));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->length, 3);
    // The array's bytes are signed, so 0xC3 reads as -61 unless it is cast before the comparison.
    EXPECT_EQ(static_cast<uint8_t>(out->data[1]), 0xC3);
    EXPECT_EQ(static_cast<uint8_t>(out->data[2]), 0xA9);
}

TEST_F(Strings, CharAtOutsideTheStringEndsTheRun) {
    // After the failed bound check nothing more of the run happens: the
    // variable is not set.
    _uivm* vm = load("module \"at\" stack 32\nfunc f args 3 locals 0\nPUSH_LOCALS2 0 1\nSYSCALL 0x0207 2 1\n"
                     "PUSH_LOCAL 2\nPUSH_BYTE 1\nSYSCALL 0x0036 2 0\nRETURN_VALUE\nend\n");
    int s = str("abc");
    int flag = str("after");
    EXPECT_EQ(run(vm, 0, {s, 2, flag}), 'c');
    EXPECT_EQ(sys(0x0037, {flag}), 1);
    // The good run has set the variable, so it must be removed first; otherwise the loop would
    // read that old 1 and not the outcome of its own runs.
    sys(0x0035, {flag});
    for (int index : {3, -1, 100}) {
        run(vm, 0, {s, index, flag});
        EXPECT_EQ(sys(0x0037, {flag}), 0) << "index " << index << " must end the run";
    }
    EXPECT_EQ(sys(0x0207, {str("\xE2\x82\xAC"), 0}), 0x20AC) << "units are unsigned";
}

TEST_F(Strings, GrowthInPlace) {
    int s = str("abc");
    sys(0x0217, {s, str("de")});
    EXPECT_EQ(text(s), "abcde");
    sys(0x0217, {s, 0});
    EXPECT_EQ(text(s), "abcde");
    sys(0x0218, {s, 2});
    EXPECT_EQ(text(s), "ab");
    sys(0x0218, {s, 10});
    EXPECT_EQ(text(s), "ab") << "a longer length is ignored";
    sys(0x0218, {s, -1});
    EXPECT_EQ(text(s), "ab");
    // A null target has no text to look at afterwards; these two calls need only return.
    sys(0x0217, {0, s});
    sys(0x0218, {0, 1});

    _vector* v = vector_create();
    int hv = keep(v);
    EXPECT_EQ(sys(0x0214, {hv}), 0) << "an empty vector joins to null";
    _wstring* x = string_create4("x");
    _wstring* y = string_create4("yz");
    vector_add(v, &x->head);
    // The number between the two strings is skipped by the join: "x" and "yz" give "xyz".
    _integer* n = integer_create(5);
    vector_add(v, &n->head);
    vector_add(v, &y->head);
    // The test drops its own references here and still reads element 0 below, so the vector has to
    // hold references of its own.
    object_free(&x->head);
    object_free(&y->head);
    object_free(&n->head);
    int joined = sys(0x0214, {hv});
    EXPECT_EQ(text(joined), "xyz");
    EXPECT_NE(obj(joined), vector_get_noref(v, 0)) << "the first element is copied";
    EXPECT_EQ(text_of(reinterpret_cast<_wstring*>(vector_get_noref(v, 0))), "x");
}

TEST_F(Strings, WrongKindsOfHandleChangeNothing) {
    int ints = keep(intarr_create(4));
    // A known value in the array shows whether a call wrote into it as though it were a string; it
    // is read again at the end.
    as<_intarr>(ints)->data[0] = 1234;
    int s = str("abc");
    for (int number : {0x0200, 0x0202, 0x0208, 0x021A})
        EXPECT_EQ(sys(number, {ints}), 0) << std::hex << number;
    EXPECT_EQ(sys(0x0201, {s, ints}), 0);
    EXPECT_EQ(sys(0x0203, {ints, 0, 1}), 0);
    // A needle of the wrong kind answers 0, while a null needle answers -1. The counting call
    // below makes the same distinction.
    EXPECT_EQ(sys(0x0204, {s, ints, 0}), 0);
    EXPECT_EQ(sys(0x0206, {s, ints}), 0);
    EXPECT_EQ(sys(0x0207, {ints, 0}), 0);
    EXPECT_EQ(sys(0x0209, {s, s}), 0);
    EXPECT_EQ(sys(0x0210, {s, ints, s}), 0);
    EXPECT_EQ(sys(0x0212, {s, 1, ints}), 0);
    EXPECT_EQ(sys(0x0214, {s}), 0);
    EXPECT_EQ(sys(0x021C, {s, ints}), 0);
    sys(0x0217, {ints, s});
    sys(0x0217, {s, ints});
    sys(0x0218, {ints, 0});
    EXPECT_EQ(as<_intarr>(ints)->data[0], 1234);
    EXPECT_EQ(text(s), "abc");
}

}  // namespace

namespace {

// Text to UTF-8 and back gives the same units for any text outside the
// surrogate range, whatever the mix and wherever a long form falls (the
// last unit, runs of ASCII of every length before it).
TEST_F(Strings, Utf8RoundTrip) {
    // The last text holds the edges of the UTF-8 lengths: 7F is the last one-byte unit, 80 and 7FF
    // bound the two-byte range, and 800 and FFFF the three-byte range.
    std::vector<std::u16string> texts = {u"", u"\u00e9", u"a\u00e9", u"\u20ac", u"a\u20ac", u"abcdefgh\u00e9",
                                         u"abcdefghi\u4f60", u"\u007f\u0080\u07ff\u0800\uffff"};
    std::u16string all;
    // Starting at 1 leaves out the zero unit, and stopping below 0xD800 leaves out lone
    // surrogates, which have no valid UTF-8 form.
    for (char16_t u = 1; u < 0xD800; u = static_cast<char16_t>(u + 37))
        all += u;
    for (int run = 0; run < 12; ++run)
        all += std::u16string(static_cast<size_t>(run), u'x') + u"\u0101\u4e00";
    texts.push_back(all);
    for (const std::u16string& t : texts) {
        int s = keep(string_create2(reinterpret_cast<const uint16_t*>(t.data()), static_cast<int>(t.size())));
        int b = sys(0x0200, {s});
        int back = sys(0x0209, {b, str("UTF-8")});
        auto* w = as<_wstring>(back);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->length, static_cast<int>(t.size()));
        EXPECT_TRUE(std::equal(t.begin(), t.end(), w->units)) << t.size();
    }
    // A round trip would also pass if both directions shared one mistake, so the bytes of one
    // known character are checked directly.
    auto* e = as<_bytearr>(sys(0x0200, {str("\xC3\xA9")}));
    ASSERT_EQ(e->length, 2);
    EXPECT_EQ(static_cast<uint8_t>(e->data[0]), 0xC3);
    EXPECT_EQ(static_cast<uint8_t>(e->data[1]), 0xA9);
}

}  // namespace
