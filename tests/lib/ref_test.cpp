// test-links: lib
// The counted-reference holder: it drops what it holds on every way out of
// a scope, hands a reference out on release(), moves without a second drop,
// takes a reference of its own on addref(), and release_field clears the field it drops.
#include "lib/ref.h"

#include <gtest/gtest.h>

#include "lib/memory.h"
#include "lib/string.h"

namespace {

int count_of(_wstring* s) { return s->head.count; }

TEST(Ref, DropsOnEveryExitAndHandsOutOnRelease) {
    MemoryStats before = Memory_Stats();
    _wstring* s = string_create4("held");
    object_addref(&s->head);  // the test's own reference
    auto early = [&](bool out) {
        Ref<_wstring> r(reinterpret_cast<_wstring*>(object_addref(&s->head)));
        if (out)
            return 1;
        return 2;
    };
    EXPECT_EQ(early(true), 1);
    EXPECT_EQ(early(false), 2);
    EXPECT_EQ(count_of(s), 2) << "each scope gave its reference back";

    Ref<_wstring> a(reinterpret_cast<_wstring*>(object_addref(&s->head)));
    Ref<_wstring> b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), s);
    EXPECT_EQ(count_of(s), 3) << "a move takes no reference";
    _wstring* out = b.release();
    EXPECT_EQ(out, s);
    EXPECT_EQ(count_of(s), 3) << "release hands the reference out";
    object_free(&out->head);

    {
        Ref<_wstring> shared = Ref<_wstring>::addref(s);
        EXPECT_EQ(shared.get(), s);
        EXPECT_EQ(count_of(s), 3) << "addref takes a reference of its own";
        EXPECT_FALSE(Ref<_wstring>::addref(nullptr)) << "a null borrow holds nothing";
    }
    EXPECT_EQ(count_of(s), 2) << "and gives it back";

    _wstring* field = s;
    release_field(field);
    EXPECT_EQ(field, nullptr);
    object_free(&s->head);
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
}

}  // namespace
