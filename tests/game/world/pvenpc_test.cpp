// NPCs made from the map package's records by the game call: one from a
// script's record {instance id, x, y, image id}, placed, with its animation
// named by the image id and its head strings shown, kept by the registry;
// nothing for a record too short or without a package.
#include <gtest/gtest.h>

#include "game/syscalls/syscall_widgets.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/sprite.h"
#include "kavro/world/GameView.h"
#include "tests/game/world/sprite_fixture.h"

namespace {

class PveNpcTest : public game_test::SpritesTest {
protected:
    // Builds the argument as a script would pass it: an integer array behind a VM handle. The
    // local reference can be dropped at once because the handle keeps the array alive, until
    // TearDown frees it.
    int record(std::vector<int> words) {
        _intarr* r = intarr_create(static_cast<int>(words.size()));
        for (size_t i = 0; i < words.size(); ++i)
            r->data[i] = words[i];
        const int h = uivm_realize(worldVm, uivm_makeTempObject(worldVm, reinterpret_cast<_object*>(r)));
        object_free(reinterpret_cast<_object*>(r));
        handles_.push_back(h);
        return h;
    }
    int call(int h, int number = SC_CREATE_PVE_NPC) {
        // The handle is the first argument word, and the other fifteen are 0.
        int32_t words[16] = {h};
        return syscall_widgets(worldVm, number, words);
    }
    // The handles go first, while the VM still exists. The game must also let go of the world
    // before the base TearDown, which frees the world some steps before it deletes the game.
    void TearDown() override {
        for (int h : handles_)
            uivm_freeAddr(worldVm, h);
        game->world = nullptr;
        SpritesTest::TearDown();
    }
    std::vector<int> handles_;
};

TEST_F(PveNpcTest, ARecordMakesOnePlacedNpcWithItsAnimation) {
    // The fixture has already made a world, but the call looks at the one of the game object,
    // which is still unset.
    EXPECT_EQ(call(record({5001, 30, 40, 77})), 0) << "no world yet: nothing";
    EXPECT_EQ(registry->GetSprite(5001), nullptr);
    game->world = world;
    EXPECT_EQ(call(record({5001, 30, 40, 77})), 0);
    _gamesprite* g = registry->GetSprite(5001);
    ASSERT_NE(g, nullptr);
    _sprite* s = &g->base;
    EXPECT_EQ(s->head.tag, TAG_GAMENPC);
    EXPECT_EQ((std::vector<int>{s->x, s->y}), (std::vector<int>{30, 40}));
    EXPECT_EQ(s->headStringsShown, 1);
    ASSERT_EQ(vector_size(s->layerPlayers), 1);
    auto* player = reinterpret_cast<_animateplayer*>(vector_get_noref(s->layerPlayers, 0));
    // The name comes back as a reference for the caller to free, unlike the player above, which is
    // only borrowed from the list.
    _wstring* name = animateplayer_get_animate_name(player);
    EXPECT_EQ(utf8_of(name), "77.ctn");
    object_free(reinterpret_cast<_object*>(name));
    EXPECT_EQ(animateplayer_get_animate_index(player), 0);
    EXPECT_EQ(animateplayer_is_shown(player), 1);
    object_free(&s->head);  // the lookup's; the fixture's leak check sees the rest go

    // Three words, so the image id is missing.
    EXPECT_EQ(call(record({5002, 1, 2})), 0);
    EXPECT_EQ(registry->GetSprite(5002), nullptr) << "a record too short";
    EXPECT_EQ(call(0), 0) << "no package: no list";
}

TEST_F(PveNpcTest, AScreenPositionIsTheDrawOffsetPlusThePositionTimesTheScale) {
    game->world = world;
    call(record({5003, 30, 40, 9}));
    _gamesprite* g = registry->GetSprite(5003);
    ASSERT_NE(g, nullptr);
    const int npc = uivm_realize(worldVm, uivm_makeTempObject(worldVm, &g->base.head));
    handles_.push_back(npc);
    // Drops the reference from the lookup. The registry still holds the NPC, so the handle remains
    // usable in the calls below.
    object_free(&g->base.head);
    EXPECT_EQ(call(npc, SC_SPRITE_SCREEN_POSITION), 0) << "no view";
    world->view = GameView_create(nullptr);
    GameView_setScale(world->view, 1.5f);
    world->scrollX = 5;
    world->scrollY = -3;
    const int at = call(npc, SC_SPRITE_SCREEN_POSITION);
    auto* xy = reinterpret_cast<_intarr*>(uivm_followPointer(worldVm, at));
    ASSERT_TRUE(object_has_tag(&xy->head, TAG_INTARR));
    // x is (30 + 5) * 1.5 = 52.5 and y is (40 - 3) * 1.5 = 55.5. Both lose their fraction, where
    // rounding to the nearest would make y 56.
    EXPECT_EQ((std::vector<int>{xy->data[0], xy->data[1]}), (std::vector<int>{52, 55})) << "35 and 37 times 1.5";
    // A handle of 0 names no sprite and gives 0, even now that there is a view.
    EXPECT_EQ(call(0, SC_SPRITE_SCREEN_POSITION), 0);
}

}  // namespace
