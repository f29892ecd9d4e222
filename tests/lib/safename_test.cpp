// The central name check over the kinds of names that must never become
// part of a path, and the plain names that must.
#include "lib/safename.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/object.h"
#include "lib/string.h"

namespace {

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
        if (c.name.find('\0') == std::string::npos) {
            EXPECT_EQ(safename_is_plain(c.name.c_str()), c.plain);
        }
        // As a string, the NUL is a unit of its own.
        _wstring* w = string_create3(reinterpret_cast<const uint8_t*>(c.name.data()), 0,
                                     static_cast<int>(c.name.size()), 3);
        EXPECT_EQ(safename_is_plain_w(w), c.plain);
        object_free(&w->head);
    }
    EXPECT_EQ(safename_is_plain(nullptr), 0);
    EXPECT_EQ(safename_is_plain_w(nullptr), 0);
}

}  // namespace
