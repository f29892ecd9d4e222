// The sprite model: directions, layers and their regrouping, equipment keys
// and pending equips, anchors of attached players, the box, head strings,
// the countdown, and what a hidden sprite still draws.
#include "kavro/sprite/sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/system/system.h"
#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/SystemUtils.h"
#include "config/gameconfig.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/equipments.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/PendingDrawItem.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/vector.h"
#include "tests/image/animateset_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tools/epwriter.h"

namespace {

using namespace animateset_test;
using namespace fixtures;

// Global, like the key list below, because the hooks that use them are captureless lambdas. SetUp
// resets both, so nothing carries over between tests.
_GameWorld g_world;
std::vector<std::string> g_okKeys;

// string_to_char returns a buffer that the caller frees; a null result becomes an empty string.
std::string narrow(_wstring* s) {
    char* c = string_to_char(s);
    std::string out = c ? c : "";
    Memory_Free(c);
    return out;
}

// Frame 0 is image frame 0 (40 x 30) at its origin, frame 1 image frame 1
// (8 x 6). With hooks (ids 7 and 200) when a body name is given.
_RukAnimateSet* layer_set(_imageset* image, const char* bodyName, const std::vector<CtnChunk>& chunks = {}) {
    CtnDesc s;
    s.version = 2;
    // Frame 0 is placed 30 up, so the foot of the 40 x 30 image rests on the sprite's position: a
    // sprite at (100, 80) has its box at (100, 50). Each frame has its own animate, so switching
    // the animate index switches the size.
    s.frames = {{{0, 0, 0, 0, -30}}, {{0, 1, 0, 0, 0}}};
    s.animates = {{{0, 0, 0, 4}}, {{1, 0, 0, 4}}};
    s.imageNames = {"pieces"};
    s.chunks = chunks;
    _RukAnimateSet* set = make_set(s, image);
    if (!bodyName || !set)
        return set;
    BodyLayoutDesc b;
    b.hooks = 2;
    // Both frames carry the same hooks in the same places, so something hung on hook 7 stays
    // attached when the animate changes.
    b.frames = {{{7, 10, 5, 5}, {200, -4, 2, 5}}, {{7, 10, 5, 5}, {200, -4, 2, 5}}};
    _bytearr* layout = to_bytearr(body_layout_write(b));
    _wstring* name = string_create4(bodyName);
    RukAnimateSet_createBody(set, name, layout);
    release(name);
    release(layout);
    return set;
}

// An equipment set with one entry, for the given body name and hook 7, which is a hook that
// layer_set provides. The body name must match the one given to the layer's set for the sword to
// go on.
_equipmentset* sword_set(const char* bodyName) {
    EpDesc d;
    d.items = {{"eq.eqpc", 0, ep_entry_block({{bodyName, 7, {0, 0}}})}};
    _bytearr* bytes = to_bytearr(ep_write(d));
    _wstring* name = string_create4("sword.ep");
    auto* set = reinterpret_cast<_equipmentset*>(equipmentset_load_new(name, bytes));
    release(name);
    release(bytes);
    return set;
}

// Gives each test a sprite with no layers, a bound image to build layers from, and a world whose
// view queues can be read back. Tests add layers or deliver resources, draw, and look at the
// canvas for what was drawn at once and at the queues for what was put off.
class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedWorld = WORLD_SERVICES;
        savedSprites = SPRITE_SERVICES;
        savedConfig = GAME_CONFIG;
        // On the heap, not a member, because TearDown has to delete it at a certain point: before
        // the sprite's reference count is checked.
        config = new GameConfig();
        GAME_CONFIG = config;
        engineclock_set(1000000);
        SpriteServices ss = {};
        // The frame number stands still for these tests; time is moved through the engine clock
        // instead.
        ss.frameCounter = [] { return 0; };
        sprite_services_install(ss);
        std::memset(static_cast<void*>(&g_world), 0, sizeof g_world);
        view = GameView_create(nullptr);
        g_world.view = view;
        WORLD_SERVICES.world = [] { return &g_world; };
        g_okKeys.clear();
        canvas = kavro_test::canvas_open(256, 256);
        graphic_set_font_height(g(), 20);
        // Read back after being set, and used in the expected values, so that the checks follow
        // the height the font really has.
        fontHeight = graphic_get_font_height(g());
        ASSERT_GT(fontHeight, 0);
        image = bound_imageset();
        ASSERT_NE(image, nullptr);
        s = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
        sprite_init(s);
        // These two slots are filled by hand. The first lets the sprite find its current layer,
        // the second logs the key of each layer reported as ready.
        s->methods.currentAnimatePlayer = sprite_get_current_animate_player;
        s->methods.animateOk = [](_sprite*, _wstring* key) { g_okKeys.push_back(narrow(key)); };
    }
    void TearDown() override {
        // Layers go before the sprite is destroyed, and the image they draw from is released after
        // both.
        sprite_clear_animates(s);
        sprite_destroy(s);
        release(image);
        release(view);
        kavro_test::canvas_close(canvas);
        GAME_CONFIG = savedConfig;
        // The count is checked after this, because references held by the cache would otherwise be
        // taken for a leak.
        delete config;  // the animation cache lets go of its owners
        EXPECT_EQ(s->head.count, 1) << "nothing else holds the sprite";
        Memory_Free(s);
        WORLD_SERVICES = savedWorld;
        SPRITE_SERVICES = savedSprites;
    }
    _graphic* g() { return canvas->asGraphic(); }
    // A shown layer player on its own set.
    _animateplayer* add_layer(const char* name, const char* bodyName = nullptr, bool current = true,
                              const std::vector<CtnChunk>& chunks = {}) {
        _wstring* n = string_create4(name);
        _RukAnimateSet* set = layer_set(image, bodyName, chunks);
        _animateplayer* p = animateplayer_create(n);
        animateplayer_init(p, set);
        animateplayer_set_shown(p, 1);
        // With `current` set the player also becomes the sprite's current layer, the one used when
        // no layer name is given.
        sprite_add_animate(s, p, current);
        release(set);
        release(n);
        release(p);  // the sprite holds it
        return p;
    }
    // Borrowed: the reference from the lookup is dropped at once, so the pointer is good while the
    // sprite keeps that layer.
    _animateplayer* layer(const char* name) {
        _wstring* n = string_create4(name);
        _animateplayer* p = sprite_get_animate_player(s, n);
        release(n);
        release(p);
        return p;
    }
    // Plays both halves of a resource load: the sprite asks for the resource under a key, then is
    // told that it has arrived. The object made stays the caller's to release.
    void ready(const char* key, const char* resource, _object* made) {
        _wstring* k = string_create4(key);
        _wstring* r = string_create4(resource);
        sprite_request_animate(s, k, r);
        sprite_animate_ready(s, r, made);
        release(k);
        release(r);
    }
    // Head strings shown with these settings (the other slots 0); the caller
    // releases the settings.
    _intarr* show_head_strings(int positionMode, int lineGap, int textStyle, int offsetY, int drawMode) {
        // The sprite keeps using this array, so a test may change a slot later and see it in the
        // next draw.
        _intarr* cfg = intarr_create(6);
        cfg->data[kHeadPositionMode] = positionMode;
        cfg->data[kHeadLineGap] = lineGap;
        cfg->data[kHeadTextStyle] = textStyle;
        cfg->data[kHeadOffsetY] = offsetY;
        cfg->data[kHeadDrawMode] = drawMode;
        sprite_set_head_string_config(s, cfg);
        sprite_set_head_string_show(s, 1);
        return cfg;
    }
    // The items are borrowed from the view's queue and are good until it is emptied.
    std::vector<_PendingDrawItem*> queued(bool top) {
        std::vector<_PendingDrawItem*> out;
        _vector* q = top ? view->topQueue : view->normalQueue;
        for (int i = 0; i < vector_size(q); ++i)
            out.push_back(reinterpret_cast<_PendingDrawItem*>(vector_get_noref(q, i)));
        return out;
    }

    WorldServices savedWorld{};
    SpriteServices savedSprites{};
    GameConfig* config = nullptr;
    GameConfig* savedConfig = nullptr;
    _GameView* view = nullptr;
    CGLGraphics* canvas = nullptr;
    int fontHeight = 0;
    _imageset* image = nullptr;
    _sprite* s = nullptr;
};

TEST_F(SpriteTest, CreatedWithItsDefaultsAndDirectionsAboveThreeStoreZero) {
    EXPECT_EQ(s->layerIndex, 2);
    EXPECT_EQ(s->x, -1000);
    EXPECT_EQ(s->shown, 1);
    EXPECT_EQ(s->tipFrame, -1);
    EXPECT_EQ(s->countdownColour, static_cast<int32_t>(0xFFFF0000u));
    ASSERT_EQ(s->countdownText->length, 2);
    EXPECT_EQ(s->methods.equip, sprite_equip);
    // A direction above 3 is replaced by 0, not reduced modulo 4: 7 gives 0, where a remainder
    // would give 3.
    for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 0}, {3, 3}, {4, 0}, {7, 0}, {255, 0}}) {
        EXPECT_EQ(sprite_set_dir(s, in), out) << in;
        EXPECT_EQ(sprite_get_dir(s), out);
    }
}

TEST_F(SpriteTest, RegroupSortsByLayerValueAndKeepsEqualOnesInOrder) {
    struct Case {
        std::vector<int> values, sorted;
    } cases[] = {{{3, 1, 2}, {1, 2, 3}}, {{1, 1}, {1, 1}}, {{2, 2, 1}, {1, 2, 2}}};
    for (const Case& c : cases) {
        sprite_clear_animates(s);
        std::vector<_animateplayer*> players;
        for (size_t i = 0; i < c.values.size(); ++i) {
            players.push_back(add_layer(("l" + std::to_string(i)).c_str()));
            // The value is set after the player was added, so the list is still in the order of
            // adding until the regroup below.
            players.back()->layer = c.values[i];
        }
        sprite_regroup_animate(s);
        std::vector<int> got;
        for (int i = 0; i < vector_size(s->layerPlayers); ++i)
            got.push_back(reinterpret_cast<_animateplayer*>(vector_get_noref(s->layerPlayers, i))->layer);
        EXPECT_EQ(got, c.sorted);
        // Equal values look the same in the sorted list, so the player itself is compared to show
        // that the two did not change places.
        if (c.values == std::vector<int>{1, 1}) {
            EXPECT_EQ(vector_get_noref(s->layerPlayers, 0), &players[0]->head) << "equal values stay";
        }
    }
}

TEST_F(SpriteTest, ExtensionsComeFromTheNamedLayerOrTheCurrentOne) {
    // The body is the current layer and has just an edge extension; the cape has just a head
    // extension and is not current. Asking without a layer name must therefore find EDGE and miss
    // HEAD, with no fall back to the cape.
    _animateplayer* body = add_layer("body", nullptr, true, {{"EDGE", chunk_edge({{-1, -1, 4, {{0, 1}}}}, false)}});
    _animateplayer* cape = add_layer("cape", nullptr, false, {{"HEAD", chunk_head(0, 1, 2, 3, 4)}});
    ASSERT_NE(body->animateSet->edgeExtension, nullptr);
    ASSERT_NE(cape->animateSet->headExtension, nullptr);
    const CRukAnimateSetExtension* bodyEdge = body->animateSet->edgeExtension;
    const CRukAnimateSetExtension* capeHead = cape->animateSet->headExtension;
    struct Case {
        const char* layer;  // nullptr: the current layer
        const char* type;
        const CRukAnimateSetExtension* found;
    } cases[] = {
        {"body", "EDGE", bodyEdge}, {"body", "HEAD", nullptr}, {"cape", "HEAD", capeHead},
        {"cape", "EDGE", nullptr},  {"hair", "EDGE", nullptr}, {nullptr, "EDGE", bodyEdge},
        {nullptr, "HEAD", nullptr},
    };
    for (const Case& c : cases) {
        _wstring* type = string_create4(c.type);
        if (c.layer) {
            _wstring* name = string_create4(c.layer);
            EXPECT_EQ(sprite_getAnimateSetExtension(s, name, type), c.found) << c.layer << " " << c.type;
            release(name);
        } else {
            EXPECT_EQ(sprite_getExtension(s, type), c.found) << "current " << c.type;
        }
        release(type);
    }
    // A null sprite is answered with null before the type is looked at.
    EXPECT_EQ(sprite_getExtension(nullptr, nullptr), nullptr);
}

TEST_F(SpriteTest, EquipmentKeysNameTheLayerAndTheEquipKey) {
    // The key is split at its underscores: the first part names the layer and the second the
    // equipment, and a third part is ignored. Without an underscore the whole key is the equipment
    // and the layer is \"body\". A lone underscore leaves an empty layer name and no equipment
    // key.
    struct Case {
        const char* key;
        const char* layer;
        const char* equipKey;  // null: none
    } cases[] = {
        {"weapon_sword", "weapon", "sword"},
        {"sword", "body", "sword"},
        {"a_b_c", "a", "b"},
        {"", "body", ""},
        {"_", "", nullptr},
    };
    for (const Case& c : cases) {
        _wstring* key = string_create4(c.key);
        // Both results are handed to the caller, who releases them.
        _wstring *layerName, *equipKey;
        sprite_split_key(key, &layerName, &equipKey);
        EXPECT_EQ(narrow(layerName), c.layer) << c.key;
        if (c.equipKey)
            EXPECT_EQ(narrow(equipKey), c.equipKey) << c.key;
        else
            EXPECT_EQ(equipKey, nullptr) << c.key;
        release(layerName);
        release(equipKey);
        release(key);
    }

    // Equipped on the layer the key names.
    _animateplayer* weapon = add_layer("weapon", "weapon");
    _animateplayer* body = add_layer("body", "body");
    _equipmentset* forWeapon = sword_set("weapon");
    _equipmentset* forBody = sword_set("body");
    // The prefix sends the sword to the weapon layer, so the body, which also has hook 7, must
    // stay without it.
    ready("weapon_sword", "sword.ep", &forWeapon->head);
    _wstring* sword = string_create4("sword");
    EXPECT_TRUE(animateplayer_is_equiped(weapon, sword));
    EXPECT_FALSE(animateplayer_is_equiped(body, sword));
    ready("sword", "sword.ep", &forBody->head);
    EXPECT_TRUE(animateplayer_is_equiped(body, sword));
    // Each delivery takes its request off the table, so a resource that arrives again finds nobody
    // waiting.
    EXPECT_EQ(hashtable_count(s->requests), 0);
    // Odd keys do nothing harmful.
    ready("_", "sword.ep", &forBody->head);
    ready("", "sword.ep", &forBody->head);
    _wstring* empty = string_create4("");
    // An empty key unequips nothing. The key without a prefix that follows goes to the body layer,
    // as it did when equipping.
    sprite_unequip(s, empty);
    sprite_unequip(s, sword);
    EXPECT_FALSE(animateplayer_is_equiped(body, sword));
    release(empty);
    release(sword);
    release(forWeapon);
    release(forBody);
}

TEST_F(SpriteTest, AnEquipmentSetBeforeItsBodyWaitsForABodyLayout) {
    _equipmentset* armour = sword_set("body");
    // There is no body layer yet to carry the sword, so the set is put aside instead of being
    // dropped.
    ready("sword", "sword.ep", &armour->head);
    ASSERT_EQ(vector_size(s->pendingEquips), 1);
    // A plain set under the layer's name does not take it.
    _RukAnimateSet* plain = layer_set(image, nullptr);
    // Arrives under the right key but has no hooks to hang anything on, so the sword goes on
    // waiting.
    ready("body", "plain.ctn", &plain->head);
    EXPECT_EQ(vector_size(s->pendingEquips), 1);
    _wstring* sword = string_create4("sword");
    EXPECT_FALSE(animateplayer_is_equiped(layer("body"), sword));
    // One with a body layout does.
    _RukAnimateSet* body = layer_set(image, "body");
    // This set has hooks under the name the sword asks for, so taking it as the body layer also
    // equips what was waiting.
    ready("body", "body.ak", &body->head);
    EXPECT_EQ(vector_size(s->pendingEquips), 0);
    _animateplayer* p = layer("body");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(animateplayer_is_equiped(p, sword));
    EXPECT_EQ(p->shown, 1);
    // Both body deliveries were reported, including the plain one; the sword that had to wait was
    // not.
    EXPECT_EQ(g_okKeys, (std::vector<std::string>{"body", "body"}));
    // Nobody asked for this one: it is handed back and nothing changes.
    _wstring* stray = string_create4("stray.ctn");
    sprite_animate_ready(s, stray, &plain->head);
    // Still one layer: the second body set took the place of the first, and the stray set was not
    // added.
    EXPECT_EQ(vector_size(s->layerPlayers), 1);
    release(stray);
    release(sword);
    release(plain);
    release(body);
    release(armour);
}

TEST_F(SpriteTest, AttachedPlayersSitAtTheirAnchorsAndAHiddenSpriteStillDrawsThem) {
    add_layer("body");
    sprite_set_position(s, 100, 80);
    _intarr* box = sprite_get_animate_box(s);
    // x, y, width and height: the frame starts 30 above the position, so y is 80 - 30 = 50.
    EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{100, 50, 40, 30}));
    // For the box 100, 50, 40, 30: anchor 8 | 2 is the right bottom corner (100 + 40, 50 + 30), 16
    // | 32 the centre (100 + 20, 50 + 15), and 0 the left top corner. 64 | 128 is the sprite's own
    // position (100, 80), whatever the size of the box.
    struct Case {
        int anchor, x, y;
    } cases[] = {{8 | 2, 140, 80}, {64 | 128, 100, 80}, {16 | 32, 120, 65}, {0, 100, 50}, {512, 100, 90},
                 {1024, 100, 67}};
    for (const Case& c : cases) {
        EXPECT_EQ(sprite_get_animate_anchorX(s, c.anchor, box), c.x) << c.anchor;
        EXPECT_EQ(sprite_get_animate_anchorY(s, c.anchor, box), c.y) << c.anchor;
    }
    release(box);

    _wstring* name = string_create4("halo");
    _RukAnimateSet* set = layer_set(image, nullptr);
    _animateplayer* halo = animateplayer_create(name);
    animateplayer_init(halo, set);
    animateplayer_set_animate(halo, 1, 0, -1, nullptr);  // the 8 x 6 frame
    animateplayer_set_shown(halo, 1);
    animateplayer_set_anchor(halo, 8 | 2);
    sprite_attach_animate(s, halo);
    canvas->clear();
    sprite_draw(s, g(), 10, 20);
    // Four vertices for each quad: the body and the halo.
    EXPECT_EQ(canvas->getVertexCount(), 8);
    sprite_set_show(s, 0);
    canvas->clear();
    sprite_draw(s, g(), 10, 20);
    ASSERT_EQ(canvas->getVertexCount(), 4) << "only the attached player";
    Box b = recorded_box(canvas);
    // The anchor point (140, 80) less the draw offset (10, 20) is (130, 60). The hidden body still
    // supplies the box that the anchor is taken from.
    EXPECT_FLOAT_EQ(b.left, 130);
    EXPECT_FLOAT_EQ(b.top, 60);
    // Order 3 goes to the top queue instead.
    animateplayer_set_order(halo, 3);
    canvas->clear();
    sprite_draw(s, g(), 10, 20);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    ASSERT_EQ(queued(true).size(), 1u);
    EXPECT_EQ(queued(true)[0]->x, 130);
    // The sprite lets go of the halo before the test drops its own reference and the set it draws
    // from.
    hashtable_clear(s->attached);
    release(halo);
    release(set);
    release(name);
}

TEST_F(SpriteTest, HeadStringLinesStackUpFromTheirBase) {
    add_layer("body");
    sprite_set_position(s, 100, 200);
    _intarr* cfg = show_head_strings(1, 2, 1, -50, 0);
    _wstring* a = string_create4("first");
    _wstring* b = string_create4("second");
    sprite_add_head_string(s, a, 0xFF00FF00, nullptr, nullptr);
    sprite_add_head_string(s, b, 0xFFFF0000, nullptr, nullptr);
    sprite_draw1(s, g(), 0, 0, 0);
    auto items = queued(false);
    ASSERT_EQ(items.size(), 2u);
    // The sprite's y of 200 plus the offset of -50. Each further line goes up by the font height
    // and the gap of 2.
    EXPECT_EQ(items[0]->y, 150);
    EXPECT_EQ(items[1]->y, 150 - (fontHeight + 2));  // 128 in a font of height 20
    EXPECT_EQ(items[0]->colour, static_cast<int>(0xFF00FF00));
    EXPECT_EQ(items[0]->extra, s->layerIndex);
    // Measured upwards from the top of the box: at height 20 the box starts at 170 and the two
    // lines reach 150 - 2 * 22 = 106, which makes 64.
    EXPECT_EQ(s->headStringHeight, -30 + 50 + 2 * (fontHeight + 2));  // box y + 94 at height 20

    // Hidden lines draw nothing and reach nowhere.
    vector_removeall(view->normalQueue);
    sprite_set_head_string_show(s, 0);
    sprite_draw1(s, g(), 0, 0, 0);
    EXPECT_TRUE(queued(false).empty());
    EXPECT_EQ(s->headStringHeight, 0);

    // Style 2 queued: "image,frame" names an image; without "," nothing.
    sprite_set_head_string_show(s, 1);
    cfg->data[kHeadTextStyle] = 2;
    sprite_clear_head_string(s);
    _wstring* noComma = string_create4("noimage");
    sprite_add_head_string(s, noComma, -1, nullptr, nullptr);
    sprite_draw1(s, g(), 0, 0, 0);
    EXPECT_TRUE(queued(false).empty());
    // A short settings array is refused.
    _intarr* shortCfg = intarr_create(2);
    sprite_set_head_string_config(s, shortCfg);
    // The earlier settings stay in force, so the sprite does not read past the end of an array
    // with too few slots.
    EXPECT_EQ(s->headStringSettings, cfg);
    release(shortCfg);
    release(noComma);
    release(a);
    release(b);
    release(cfg);
}

// Drawn straight (draw mode 1), a line's right images sit right to left
// from the text's right end, the middle slot widened until the images span
// at least the text and a font height, each centred on a point a little
// below the line's middle.
TEST_F(SpriteTest, RightImagesOfAHeadStringAreCentredBesideTheText) {
    add_layer("body");
    sprite_set_position(s, 100, 200);
    _intarr* cfg = show_head_strings(1, 0, 1, -50, 1);
    struct Case {
        const char* text;
        std::vector<int> frames;  // 1 is 8 x 6, 2 is 12 x 12
    } cases[] = {{"ab", {1, 2}}, {"a much longer name", {2, 1, 2}}, {"", {1}}};
    for (const Case& c : cases) {
        _wstring* text = string_create4(c.text);
        _intarr* frames = intarr_create(static_cast<int>(c.frames.size()));
        for (size_t k = 0; k < c.frames.size(); ++k)
            frames->data[k] = c.frames[k];
        sprite_clear_head_string(s);
        sprite_add_head_string(s, text, -1, image, frames);
        canvas->clear();
        sprite_draw1(s, g(), 0, 0, 0);
        const int n = static_cast<int>(c.frames.size());
        ASSERT_GE(canvas->getVertexCount(), 4 * (n + 1)) << c.text;
        // How many quads the text takes is not fixed here, but the images are drawn after it, so
        // they are the last 4 * n vertices.
        const int firstImage = canvas->getVertexCount() - 4 * n;

        // Halved as an integer and doubled again later, so an odd text width loses one pixel here.
        const int half = graphic_get_string_width(g(), text) / 2;
        const int base = 200 - 50, tx = 100 - half;
        std::vector<int> slots;
        int total = 0;
        for (int f : c.frames)
            total += (slots.push_back(imageset_get_frame_width(image, f)), slots.back());
        // Say the text is 20 wide in a font of height 20 and the images are 8 and 12 wide. They
        // must span 20 + 20 = 40 but cover 20, so slot 2 / 2 = 1 takes the missing 20 and becomes
        // 32 wide. An empty text still asks for one font height.
        if (total < fontHeight + 2 * half) {
            slots[slots.size() / 2] += fontHeight + 2 * half - total;
            total = fontHeight + 2 * half;
        }
        // In the same example the text ends at 110 and half of the extra 20 puts the start at 120.
        // The slots then begin at 120 - 8 = 112 and 112 - 32 = 80, so together they run from 80 to
        // 120, centred on the sprite's x of 100.
        int rx = tx + 2 * half + (total - 2 * half) / 2;
        for (int k = 0; k < n; ++k) {
            rx -= slots[k];
            const int w = imageset_get_frame_width(image, c.frames[k]), h = imageset_get_frame_height(image, c.frames[k]);
            // The divisions of the font height are integer ones. At height 20 and an image 6 high
            // the middle is 150 + 2 - (4 + 6) / 2 = 147 and the top 144; for an image 12 high they
            // are 144 and 138.
            const float middle = static_cast<float>(base + fontHeight / 9) - static_cast<float>(fontHeight / 5 + h) * 0.5f;
            const float top = middle - static_cast<float>(h / 2);
            const _VERTEX* v = canvas->getVertexBuffer()->head() + firstImage + 4 * k;
            // Bottom-left, bottom-right, top-left, top-right; y stored negated.
            EXPECT_EQ(v[2].x, static_cast<float>(rx)) << c.text << " image " << k;
            EXPECT_EQ(v[2].y, -top) << c.text << " image " << k;
            EXPECT_EQ(v[1].x, static_cast<float>(rx + w)) << c.text << " image " << k;
            EXPECT_EQ(v[1].y, -top - static_cast<float>(h)) << c.text << " image " << k;
        }
        release(frames);
        release(text);
    }
    release(cfg);
}

// The head-string box is kept between draws. Each step changes one of its
// inputs behind the sprite's back (straight on the player, its equipment or
// an image) and must move the lines exactly where a box built afresh puts
// them.
TEST_F(SpriteTest, TheKeptHeadStringBoxFollowsEquipmentFramesAndImages) {
    const EquipmentSpriteOps savedHung = EQUIPMENT_SPRITE_OPS;
    // Lets a sprite hung on a hook be measured by its own animate box. The four values are copied
    // into the caller's array, since the box made here is released again. The table is global, so
    // the saved one goes back at the end.
    EQUIPMENT_SPRITE_OPS.getBox = [](_object* sprite, _intarr* box) {
        _intarr* world = sprite_get_animate_box(reinterpret_cast<_sprite*>(sprite));
        std::memcpy(box->data, world->data, 4 * sizeof(int32_t));
        release(world);
    };
    _animateplayer* body = add_layer("body", "body");
    sprite_set_position(s, 100, 200);
    // Position mode 0 places the lines by the box, so a stale box shows up as lines in the wrong
    // place.
    _intarr* cfg = show_head_strings(0, 2, 1, -4, 0);
    _wstring* text = string_create4("Name");
    sprite_add_head_string(s, text, -1, nullptr, nullptr);

    // The sword hangs a 40 x 30 frame on hook 7 for both body frames.
    _equipmentset* sword = sword_set("body");
    _RukAnimateSet* swordFrames = layer_set(image, nullptr);
    auto* map = reinterpret_cast<_equipmentanimatemap*>(sword->animateMaps->data[0]);
    // The equipment set is given its frames by hand. The reference added belongs to the map, so
    // the test still releases its own.
    map->animateSet = reinterpret_cast<_RukAnimateSet*>(object_addref(&swordFrames->head));
    _wstring* key = string_create4("sword");

    // Another sprite hung on the same hook, and an image that is not bound yet.
    auto* rider = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
    sprite_init(rider);
    _wstring* riderName = string_create4("body");
    _RukAnimateSet* riderSet = layer_set(image, nullptr);
    _animateplayer* riderPlayer = animateplayer_create(riderName);
    animateplayer_init(riderPlayer, riderSet);
    animateplayer_set_shown(riderPlayer, 1);
    sprite_add_animate(rider, riderPlayer, 1);
    _bytearr* late = to_bytearr(palette_image());
    // Created without a texture, so a layer that uses it has no size until the image is bound in a
    // later step.
    _imageset* unbound = imageset_create3(late);
    release(late);
    CtnDesc cape;
    cape.version = 2;
    // Placed well to the left of the body, so the box changes clearly once this image can be
    // measured.
    cape.frames = {{{0, 2, 0, -60, 10}}};
    cape.animates = {{{0, 0, 0, 4}}};
    cape.imageNames = {"late"};
    _RukAnimateSet* capeSet = make_set(cape, unbound);
    _wstring* capeName = string_create4("cape");
    _animateplayer* capePlayer = animateplayer_create(capeName);
    animateplayer_init(capePlayer, capeSet);
    animateplayer_set_shown(capePlayer, 1);

    struct Place {
        int x, y, height;
        bool operator==(const Place& o) const { return x == o.x && y == o.y && height == o.height; }
    };
    // Draws once and reports where the single line landed. The queue is emptied first, so the item
    // found comes from this draw.
    auto place = [&] {
        vector_removeall(view->normalQueue);
        sprite_draw1(s, g(), 0, 0, 0);
        auto items = queued(false);
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? Place{0, 0, 0} : Place{items[0]->x, items[0]->y, s->headStringHeight};
    };
    // Dropping the kept box forces the next draw to build a new one, which gives the value to
    // compare the kept one with.
    auto afresh = [&] {
        release(s->cachedBox);
        s->cachedBox = nullptr;
        return place();
    };
    _wstring* pool = string_create4("misc");
    _wstring* lateName = string_create4("late_test.ruk");
    struct Step {
        const char* what;
        std::function<void()> change;
        // False where the box depends on something the sprite cannot watch cheaply through its own
        // layers: a hung sprite that moves by itself, or an image that gets its size later. The
        // box must then be measured again at each draw.
        bool kept;   // whether the box after it may be kept
        // Guards against a step that passes because it changed nothing.
        bool moves;  // whether the lines move
    } steps[] = {
        {"equipped on the player", [&] { release(animateplayer_equip(body, key, sword)); }, true, true},
        {"unequipped", [&] { release(animateplayer_unequip(body, key)); }, true, true},
        {"equipped again", [&] { release(animateplayer_equip(body, key, sword)); }, true, true},
        {"another animate", [&] { animateplayer_set_animate(body, 1, 0, -1, nullptr); }, true, true},
        {"mirrored", [&] { animateplayer_set_mirror(body, 1); }, true, true},
        {"offset", [&] { animateplayer_set_offset(body, 7, -3); }, true, true},
        {"hidden", [&] { animateplayer_set_shown(body, 0); }, true, true},
        {"shown", [&] { animateplayer_set_shown(body, 1); }, true, true},
        {"a sprite hung on the hook",
         [&] {
             release(animateplayer_unequip(body, key));
             release(animateplayer_equip_sprite(body, key, 7, &rider->head));
         },
         false, true},
        {"the hung sprite moves", [&] { sprite_set_position(rider, 400, -300); }, false, true},
        {"a layer over an image still unbound, which measures nothing",
         [&] {
             release(animateplayer_unequip(body, key));
             // Clears away the last case before the cape goes on: the rider is off the hook, so
             // what is left to stop the box from being kept is the unbound image.
             sprite_set_position(rider, 100, 200);
             sprite_add_animate(s, capePlayer, 0);
         },
         false, true},
        {"its image bound", [&] { imageset_bindTexture(unbound, pool, lateName, 0, 1); }, true, true},
        {"the body switched back", [&] { animateplayer_set_animate(body, 0, 0, -1, nullptr); }, true, true},
    };
    // Without a first draw there would be no kept box for the first change to make stale.
    Place before = place();
    ASSERT_EQ(before, afresh());
    // The steps build on one another, so their order matters: unequipping needs the sword on, and
    // binding the image needs the cape added.
    for (const Step& step : steps) {
        step.change();
        // Drawn before the kept box is dropped. In the other order both values would come from a
        // new box and could not differ.
        const Place kept = place();
        EXPECT_EQ(s->boxKey.valid != 0, step.kept) << step.what;
        EXPECT_EQ(place(), kept) << step.what << ": drawn twice";
        const Place fresh = afresh();
        EXPECT_EQ(kept, fresh) << step.what << ": kept " << kept.x << "," << kept.y << "," << kept.height
                               << " afresh " << fresh.x << "," << fresh.y << "," << fresh.height;
        EXPECT_EQ(!(kept == before), step.moves) << step.what << " moves the lines";
        before = kept;
    }

    // Layers are cleared from both sprites before the players, sets and images are released, and
    // the measuring hook is restored last, when no sprite here can be measured through it.
    sprite_clear_animates(s);
    sprite_clear_animates(rider);
    sprite_destroy(rider);
    Memory_Free(rider);
    release(riderPlayer);
    release(riderSet);
    release(riderName);
    release(capePlayer);
    release(capeName);
    release(capeSet);
    release(unbound);
    release(lateName);
    release(pool);
    release(key);
    release(swordFrames);
    release(sword);
    release(text);
    release(cfg);
    EQUIPMENT_SPRITE_OPS = savedHung;
}

TEST_F(SpriteTest, TheCountdownShowsTheRemainingTimeThenTimesOut) {
    _wstring* text = string_create4("Left ");
    // Ends ten seconds from now, with an offset of (4, 6) from the point given to the draw. At a
    // font height of 20 the text stands at (100 + 4, 50 + 6 + 10).
    sprite_set_timeTick(s, text, 0xFF00FFFF, SystemUtils::getServerTime() + 10, 4, 6, nullptr, 0);
    sprite_draw_time_string(s, g(), s->countdownColour, 100, 50);
    auto items = queued(true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(narrow(reinterpret_cast<_wstring*>(items[0]->object)), "Left 00:00:10");
    EXPECT_EQ(items[0]->x, 104);
    EXPECT_EQ(items[0]->y, 56 + fontHeight / 2);
    EXPECT_EQ(items[0]->anchor, 33);
    EXPECT_FALSE(sprite_is_Timeout(s));
    vector_removeall(view->topQueue);
    // Eleven seconds take the clock past the end time, so the next draw queues nothing and the
    // sprite reports the timeout.
    engineclock_advance(11000);
    sprite_draw_time_string(s, g(), s->countdownColour, 100, 50);
    EXPECT_TRUE(queued(true).empty());
    EXPECT_TRUE(sprite_is_Timeout(s));
    // End time -1: the text alone.
    sprite_set_timeTick(s, text, 0xFF00FFFF, -1, 0, 0, nullptr, 0);
    sprite_draw_time_string(s, g(), s->countdownColour, 100, 50);
    ASSERT_EQ(queued(true).size(), 1u);
    EXPECT_EQ(narrow(reinterpret_cast<_wstring*>(queued(true)[0]->object)), "Left ");
    release(text);
}

TEST_F(SpriteTest, WhatIsPlayingKeepsTheSpriteAndClearedLayersForgetIt) {
    _animateplayer* body = add_layer("body");
    EXPECT_TRUE(sprite_can_removed(s));
    // The end callback carries the sprite as its data, so a player that outlives its layer could
    // still refer to the sprite; clearing the layers has to cut that.
    animateplayer_set_animate(body, 0, 1, 7, s);  // holding, with an end callback
    sprite_cycle(s);
    EXPECT_TRUE(s->layerPlaying);
    EXPECT_TRUE(sprite_is_playing_animate(s));
    EXPECT_FALSE(sprite_can_removed(s));
    // Keeps the player alive after the sprite drops it, so that its callback data can be looked
    // at.
    object_addref(&body->head);  // as a script holding it would
    sprite_clear_animates(s);
    EXPECT_EQ(body->callbackData, nullptr);
    // layerPlaying was set during a cycle, so another cycle runs before the sprite is asked again.
    sprite_cycle(s);
    EXPECT_TRUE(sprite_can_removed(s));
    release(body);

    // An attached player that plays holds it too; a flying text makes it playing.
    _wstring* name = string_create4("halo");
    _RukAnimateSet* set = layer_set(image, nullptr);
    _animateplayer* halo = animateplayer_create(name);
    animateplayer_init(halo, set);
    animateplayer_set_animate(halo, 0, 1, 3, nullptr);
    animateplayer_set_shown(halo, 1);
    sprite_attach_animate(s, halo);
    // No cycle is needed here: a playing attached player counts as soon as it is attached, and
    // taking it off releases the sprite just as directly.
    EXPECT_FALSE(sprite_can_removed(s));
    hashtable_clear(s->attached);
    EXPECT_TRUE(sprite_can_removed(s));
    release(halo);
    release(set);
    release(name);
}

}  // namespace
