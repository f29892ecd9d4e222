// test-labels: valgrind
// test-links: lib cpci/host
// Host device services without a host: the address-book reader over flat
// string arrays (well-formed, refused and malformed), and the readers of
// kept strings before anything was kept. The host calls themselves are
// exercised in a real Java VM (tests/jni).
#include "cpci/host/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Turns a runtime string into a std::string. Null or an object with another tag gives a marker
// text instead of a bad cast, so a wrong type shows up as an ordinary failed comparison. The
// object stays the caller's to release.
std::string text(_object* o) {
    if (!o || o->tag != TAG_WSTRING)
        return "<not a string>";
    char* c = string_to_char(reinterpret_cast<_wstring*>(o));
    std::string r = c;
    // The converted buffer belongs to the caller; r already holds a copy of it, and keeping the
    // buffer would make LeakCheck report a live block.
    Memory_Free(c);
    return r;
}

// A contact's value rendered as text: strings as they are, lists in [].
std::string render(_object* o) {
    if (!o)
        return "<null>";
    if (o->tag != TAG_VECTOR)
        return text(o);
    auto* v = reinterpret_cast<_vector*>(o);
    std::string r = "[";
    // The elements are borrowed from the vector, so the recursion must not release them. A vector
    // of Ann, 2 and a vector holding 555 comes out as [Ann,2,[555]].
    for (int i = 0; i < vector_size(v); ++i)
        r += (i ? "," : "") + render(vector_get_noref(v, i));
    return r + "]";
}

// Parses a host array; null entries of the array stand for Java nulls.
_hashtable* parse(const std::vector<const char*>& host) {
    std::vector<_wstring*> e;
    for (const char* s : host)
        e.push_back(s ? string_create4(s) : nullptr);
    _hashtable* table = AddressBook_parse(e.data(), static_cast<int>(e.size()));
    // The input strings are released before the table is looked at, so the table has to hold its
    // own references to whatever it kept.
    for (_wstring* s : e)
        object_free(reinterpret_cast<_object*>(s));
    return table;
}

std::string lookup(_hashtable* table, const char* key) {
    _wstring* k = string_create4(key);
    // The search hands back a reference that has to be released, but only after render has read
    // the value. A missing key renders as <null>.
    _object* v = hashtable_search(table, &k->head);
    std::string r = render(v);
    object_free(v);
    object_free(&k->head);
    return r;
}

// Compares the number of live runtime blocks at construction and destruction. Declare it first in
// a test, so that it is destroyed after the locals declared later.
struct LeakCheck {
    int64_t start = Memory_Stats().liveBlocks;
    ~LeakCheck() { EXPECT_EQ(Memory_Stats().liveBlocks, start) << "runtime blocks leaked"; }
};

TEST(AddressBook, ContactsWithTheirLists) {
    LeakCheck leaks;
    struct Case {
        std::vector<const char*> host;
        std::vector<std::pair<const char*, const char*>> entries;  // key, rendered value
    };
    // Each array is a status, a contact count, then name, number and key per contact, followed by
    // counted lists. In these rows the number 0 brings no list, 2 or 4 one, and 6 two. For Cy, 6
    // under k3 is followed by two entries a and b, then one entry c, which gives [Cy,6,[a,b],[c]].
    const std::vector<Case> cases = {
        {{"1", "1", "Ann", "2", "k1", "1", "555"}, {{"k1", "[Ann,2,[555]]"}}},
        {{"1", "1", "Bo", "0", "k2"}, {{"k2", "[Bo,0]"}}},
        {{"1", "1", "Cy", "6", "k3", "2", "a", "b", "1", "c"}, {{"k3", "[Cy,6,[a,b],[c]]"}}},
        {{"1", "1", "Di", "4", "k4", "0"}, {{"k4", "[Di,4,[]]"}}},
        {{"1", "2", "Ed", "0", "e", "Fa", "2", "f", "1", "9"}, {{"e", "[Ed,0]"}, {"f", "[Fa,2,[9]]"}}},
    };
    for (const Case& c : cases) {
        _hashtable* table = parse(c.host);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(hashtable_count(table), static_cast<int>(c.entries.size()));
        for (auto& [key, value] : c.entries)
            EXPECT_EQ(lookup(table, key), value) << key;
        object_free(&table->head);
    }
}

TEST(AddressBook, RefusedAnswersGiveNull) {
    LeakCheck leaks;
    // A status other than 1 or a count that is not positive gives null rather than an empty table;
    // the malformed arrays of the next test do get a table.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"1"},
        {"0", "1", "Ann", "0", "k"},  // status 0, whatever follows
        {"2", "1", "Ann", "0", "k"},
        {"1", "0"},
        {"1", "-3", "Ann", "0", "k"},
        {"abc", "1", "Ann", "0", "k"},
        {nullptr, "1", "Ann", "0", "k"},
        {"1", nullptr},
    };
    for (const auto& host : cases)
        EXPECT_EQ(parse(host), nullptr) << host.size();
}

// Reading stays inside the array: a contact that runs past the end or has
// missing parts ends the reading; the contacts before it are kept.
TEST(AddressBook, MalformedArraysAreReadOnlyAsFarAsTheyHold) {
    LeakCheck leaks;
    struct Case {
        const char* what;
        std::vector<const char*> host;
        int kept;
    };
    // A contact counts only when it is complete. In the cut-short case Ann has all three parts,
    // but Bo lacks a key, so one is kept. Where the second list is missing, Ed stays and Ann is
    // dropped whole, although her first list was readable.
    const std::vector<Case> cases = {
        {"count beyond the array", {"1", "5", "Ann", "0", "k1"}, 1},
        {"huge count", {"1", "2147483647", "Ann", "0", "k1"}, 1},
        {"contact cut short", {"1", "2", "Ann", "0", "k1", "Bo", "0"}, 1},
        {"list count beyond the end", {"1", "1", "Ann", "2", "k1", "3", "x"}, 0},
        {"huge list count", {"1", "1", "Ann", "2", "k1", "2147483647"}, 0},
        {"negative list count", {"1", "1", "Ann", "2", "k1", "-1", "x"}, 0},
        {"list count missing", {"1", "1", "Ann", "2", "k1"}, 0},
        {"list count not a number", {"1", "1", "Ann", "2", "k1", "x", "y"}, 0},
        {"second list missing", {"1", "2", "Ed", "0", "e", "Ann", "6", "k1", "1", "x"}, 1},
        {"null key", {"1", "1", "Ann", "0", nullptr}, 0},
        {"null list entry", {"1", "1", "Ann", "2", "k1", "1", nullptr}, 0},
    };
    for (const Case& c : cases) {
        _hashtable* table = parse(c.host);
        // A good status and a positive count give a table even if no contact survives, so callers
        // must tell an empty table from null.
        ASSERT_NE(table, nullptr) << c.what;
        EXPECT_EQ(hashtable_count(table), c.kept) << c.what;
        object_free(&table->head);
    }
}

TEST(KeptStrings, NothingKeptGivesEmptyResults) {
    LeakCheck leaks;
    _wstring* imei = GetCellPhoneIMEI();
    // This reader has a fixed fallback text, unlike the four below, which give an empty string.
    EXPECT_EQ(text(&imei->head), "000000");
    object_free(&imei->head);
    for (_wstring* (*reader)() : {getAndroidClientVersion, getAndroidClientSerial, getAndroidUIModel,
                                  getAndroidMacAddress}) {
        _wstring* s = reader();
        // Nothing kept means an empty string object here, not null, and each call returns a
        // reference to release.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->length, 0);
        object_free(&s->head);
    }
    // The path reader differs from the string readers: it answers null for both arguments.
    EXPECT_EQ(GetAndroidPrivateFilesPath(0), nullptr);
    EXPECT_EQ(GetAndroidPrivateFilesPath(1), nullptr);
}

TEST(HostCalls, WithoutAJavaVMTheyGiveEmptyResults) {
    LeakCheck leaks;
    EXPECT_EQ(AddressBook_init(), 0);
    AddressBook_uninit();
    EXPECT_EQ(AddressBook_create(), nullptr);
    EXPECT_EQ(getSystemTimeZoneSecondsFromGMT(), 0);
    EXPECT_EQ(getCurrentApn(), nullptr);
    EXPECT_EQ(getAndroidModel(), nullptr);
    EXPECT_EQ(checkConnectivity(), 0);
    _wstring* s = string_create4("x");
    EXPECT_EQ(existInPackage(s), 0);
    // These calls have no result to check; the test is that they return at all, forceExitGame
    // included.
    openUrl(s);
    SendSMSMessage(s, nullptr);
    forceExitGame();
    object_free(&s->head);
}

}  // namespace
