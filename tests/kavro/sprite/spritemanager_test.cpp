// The sprite registry: lookup by instance id (shared ids), the tick's order,
// deferred removal that waits for a sprite that still plays, immediate
// removal, and clearing that cuts the sprites' links first.
#include "kavro/sprite/spritemanager.h"

#include "kavro/sprite/spriteservices.h"
#include "lib/vector.h"
#include "tests/kavro/sprite/walker_fixture.h"

namespace {

using namespace sprite_test;

// The lambdas in these tests capture nothing, so they reach the registry through this global and
// not through the fixture's member.
SpriteManager* g_registry = nullptr;

struct RegistryTest : WalkerTest {
    SpriteManager* registry = nullptr;
    Walker a{"a"}, b{"b"}, c{"c"};
    void SetUp() override {
        WalkerTest::SetUp();
        registry = new SpriteManager();
        g_registry = registry;
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
        a.id = 1;
        b.id = 2;
        c.id = 3;
        for (Walker* w : {&a, &b, &c})
            registry->AddSprite(w->sprite());
        // Each test compares the whole log, so anything written during setup has to go first.
        log().clear();
    }
    void TearDown() override {
        // The walkers are members of the fixture and outlive this call, so the registry never
        // holds a destroyed walker.
        delete registry;
        g_registry = nullptr;
        WalkerTest::TearDown();
    }
    // GetSprite hands out a reference that the caller must give back. After the release only the
    // pointer value is compared, so the sprite is not touched again. An unknown id gives null and
    // skips the release.
    bool found(int id, Walker& w) {
        _gamesprite* s = registry->GetSprite(id);
        if (s)
            object_free(reinterpret_cast<_object*>(s));
        return s == w.sprite();
    }
};

TEST_F(RegistryTest, SpritesAreFoundByIdAndCycledInRegistrationOrder) {
    EXPECT_EQ(SpriteManager::getInstance(), registry);
    EXPECT_TRUE(found(2, b));
    EXPECT_EQ(registry->GetSprite(99), nullptr);
    EXPECT_EQ(a.h.head.count, 1002);  // the list and the table
    registry->Cycle();
    EXPECT_EQ(log(), (std::vector<std::string>{"cycle a", "cycle b", "cycle c"}));
}

TEST_F(RegistryTest, ASharedIdKeepsTheOtherSpritesEntryWhenOneGoes) {
    Walker twin{"twin"};
    twin.id = 2;
    registry->AddSprite(twin.sprite());
    EXPECT_TRUE(found(2, twin));  // the later one wins the table
    EXPECT_EQ(vector_size(registry->spriteList()), 4);

    // Both sprites have id 2, but the table holds twin. Removing b must therefore compare the
    // sprite and not just the id, or twin would vanish from the lookup.
    registry->DoDestorySprite(b.sprite());  // not the table's entry
    EXPECT_TRUE(found(2, twin));
    registry->DoDestorySprite(twin.sprite());
    EXPECT_EQ(registry->GetSprite(2), nullptr);
    EXPECT_EQ(vector_size(registry->spriteList()), 2);
    // 1000 is a walker's count with no registry reference left, so list and table have both let
    // go.
    EXPECT_EQ(b.h.head.count, 1000);
    EXPECT_EQ(twin.h.head.count, 1000);
}

TEST_F(RegistryTest, RemovalDetachesThenGivesTheLayersBack) {
    registry->DoDestorySprite(b.sprite());
    EXPECT_EQ(log(), (std::vector<std::string>{"detach b", "clear b"}));
    EXPECT_EQ(registry->GetSprite(2), nullptr);
    // Null is ignored by both calls: nothing is queued and nothing is logged.
    registry->DoDestorySprite(nullptr);
    registry->RequestDestorySprite(nullptr);
    EXPECT_EQ(vector_size(registry->destroyQueue()), 0);
    log().clear();
    registry->Cycle();
    EXPECT_EQ(log(), (std::vector<std::string>{"cycle a", "cycle c"}));
}

TEST_F(RegistryTest, AQueuedSpriteStaysUntilItMayGo) {
    // With removable at 0 the sprite refuses to go, so its request stays queued and is tried again
    // on each tick.
    b.removable = 0;
    registry->RequestDestorySprite(b.sprite());
    registry->RequestDestorySprite(c.sprite());
    // The queue is worked through before the sprites are cycled, which is why c is detached ahead
    // of "cycle a" and gets no cycle of its own.
    registry->Cycle();
    // c goes at once; b is still cycled while it plays.
    EXPECT_EQ(log(), (std::vector<std::string>{"detach c", "clear c", "cycle a", "cycle b"}));
    EXPECT_EQ(vector_size(registry->destroyQueue()), 1);
    log().clear();
    registry->Cycle();
    EXPECT_EQ(log(), (std::vector<std::string>{"cycle a", "cycle b"}));

    b.removable = 1;
    log().clear();
    registry->Cycle();
    EXPECT_EQ(log(), (std::vector<std::string>{"detach b", "clear b", "cycle a"}));
    EXPECT_EQ(vector_size(registry->destroyQueue()), 0);
    EXPECT_EQ(b.h.head.count, 1000);
}

TEST_F(RegistryTest, ClearCutsEveryLinkAndLetsGoOfEverySprite) {
    // Sprite a is now both listed and queued, yet Clear must detach it only once. Unlike
    // DoDestorySprite, Clear logs no "clear" entries.
    registry->RequestDestorySprite(a.sprite());
    registry->Clear();
    EXPECT_EQ(log(), (std::vector<std::string>{"detach a", "detach b", "detach c"}));
    EXPECT_EQ(vector_size(registry->spriteList()), 0);
    EXPECT_EQ(vector_size(registry->destroyQueue()), 0);
    EXPECT_EQ(registry->GetSprite(1), nullptr);
    for (Walker* w : {&a, &b, &c})
        EXPECT_EQ(w->h.head.count, 1000) << w->name;
}

// A sprite whose cycle removes the sprite after it: the tick takes the size
// anew and does not visit it.
TEST_F(RegistryTest, ASpriteRemovedDuringTheTickIsNotCycled) {
    // Only a's own method is replaced. The reference from GetSprite keeps b valid through its
    // removal and is given back last.
    a.h.methods.cycle = [](_sprite*) {
        log().push_back("cycle a");
        _gamesprite* found = g_registry->GetSprite(2);
        g_registry->DoDestorySprite(found);
        object_free(reinterpret_cast<_object*>(found));
    };
    registry->Cycle();
    // Removing b moves c from index 1 + 1 to index 1, and c must still get its turn in this tick.
    EXPECT_EQ(log(), (std::vector<std::string>{"cycle a", "detach b", "clear b", "cycle c"}));
}

TEST(RegistryKeys, KeysAndTheirWords) {
    _integer* key = SpriteManager::GetSpriteKey(77);
    EXPECT_EQ(key->value, 77);
    object_free(&key->head);
    // The first word of the pair is the id and the second the type; different values show up a
    // swap.
    _longger* pair = longger_create(5, 9);
    EXPECT_EQ(SpriteManager::GetSpriteKeyId(pair), 5);
    EXPECT_EQ(SpriteManager::GetSpriteKeyType(pair), 9);
    object_free(&pair->head);
}

}  // namespace
