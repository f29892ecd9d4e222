// Avatar equipment: ".ep" files read whole or refused whole, entries hung on
// the wearer's hooks only for its body, key replacement, equipment animates
// on their own clock, frames beyond a table, sprites hung on hooks, and the
// allocation failure sweep of a read.
// test-labels: sweep
#include "kavro/sprite/equipments.h"

#include <gtest/gtest.h>

#include "tests/support/sweep.h"

#include <vector>

#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spriteservices.h"
#include "lib/hashtable.h"
#include "tests/image/animateset_fixture.h"
#include "tools/epwriter.h"

namespace {

using namespace animateset_test;
using namespace fixtures;

// The clock of the equipment. The body's tick is passed to draw_body separately, so the two can be
// moved independently.
int g_frame = 0;
std::vector<std::pair<_object*, int>> g_spriteDraws;  // sprite, x

// The wearer: frame 0 image frame 0 (40 x 30), frame 1 image frame 1; hook
// ids 7 and 200 at (10, 5) and (-4, 2) in both frames. Animate 0 shows frame
// 0 for 2 ticks, then frame 1.
_RukAnimateSet* body_set(_imageset* image, const char* bodyName) {
    CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 0, 0}}, {{0, 1, 0, 0, 0}}};
    s.animates = {{{0, 0, 0, 2}, {1, 0, 0, 2}}};
    s.imageNames = {"pieces"};
    _RukAnimateSet* set = make_set(s, image);
    BodyLayoutDesc b;
    b.hooks = 2;
    // Both hooks stand at the same place in both frames, so a difference between body frames can
    // only come from the frame tables of the equipment.
    b.frames = {{{7, 10, 5, 5}, {200, -4, 2, 5}}, {{7, 10, 5, 5}, {200, -4, 2, 5}}};
    _bytearr* layout = to_bytearr(body_layout_write(b));
    _wstring* name = string_create4(bodyName);
    // The name given here is what the entries' body names are matched against. Name and layout are
    // released whether or not this succeeds; on failure the set goes too and the caller gets null.
    const int ok = RukAnimateSet_createBody(set, name, layout);
    release(name);
    release(layout);
    if (!ok) {
        release(set);
        return nullptr;
    }
    return set;
}

// The equipment's own set: animate 0 is image frame 1 (8 x 6) for 6 ticks,
// then image frame 2 (12 x 12) for 6 (length 12); animate 1 is frame 2.
Bytes equip_ctn() {
    CtnDesc s;
    s.version = 2;
    // Image frames 1 and 2 differ in size from each other and from the body's 40 x 30, so a quad's
    // size alone tells which piece was drawn.
    s.frames = {{{0, 1, 0, 0, 0}}, {{0, 2, 0, 0, 0}}};
    s.animates = {{{0, 0, 0, 6}, {1, 0, 0, 6}}, {{1, 0, 0, 3}}};
    s.imageNames = {"pieces"};
    return ctn_write(s);
}

// The list in each entry is indexed by the body's frame and gives the equipment animate to show,
// with 255 for nothing. Only the first and last entries fit the test body; the other two fail on
// the body name and on the hook id.
std::vector<EpEntryDesc> standard_entries() {
    return {{"body", 7, {0, 1}},        // hook 7: animate 0 on body frame 0, 1 on frame 1
            {"other", 7, {1, 1}},       // another body
            {"body", 99, {0, 0}},       // a hook the body does not have
            {"body", 200, {255, 0}}};   // nothing on frame 0
}

EpDesc standard_file(std::vector<EpEntryDesc> entries = standard_entries()) {
    EpDesc d;
    // The order of the items counts: an entry block takes the animation set read before it, so the
    // entries come last.
    d.items = {{"eq.ruk", 0, palette_image()}, {"eq.ctn", 1, equip_ctn()}, {"eq.eqpc", 0, ep_entry_block(entries)}};
    return d;
}

// Loaded and bound into the "role" pool, as the animation cache does.
_equipmentset* load(const Bytes& file, const char* name = "armour.ep") {
    _bytearr* bytes = to_bytearr(file);
    _wstring* n = string_create4(name);
    // A refused file gives null, and binding is skipped. The name and the bytes are released in
    // both cases, and the caller owns the returned set.
    auto* set = reinterpret_cast<_equipmentset*>(equipmentset_load_new(n, bytes));
    if (set)
        equipmentset_bind_textures(&set->head, n);
    release(n);
    release(bytes);
    return set;
}

class EquipmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedServices = SPRITE_SERVICES;
        savedSprites = EQUIPMENT_SPRITE_OPS;
        SpriteServices s = {};
        s.frameCounter = [] { return g_frame; };
        sprite_services_install(s);
        // The hung "sprites" in these tests are plain integers, so drawing is replaced by a note
        // of which object was asked for and at what x.
        EQUIPMENT_SPRITE_OPS.draw = [](_object* sprite, _graphic*, int x, int) {
            g_spriteDraws.push_back({sprite, x});
        };
        g_spriteDraws.clear();
        g_frame = 0;
        canvas = new CGLGraphics(256);
        image = bound_imageset();
        ASSERT_NE(image, nullptr);
        body = body_set(image, "body");
        ASSERT_NE(body, nullptr);
        key = string_create4("armour");
    }
    void TearDown() override {
        release(key);
        release(body);
        release(image);
        object_free(canvas->asObject());
        CGLTextureManager::destroy();
        // Both global tables are restored after the releases, which thus still run with the stubs
        // in place.
        SPRITE_SERVICES = savedServices;
        EQUIPMENT_SPRITE_OPS = savedSprites;
    }
    // Sizes of the quads drawn for the body's animate at a tick.
    std::vector<std::pair<float, float>> draw_body(_equipments* record, int tick) {
        // Set again on each call, so that the record passed in is the one painting. The body's own
        // quad comes first in the result and the equipment after it.
        RukAnimateSet_setHookPainter(body, &record->head);
        canvas->clear();
        RukAnimateSet_drawAnimateFrame(body, canvas->asGraphic(), 0, tick, 100, 100);
        std::vector<std::pair<float, float>> sizes;
        // Each quad is four vertices.
        for (int q = 0; q < canvas->getVertexCount() / 4; ++q) {
            Box b = recorded_box(canvas, q * 4);
            Box only{b.left, b.top, b.right, b.bottom};
            if (q * 4 + 4 < canvas->getVertexCount()) {
                // recorded_box runs to the end: take this quad alone
                only = {1e9f, 1e9f, -1e9f, -1e9f};
                const _VERTEX* v = canvas->getVertexBuffer()->head();
                for (int i = q * 4; i < q * 4 + 4; ++i) {
                    only.left = std::min(only.left, v[i].x);
                    only.right = std::max(only.right, v[i].x);
                    // The vertex buffer holds y with its sign turned, so it is negated to get back
                    // to downward coordinates, and top becomes the smaller value.
                    only.top = std::min(only.top, -v[i].y);
                    only.bottom = std::max(only.bottom, -v[i].y);
                }
            }
            sizes.push_back({only.right - only.left, only.bottom - only.top});
        }
        return sizes;
    }

    SpriteServices savedServices{};
    EquipmentSpriteOps savedSprites{};
    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* body = nullptr;
    _wstring* key = nullptr;
};

TEST_F(EquipmentTest, AFileReadsIntoEntriesWithTheCurrentAnimationSet) {
    _equipmentset* set = load(ep_write(standard_file()));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(string_equals_with_char(set->name, "armour.ep"));
    ASSERT_EQ(set->bodyNames->length, 4);
    // Entries for other bodies are kept on reading. Whether an entry suits the wearer is decided
    // only when the set is equipped.
    EXPECT_TRUE(string_equals_with_char(reinterpret_cast<_wstring*>(set->bodyNames->data[1]), "other"));
    EXPECT_EQ(std::vector<int>(set->hookIds->data, set->hookIds->data + 4), (std::vector<int>{7, 7, 99, 200}));
    auto* map = reinterpret_cast<_equipmentanimatemap*>(set->animateMaps->data[3]);
    ASSERT_NE(map->animateSet, nullptr);
    EXPECT_EQ(RukAnimateSet_getAnimateLength(map->animateSet, 0), 12);
    ASSERT_EQ(map->frameTable->length, 2);
    // Read as unsigned, so the "nothing" mark compares as 255 whatever the sign of the array's
    // element type.
    EXPECT_EQ(static_cast<uint8_t>(map->frameTable->data[0]), 255);

    // Blocks of more than ten entries, and an entry block before any set.
    std::vector<EpEntryDesc> many(25, EpEntryDesc{"body", 7, {0}});
    EpDesc d;
    // One early entry and a block of 25 add up to 26. The early one is kept although no set had
    // been read yet, so its map has none, and code using maps must allow for that.
    d.items = {{"early", 0, ep_entry_block({{"body", 7, {0}}})}, {"more", 0, ep_entry_block(many)}};
    _equipmentset* big = load(ep_write(d));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->bodyNames->length, 26);
    EXPECT_EQ(reinterpret_cast<_equipmentanimatemap*>(big->animateMaps->data[0])->animateSet, nullptr);
    release(big);
    release(set);
}

TEST_F(EquipmentTest, TruncatedOrOvercountedFilesAreRefusedWhole) {
    const Bytes good = ep_write(standard_file());
    // Every proper prefix is tried, from the empty file to one byte short, so a cut inside any
    // count, length or block is covered.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        _equipmentset* set = load(cut);
        EXPECT_EQ(set, nullptr) << "prefix of " << n << " bytes";
        // Normally null here; it matters only when the expectation fails and a set did come back.
        release(set);
    }
    // Each case changes a single thing in the standard file, so a refusal can be put down to that
    // one change.
    struct Case {
        const char* what;
        EpDesc desc;
    } cases[] = {
        {"more items than the file holds", [] { EpDesc d = standard_file(); d.itemCount = 4; return d; }()},
        {"an item longer than the file", [] { EpDesc d = standard_file(); d.items[2].length = 5000; return d; }()},
        {"a negative item length", [] { EpDesc d = standard_file(); d.items[2].length = 0x80000000LL; return d; }()},
        {"a frame table longer than its block", [] {
             std::vector<EpEntryDesc> e = standard_entries();
             // The last entry claims 60 table bytes and has two. Being last, it has nothing behind
             // it in the block that could be taken for the rest of the table.
             e[3].frameCount = 60;
             return standard_file(e);
         }()},
        {"more entries than the block holds", [] {
             EpDesc d = standard_file();
             // Raises the entry count at the head of the block to 9 while only four entries
             // follow.
             d.items[2].data[0] = 9;
             return d;
         }()},
        {"a picture that does not decode", [] { EpDesc d = standard_file(); d.items[0].data = {1, 2, 3}; return d; }()},
        {"a set that does not decode", [] { EpDesc d = standard_file(); d.items[1].data = {0, 1}; return d; }()},
    };
    for (const Case& c : cases) {
        _equipmentset* set = load(ep_write(c.desc));
        EXPECT_EQ(set, nullptr) << c.what;
        release(set);
    }
    // A refused file leaves a loaded set as it was.
    _equipmentset* set = load(good);
    _bytearr* bad = to_bytearr(Bytes(good.begin(), good.end() - 1));
    _wstring* other = string_create4("other.ep");
    // Loading into a set already in use must read everything before it changes anything: the
    // failure comes on the last byte, and the name and all four entries are still the old ones.
    EXPECT_EQ(equipmentset_load(set, other, bad), 0);
    EXPECT_TRUE(string_equals_with_char(set->name, "armour.ep"));
    EXPECT_EQ(set->bodyNames->length, 4);
    release(other);
    release(bad);
    release(set);
}

TEST_F(EquipmentTest, OnlyTheWearersEntriesHangAndRunOnTheirOwnClock) {
    _equipmentset* set = load(ep_write(standard_file()));
    _equipments* record = equipments_create(body);
    // Creating the record already makes it the body's hook painter.
    EXPECT_EQ(body->hookPainter, &record->head);
    // The return value is the set the key held before, so it is null the first time.
    EXPECT_EQ(equipments_equip(record, key, set), nullptr);
    EXPECT_TRUE(equipments_is_equiped(record, key));
    ASSERT_NE(record->hookMaps, nullptr);
    // One slot for each hook of the body, in the body's order: slot 0 is hook 7 and slot 1 is hook
    // 200. The entries for "other" and for hook 99 get no slot.
    ASSERT_EQ(record->hookMaps->length, 2);
    EXPECT_EQ(record->hookMaps->data[0], set->animateMaps->data[0]) << "hook 7 from the body's entry";
    EXPECT_EQ(record->hookMaps->data[1], set->animateMaps->data[3]);

    // Body frame 0: the body piece and hook 7's animate 0 (hook 200 shows 255).
    struct Case {
        int frameCounter;
        std::pair<float, float> equipment;
    } cases[] = {{0, {8, 6}}, {5, {8, 6}}, {7, {12, 12}}, {13, {8, 6}}, {19, {12, 12}}};
    // The body stays at tick 0 while only the frame counter moves. The equipment animate is 12
    // ticks long and changes picture at 6, so 13 counts as 1 (first picture) and 19 as 7 (second
    // picture).
    for (const Case& c : cases) {
        g_frame = c.frameCounter;
        auto sizes = draw_body(record, 0);
        ASSERT_EQ(sizes.size(), 2u) << c.frameCounter;
        EXPECT_EQ(sizes[1], c.equipment) << "frame counter " << c.frameCounter;
    }
    // Body frame 1: hook 7's animate 1 (12 x 12) and hook 200's animate 0.
    g_frame = 0;
    // Body tick 2 is the first tick of body frame 1. There hook 200's table gives 0 instead of
    // 255, so a third quad joins the body piece and hook 7.
    auto sizes = draw_body(record, 2);
    EXPECT_EQ(sizes.size(), 3u);

    // Finds the key from the name of the set worn under it. The caller releases the returned
    // string.
    _wstring* partName = equipments_getKeyName(record, set->name);
    EXPECT_TRUE(string_equals(partName, key));
    release(partName);
    // The body outlives this record, so the painter is taken off before the record is released.
    RukAnimateSet_setHookPainter(body, nullptr);
    release(record);
    release(set);
}

TEST_F(EquipmentTest, AKeyThatHeldASetGivesItBackAndItsHooksAreReplaced) {
    _equipmentset* first = load(ep_write(standard_file()));
    // This set has an entry for hook 200 only, so anything left on hook 7 after the exchange would
    // be a remainder of the first set.
    _equipmentset* second = load(ep_write(standard_file({{"body", 200, {0, 0}}})));
    _equipments* record = equipments_create(body);
    release(equipments_equip(record, key, first));
    // The replaced set is handed back with a reference for the caller, which is why it is released
    // in addition to the test's own one.
    _equipmentset* back = equipments_equip(record, key, second);
    EXPECT_EQ(back, first);
    EXPECT_EQ(record->hookMaps->data[0], nullptr) << "the first set's hook 7 is taken off";
    EXPECT_EQ(record->hookMaps->data[1], second->animateMaps->data[0]);
    release(back);
    back = equipments_unequip(record, key);
    EXPECT_EQ(back, second);
    EXPECT_FALSE(equipments_is_equiped(record, key));
    EXPECT_EQ(record->hookMaps->data[1], nullptr);
    // The key is empty by now, and taking off nothing gives null.
    EXPECT_EQ(equipments_unequip(record, key), nullptr);
    release(back);
    RukAnimateSet_setHookPainter(body, nullptr);
    release(record);
    release(first);
    release(second);
}

TEST_F(EquipmentTest, FramesBeyondTheTableOr255DrawNothing) {
    _equipmentset* set = load(ep_write(standard_file()));
    auto* map = reinterpret_cast<_equipmentanimatemap*>(set->animateMaps->data[3]);  // {255, 0}
    // Frame 0 is in the table but holds 255; 2, 255 and 100000 lie past its two entries, and -1
    // lies before them. All of these must be caught before the table is indexed or an animate
    // looked up.
    for (int bodyFrame : {0, 2, 255, 100000, -1}) {
        canvas->clear();
        equipmentanimatemap_paint_hook(map, canvas->asGraphic(), bodyFrame, 0, 0, 0);
        EXPECT_EQ(canvas->getVertexCount(), 0) << bodyFrame;
        _intarr* box = intarr_create(4);
        equipmentanimatemap_get_box(map, bodyFrame, box);
        EXPECT_EQ(box->data[2], 0);
        release(box);
        // Left without values on purpose: when the search returns 0 only that result is looked at,
        // not the coordinates.
        int x, y, a;
        EXPECT_EQ(equipmentanimatemap_findParticleHookPoint(map, bodyFrame, nullptr, &x, &y, &a), 0);
    }
    canvas->clear();
    // The counterpart: frame 1 maps to animate 0, and the same map draws one quad of four
    // vertices. The empty results above are therefore due to the frame numbers.
    equipmentanimatemap_paint_hook(map, canvas->asGraphic(), 1, 0, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 4);
    release(set);
}

TEST_F(EquipmentTest, HungSpritesAreKeptByKeyAndDrawnOnlyOnHooksTheBodyHas) {
    _equipments* record = equipments_create(body);
    _integer* mount = integer_create(1);
    _integer* pet = integer_create(2);
    _wstring* petKey = string_create4("pet");
    EXPECT_EQ(equipments_equip_sprite(record, key, 7, &mount->head), nullptr);
    // The body has no hook 99. The sprite is still accepted and counts as equipped under its key,
    // but it is never drawn.
    EXPECT_EQ(equipments_equip_sprite(record, petKey, 99, &pet->head), nullptr);
    EXPECT_TRUE(equipments_is_equiped(record, petKey));
    draw_body(record, 0);
    ASSERT_EQ(g_spriteDraws.size(), 1u);
    EXPECT_EQ(g_spriteDraws[0].first, &mount->head);
    // The body is drawn at x 100 and hook 7 lies 10 to the right.
    EXPECT_EQ(g_spriteDraws[0].second, 110);
    EXPECT_EQ(equipments_unequip(record, key), nullptr) << "a sprite is not handed back";
    g_spriteDraws.clear();
    draw_body(record, 0);
    EXPECT_TRUE(g_spriteDraws.empty());
    RukAnimateSet_setHookPainter(body, nullptr);
    release(record);
    release(petKey);
    release(mount);
    release(pet);
}

TEST_F(EquipmentTest, APlayerMakesItsRecordAtTheFirstEquipAndEmptiesItOnRelease) {
    _equipmentset* set = load(ep_write(standard_file()));
    _wstring* name = string_create4("body");
    _animateplayer* p = animateplayer_create(name);
    // Before init the player has no body set and no equipment record, and both questions must
    // still be answered.
    EXPECT_EQ(animateplayer_unequip(p, key), nullptr);
    EXPECT_FALSE(animateplayer_is_equiped(p, key));
    animateplayer_init(p, body);
    EXPECT_EQ(animateplayer_equip(p, key, set), nullptr);
    ASSERT_NE(p->equipments, nullptr);
    EXPECT_TRUE(animateplayer_is_equiped(p, key));
    _animateplayer* copy = animateplayer_get_copy(p);
    EXPECT_EQ(copy->equipments, p->equipments) << "shared by reference";
    // Empties the record rather than just letting go of it: the key is gone and the body set is
    // cleared. The copy points at the same record, so it loses its equipment as well. The player
    // object itself remains usable until release(p).
    animateplayer_release(p, &p->head);
    EXPECT_FALSE(animateplayer_is_equiped(p, key));
    EXPECT_EQ(reinterpret_cast<_equipments*>(p->equipments)->bodySet, nullptr);
    release(copy);
    release(p);
    release(name);
    RukAnimateSet_setHookPainter(body, nullptr);
    release(set);
}

// What a read equipment set holds: per entry its body, hook and frame table.
std::string equipment_text(_equipmentset* set) {
    // Missing arrays and names are written as -1 and a map without a set as "-", so a half-read
    // set gives a differing text instead of a crash.
    std::string s = "entries " + std::to_string(set->bodyNames ? set->bodyNames->length : -1);
    for (int i = 0; set->bodyNames && i < set->bodyNames->length; ++i) {
        auto* map = set->animateMaps ? reinterpret_cast<_equipmentanimatemap*>(set->animateMaps->data[i]) : nullptr;
        auto* body = reinterpret_cast<_wstring*>(set->bodyNames->data[i]);
        s += "\n" + std::to_string(body ? body->length : -1) + " hook " +
             std::to_string(set->hookIds ? set->hookIds->data[i] : -1) + (map && map->animateSet ? " set" : " -");
        for (int k = 0; map && map->frameTable && k < map->frameTable->length; ++k)
            s += " " + std::to_string(static_cast<uint8_t>(map->frameTable->data[k]));
    }
    return s;
}

// Every allocation of reading and binding an ".ep" file failing in turn:
// the set is refused, or read as in the clean run.
TEST_F(EquipmentTest, SweepEveryAllocationOfARead) {
    // Built before the sweep, so the allocations made to fail are those of loading and not those
    // of writing the file.
    const Bytes file = ep_write(standard_file());
    kavro_test::Sweep<_equipmentset> s;
    s.what = "equipment set";
    s.make = [&] { return load(file); };
    s.describe = equipment_text;
    // Binding puts textures into the shared manager. Destroying it keeps what one run left there
    // from changing the allocations of another.
    s.settle = [] { CGLTextureManager::destroy(); };
    kavro_test::run_sweep(s);
}

}  // namespace
