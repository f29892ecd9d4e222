// The sprite calls driven through assembled scripts: a sprite's players (the
// offset of an added player, same-name replacement, regrouping, names
// without players), attached players and their end, the head-icon offset,
// 16-bit speeds and byte flags, facings, forced points, chases with and
// without a view and the arrival command, "GameCommand", game data holding
// segments, flying texts, deferred removal waiting for an attached player's
// end callback, and handles of the wrong kind to every call.
#include "cpci/system/system.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/flyingstring.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/worldservices.h"
#include "tests/image/animateset_fixture.h"
#include "tests/syscalls/syscall_fixture.h"
#include "tests/kavro/world/world_fixture.h"
#include "tests/kavro/sprite/gamesprite_fixture.h"

namespace {

// The service functions installed in SetUp capture nothing, so what they hand out lives in these
// globals. A test changes the world or the tick by assigning here, without installing a service
// again; a null g_world means there is no world.
SpriteManager* g_registry = nullptr;
_GameWorld* g_world = nullptr;
int g_frame = 0;
std::vector<int> g_animateDirections;

// The sprite's own script: what its "GameCommand" was sent.
const std::string kCommands = std::string("module \"cmd\" statics 8 stack 64\nfunc init args 0 locals 0\nRETURN\nend\n") +
                              sprite_test::kGameCommandExport;

// Animate 0 lasts 20 ticks, animate 1 four.
fixtures::CtnDesc two_animates() {
    fixtures::CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 0, 0}}, {{0, 1, 0, 0, 0}}};
    // The last number of an entry is its length in ticks: 10 + 10 makes the 20 of animate 0, and
    // the single 4 makes animate 1.
    s.animates = {{{0, 0, 0, 10}, {1, 0, 0, 10}}, {{1, 0, 0, 4}}};
    s.imageNames = {"pieces"};
    return s;
}

// The box builder keeps one scratch array for the life of the process: it
// is made before the first test counts its blocks.
struct ScratchBox : testing::Environment {
    void SetUp() override {
        auto* sp = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
        sprite_init(sp);
        sprite_make_animate_box(sp);
        sprite_destroy(sp);
        Memory_Free(sp);
    }
};
// Static initialization registers the environment before the tests are run. GoogleTest calls its
// SetUp ahead of the first test and owns the object, so nothing here deletes it.
testing::Environment* const g_scratchBox = testing::AddGlobalTestEnvironment(new ScratchBox);

class SpriteCalls : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        // Both service tables are copied whole before the stubs go in, and TearDown puts the
        // copies back so that the stubs do not leak into other tests.
        savedSprite_ = SPRITE_SERVICES;
        savedWorld_ = WORLD_SERVICES;
        GLOBAL->objectFreeFuncPtr = sprite_test::free_game_sprite;
        registry = new SpriteManager();
        g_registry = registry;
        g_frame = 0;
        g_animateDirections.clear();
        // The registry is published before the first make(), because the tests look made sprites
        // up by id and cycle them without entering them by a call of their own.
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
        SPRITE_SERVICES.frameCounter = [] { return g_frame; };
        WORLD_SERVICES.world = [] { return g_world; };
        WORLD_SERVICES.role = [] { return static_cast<_sprite*>(nullptr); };
        set = animateset_test::make_set(two_animates(), nullptr);
        ASSERT_NE(set, nullptr);
        // The sprite under test has id 7 and stands at (40, 40), which the facing and box numbers
        // below rely on. g is for looking at its fields, s is the handle of the same sprite for
        // scripts.
        g = make(7, 40, 40);
        s = keep_sprite(g);
    }
    void TearDown() override {
        // The heap lets go of the sprites while their free hook is still
        // there.
        for (int h : spriteHandles_)
            uivm_freeAddr(host_, h);
        // The VMs go here, not in the base TearDown, so that their heaps release the players
        // before the animate set is released. Clearing the lists and host_ leaves the base fixture
        // no pointer to a freed VM.
        for (_uivm* vm : vms_)
            object_free(as_object(vm));
        vms_.clear();
        calls_.clear();
        host_ = nullptr;
        delete registry;
        g_registry = nullptr;
        // These are the references from make(); they are dropped after the heap's own and before
        // the animate set, which the sprites' players still use.
        for (_gamesprite* m : made)
            object_free(&m->base.head);
        made.clear();
        animateset_test::release(set);
        if (g_world)
            object_free(&g_world->head);
        g_world = nullptr;
        SPRITE_SERVICES = savedSprite_;
        WORLD_SERVICES = savedWorld_;
        CGLTextureManager::destroy();
        SyscallTest::TearDown();
    }

    // The creation reference stays in made until TearDown, so the returned pointer holds for the
    // whole test even when a call takes the sprite out of the registry.
    _gamesprite* make(int id, int x, int y) {
        auto* m = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
        gamesprite_init(m, 1, id);
        sprite_set_position(&m->base, x, y);
        made.push_back(m);
        return m;
    }
    int keep_sprite(_gamesprite* m) {
        // The extra reference belongs to the script heap, beside the one in made. The handle is
        // noted so that TearDown can free it while the sprite free hook is in place.
        spriteHandles_.push_back(keep(object_addref(&m->base.head)));
        return spriteHandles_.back();
    }
    // A player over the test set, held by the script's heap.
    _animateplayer* player(const char* name, int* handle) {
        _wstring* n = string_create4(name);
        // The name is released right after this, yet listed() reads it later, so the player must
        // hold a reference of its own. The player itself is kept without an extra reference: the
        // heap takes over the one from its creation.
        _animateplayer* p = animateplayer_create(n);
        object_free(&n->head);
        animateplayer_init(p, set);
        *handle = keep(p);
        return p;
    }
    int ints(std::initializer_list<int> v) { return keep(vm_ints(v)); }
    int names(std::initializer_list<const char*> v) {
        _objectarr* a = objectarr_create(static_cast<int>(v.size()));
        int i = 0;
        for (const char* n : v) {
            _wstring* w = string_create4(n);
            // The array holds its own reference to the string, which is why the local one is
            // dropped straight after.
            objectarr_set(a, i++, &w->head);
            object_free(&w->head);
        }
        return keep(a);
    }
    // Gives the players of s in list order as name@layer, so one comparison checks membership,
    // order and layers. A null answer comes out as an empty vector, the same as a list without
    // players.
    std::vector<std::string> listed() {
        int h = sys(0x3089, {s});
        auto* list = reinterpret_cast<_objectarr*>(obj(h));
        std::vector<std::string> out;
        for (int i = 0; list && i < list->length; ++i) {
            auto* p = reinterpret_cast<_animateplayer*>(list->data[i]);
            out.push_back(text_of(p->name) + "@" + std::to_string(p->layer));
        }
        return out;
    }
    // Gives g a script that records its commands; until a test calls this, the sprite has no VM to
    // send them to.
    _uivm* commands() {
        _uivm* vm = load(kCommands);
        gamesprite_set_vm(g, vm);
        return vm;
    }
    // The recording script leaves its traces in statics: 0 counts the commands, 6 holds the latest
    // command number and 7 is non-zero when data came with it.
    static int stat(_uivm* vm, int i) { return vm->statics->data[i]; }

    SpriteManager* registry = nullptr;
    _RukAnimateSet* set = nullptr;
    std::vector<_gamesprite*> made;
    _gamesprite* g = nullptr;
    int s = 0;
    std::vector<int> spriteHandles_;
    SpriteServices savedSprite_{};
    WorldServices savedWorld_{};
};

TEST_F(SpriteCalls, PlayersAreAddedReplacedByNameAndRegrouped) {
    int hBody, hHead, hCape, hBody2;
    _animateplayer* body = player("body", &hBody);
    _animateplayer* head = player("head", &hHead);
    _animateplayer* cape = player("cape", &hCape);
    _animateplayer* body2 = player("body", &hBody2);
    // A non-zero offset is set beforehand, so that adding the player with 0, 0 can be told apart
    // from storing zeros.
    animateplayer_set_offset(body, 7, 8);

    EXPECT_EQ(sys(0x3015, {s, hBody, 0, 0, 1}), 0);
    EXPECT_EQ(body->offsetX, 7) << "no offset given: left as it was";
    EXPECT_EQ(body->offsetY, 8);
    sys(0x3015, {s, hHead, 5, 0, 0});
    // The horizontal offset is stored negated, 5 as -5.
    EXPECT_EQ(head->offsetX, -5);
    EXPECT_EQ(head->offsetY, 0);
    sys(0x3015, {s, hCape, 0, 0, 0});
    sys(0x3015, {s, hBody, 0, 0, 0});
    EXPECT_EQ(listed(), (std::vector<std::string>{"body@0", "head@0", "cape@0"})) << "the same player again";

    // body2 has the same name as body, so it takes the other's place in the list but not its
    // position: body, head, cape becomes head, cape, body.
    sys(0x3015, {s, hBody2, 0, 0, 0});
    EXPECT_EQ(listed(), (std::vector<std::string>{"head@0", "cape@0", "body@0"}));
    EXPECT_EQ(obj(sys(0x3058, {s, str("body")})), &body2->head);
    sys(0x3017, {s, str("body"), 1});
    EXPECT_EQ(obj(sys(0x3010, {s})), &body2->head) << "the current name now names the new player";
    EXPECT_EQ(obj(sys(0x309A, {s})), &body2->head);

    // Layers 3, 1, 2 in list order; the order changes only on regrouping.
    sys(0x3083, {s, str("head"), 3});
    sys(0x3083, {s, str("cape"), 1});
    sys(0x3083, {s, str("body"), 2});
    EXPECT_EQ(listed(), (std::vector<std::string>{"head@3", "cape@1", "body@2"}));
    // Regrouping sorts by rising layer, so head 3, cape 1, body 2 turns into cape, body, head.
    sys(0x3084, {s});
    EXPECT_EQ(listed(), (std::vector<std::string>{"cape@1", "body@2", "head@3"}));

    // The question is whether every given name has a player, so null and an empty array both
    // answer 1, while a single missing name turns the answer to 0.
    EXPECT_EQ(sys(0x3019, {s, 0}), 1) << "no names";
    EXPECT_EQ(sys(0x3019, {s, names({})}), 1);
    EXPECT_EQ(sys(0x3019, {s, names({"head", "body"})}), 1);
    EXPECT_EQ(sys(0x3019, {s, names({"head", "wings"})}), 0);
    EXPECT_EQ(sys(0x301A, {s, str("wings")}), 0);
    EXPECT_EQ(sys(0x301A, {s, str("cape")}), 1);

    // A name without a player changes nothing.
    const int before = body2->animateIndex;
    // body2 is the current player at this point; its unchanged index shows that an unknown name
    // does not fall back on it.
    EXPECT_EQ(sys(0x3004, {s, str("wings"), 1, 1, 3}), 0);
    EXPECT_EQ(sys(0x3005, {s, str("wings"), 1, 1, 3, 0}), 0);
    EXPECT_EQ(body2->animateIndex, before);
    sys(0x3004, {s, str("body"), 1, 1, 3});
    EXPECT_EQ(body2->animateIndex, 1);
    EXPECT_EQ(body2->callbackId, 3);
    EXPECT_EQ(body2->callbackData, g) << "the end callback reaches the sprite";

    sys(0x3017, {s, str("cape"), 2});
    EXPECT_EQ(cape->shown, 0) << "only 1 shows";
    sys(0x3014, {s, str("cape")});
    EXPECT_EQ(sys(0x301A, {s, str("cape")}), 0);
    sys(0x3002, {s});
    EXPECT_EQ(listed(), std::vector<std::string>{});
}

TEST_F(SpriteCalls, AttachedPlayersEndAndTheHeadIconOffsetKeepsSixteenBits) {
    int h;
    _animateplayer* p = player("spark", &h);
    // The answer means "over": an unknown key gives 1 just like a removed player, so a script
    // waiting for the end does not wait for ever on a player that is gone.
    EXPECT_EQ(sys(0x3018, {s, 999}), 1) << "a key never attached";
    // The key is handed out on attaching, and the calls that follow find the player by it, not by
    // name.
    const int key = sys(0x3039, {s, h, 3, 2});
    EXPECT_EQ(key, p->key);
    EXPECT_EQ(p->anchor, 3);
    EXPECT_EQ(p->order, 2);
    EXPECT_EQ(sys(0x3018, {s, key}), 0) << "not on its last frame";
    EXPECT_NE(sys(0x3040, {s, key}), 0);
    sys(0x3041, {s, key});
    EXPECT_EQ(sys(0x3040, {s, key}), 0);
    EXPECT_EQ(sys(0x3018, {s, key}), 1);

    // The offsets keep sixteen signed bits: 0x12345 loses its top digit and becomes 0x2345, while
    // -1 survives.
    sys(0x309C, {s, 0x12345, -1});
    EXPECT_EQ(g->headOffsetX, 0x2345);
    EXPECT_EQ(g->headOffsetY, -1);
}

TEST_F(SpriteCalls, StateWordsKeepTheirWidths) {
    // Each row sets a value with one call and reads it back with another. Sixteen-bit words wrap,
    // 70000 - 65536 = 4464 and 40000 - 65536 = -25536; signed bytes do too, 200 - 256 = -56, and
    // 0x102 keeps its low byte 2. The switches among them hold 1 for exactly 1, so 2, 3 and 5 read
    // back as 0.
    struct Case {
        int set, get, value, expected;
    } cases[] = {
        {0x3066, 0x3065, 70000, 4464},   {0x3066, 0x3065, 40000, -25536}, {0x3068, 0x3067, 70000, 4464},
        {0x309B, 0x3053, 200, -56},      {0x3024, 0x3023, 12, 12},        {0x3031, 0x3025, 90, 90},
        {0x3033, 0x3026, 95, 95},        {0x3032, 0x3027, 30, 30},        {0x3034, 0x3028, 35, 35},
        {0x3090, 0x3037, 9, 9},          {0x3091, 0x3038, 11, 11},        {0x3043, 0x3044, 1, 1},
        {0x3043, 0x3044, 2, 0},          {0x3045, 0x3046, 1, 1},          {0x3073, 0x3072, 0x102, 2},
        {0x3074, 0x3075, 1, 1},          {0x3088, 0x3087, 1, 1},          {0x3088, 0x3087, 5, 0},
        {0x3012, 0x3013, 1, 1},          {0x3012, 0x3013, 3, 0},
    };
    for (const Case& c : cases) {
        sys(c.set, {s, c.value});
        EXPECT_EQ(sys(c.get, {s}), c.expected) << std::hex << c.set << " " << std::dec << c.value;
    }
    // Only the low byte is kept, so 0x101 is stored as 1.
    sys(0x3069, {s, 0x101});
    EXPECT_EQ(g->chaseMark, 1);
    sys(0x3062, {s});
    EXPECT_EQ(g->chaseMark, 0) << "cleared with the chase";
    sys(0x3078, {s, 0});
    EXPECT_EQ(g->fourWay, 0);

    EXPECT_EQ(sys(0x3055, {s}), 7);
    // Ids answer -1 for no sprite, unlike the other calls of the family, which answer 0; the sweep
    // over wrong kinds therefore leaves this number out.
    EXPECT_EQ(sys(0x3055, {0}), -1) << "the null sprite";
    EXPECT_EQ(sys(0x3055, {str("not a sprite")}), -1);

    sys(0x3030, {s, 120, 130});
    EXPECT_EQ(sys(0x3035, {s}), 120);
    EXPECT_EQ(sys(0x3036, {s}), 130);
    auto* pos = reinterpret_cast<_intarr*>(obj(sys(0x3029, {s})));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->data[0], 120);
    EXPECT_EQ(pos->data[1], 130);

    sys(0x3022, {s, str("Rowan")});
    EXPECT_EQ(text(sys(0x3021, {s})), "Rowan");
}

TEST_F(SpriteCalls, FacingsStoreOnlyTheFourDirections) {
    // The replacement records the direction it is handed and then does the real work, so the
    // sprite still turns and the raw argument can be checked apart from the stored facing.
    g->base.methods.setAnimateDirection = [](_sprite* sp, int d) {
        g_animateDirections.push_back(d);
        sprite_set_animate_dir(sp, d);
    };
    // A direction outside 0 to 3 is stored as 0, but the sprite's slot still receives the number
    // as it was given: 5 is stored as 0 and passed as 5.
    struct Case {
        int dir, stored, passed;
    } cases[] = {{2, 2, 2}, {5, 0, 5}, {-1, 0, -1}, {-200, 0, -200}, {3, 3, 3}};
    for (const Case& c : cases) {
        g_animateDirections.clear();
        sys(0x3057, {s, c.dir});
        EXPECT_EQ(sys(0x3056, {s}), c.stored) << c.dir;
        EXPECT_EQ(g_animateDirections, std::vector<int>{c.passed}) << c.dir;
    }
    g_animateDirections.clear();
    // The table above ended on facing 3, so -1 passes 3 to the slot again; the next call then sets
    // 1.
    sys(0x3071, {s, -1});
    sys(0x3071, {s, 1});
    EXPECT_EQ(g_animateDirections, (std::vector<int>{3, 1})) << "a negative one re-applies the facing";
    EXPECT_EQ(sys(0x3070, {s}), 1);

    // Turning towards another sprite: left of it, the larger distance across.
    make(8, 10, 45);
    g_animateDirections.clear();
    sys(0x3063, {s, 8, 0});
    EXPECT_EQ(sys(0x3056, {s}), 2);
    sys(0x3063, {s, 404, 0});
    EXPECT_EQ(g_animateDirections, std::vector<int>{2}) << "a missing target changes nothing";
    // Straight above: up on four ways, right on two.
    make(10, 42, 0);
    g_animateDirections.clear();
    sys(0x306A, {s, 10, 0, 1});
    sys(0x306A, {s, 10, 0, 0});
    EXPECT_EQ(g_animateDirections, (std::vector<int>{3, 1}));
}

TEST_F(SpriteCalls, BoxesFlagsFollowersAndEquipment) {
    int h;
    player("body", &h);
    sys(0x3015, {s, h, 0, 0, 1});
    // An answer that is not four ints becomes an empty vector, so the size checks below stop the
    // test before it indexes anything.
    auto box = [&] {
        auto* b = reinterpret_cast<_intarr*>(obj(sys(0x3020, {s})));
        return b && b->length == 4 ? std::vector<int>(b->data, b->data + 4) : std::vector<int>{};
    };
    std::vector<int> at40 = box();
    ASSERT_EQ(at40.size(), 4u);
    sys(0x3030, {s, 120, 130});
    std::vector<int> at120 = box();
    ASSERT_EQ(at120.size(), 4u);
    // Moving from (40, 40) to (120, 130) shifts the first two numbers by 80 and 90. The last two
    // stay, so they are sizes and not a second corner.
    EXPECT_EQ(at120[0] - at40[0], 80) << "the world box follows the position";
    EXPECT_EQ(at120[1] - at40[1], 90);
    EXPECT_EQ(at120[2], at40[2]);
    EXPECT_EQ(at120[3], at40[3]);
    sys(0x3042, {s, str("body")});
    EXPECT_EQ(sys(0x301A, {s, str("body")}), 0) << "the second remove call";

    sys(0x3047, {s, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(std::vector<int>(g->wayPointAnimate, g->wayPointAnimate + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Cleared by hand first, so that the 1 read below can come only from the call.
    g->collision = 0;
    sys(0x3052, {s, 1});
    EXPECT_EQ(g->collision, 1);
    EXPECT_EQ(g->base.cachedBox, nullptr) << "the box is made again";
    sys(0x3052, {s, 2});
    EXPECT_EQ(g->collision, 0) << "only 1 sets";
    EXPECT_EQ(sys(0x3085, {s}), 0);
    g->outOfView = 1;
    EXPECT_EQ(sys(0x3085, {s}), 1);
    EXPECT_EQ(sys(0x3064, {s, 5}), 0);
    EXPECT_EQ(sys(0x3079, {s, 5}), 0);

    EXPECT_EQ(sys(0x3076, {s}), 0) << "no leader";
    _gamesprite* leader = make(9, 0, 0);
    gamesprite_add_follower(leader, g);
    const int owner = sys(0x3076, {s});
    EXPECT_EQ(obj(owner), &leader->base.head);
    // The answer is a temporary: let go of it while the sprites' free hook
    // is still there.
    uivm_heapFreeTemp(owner & 0xFFFF);
    gamesprite_remove_follower(leader, g);
    EXPECT_EQ(sys(0x3076, {s}), 0);

    // Attached players all go at once.
    int a1, a2;
    player("spark", &a1);
    player("smoke", &a2);
    // Both players get the same anchor and order, so just their keys tell them apart.
    const int k1 = sys(0x3039, {s, a1, 0, 0});
    const int k2 = sys(0x3039, {s, a2, 0, 0});
    ASSERT_NE(sys(0x3040, {s, k1}), 0);
    sys(0x304A, {s});
    EXPECT_EQ(sys(0x3040, {s, k1}), 0);
    EXPECT_EQ(sys(0x3040, {s, k2}), 0);

    // Unequipping goes through the sprite's own slot; nothing is equipped.
    static std::vector<std::string> unequipped;
    // The list is static because the slot's lambda captures nothing; it is cleared so that a
    // repeated run in the same process starts empty.
    unequipped.clear();
    g->base.methods.unequip = [](_sprite*, _wstring* key) { unequipped.push_back(text_of(key)); };
    sys(0x3093, {s, str("body_helm")});
    EXPECT_EQ(unequipped, std::vector<std::string>{"body_helm"});
    EXPECT_EQ(sys(0x3094, {s, str("helm")}), 0);
}

TEST_F(SpriteCalls, ForcedPointsComeInPairs) {
    // Three numbers make one pair, (10, 20), and the odd 30 is dropped. With the second argument 0
    // the end point (500, 600) is not added to the list.
    sys(0x3080, {s, 0, 90, 500, 600, ints({10, 20, 30})});
    ASSERT_EQ(vector_size(g->forcedPoints), 1);
    auto* only = reinterpret_cast<_intarr*>(vector_get_noref(g->forcedPoints, 0));
    EXPECT_EQ(only->data[0], 10);
    EXPECT_EQ(only->data[1], 20);
    EXPECT_EQ(g->forced, 1);
    EXPECT_EQ(g->forcedSpeed, 90);

    // The new list replaces the old one: (10, 20) plus the appended (500, 600) makes 2 points,
    // where adding to the earlier list would give 3.
    sys(0x3080, {s, 1, 90, 500, 600, ints({10, 20})});
    EXPECT_EQ(vector_size(g->forcedPoints), 2) << "the end point appended";
    // Clearing does not leave the sprite where it stands but moves it to the last point of the
    // list, here the appended one.
    sys(0x3081, {s});
    EXPECT_EQ(g->base.x, 500) << "cleared on the last point";
    EXPECT_EQ(g->base.y, 600);
    EXPECT_EQ(g->forced, 0);
    EXPECT_EQ(sys(0x3080, {s, 0, 90, 1, 1, 0}), 0);
    EXPECT_EQ(g->forced, 0) << "the points are required";
}

TEST_F(SpriteCalls, ChasesNeedAViewAndArriveWithTheirData) {
    // g_world is still null here, so a chase to a point and, below, a chase of a sprite are both
    // refused and leave the sprite at rest.
    EXPECT_EQ(sys(0x3060, {s, 0, 200, 40, -1, ints({4, 5})}), 0) << "no view";
    EXPECT_EQ(g->chasing, 0);
    _gamesprite* target = make(8, 200, 40);
    EXPECT_EQ(sys(0x3061, {s, 0, -1, keep_sprite(target), ints({4}), 0}), 0);

    g_world = world_test::world_showing(world_test::package_bytes());
    ASSERT_NE(g_world->view, nullptr);
    _uivm* vm = commands();
    EXPECT_EQ(sys(0x3060, {s, 0, 200, 40, -1, 0}), 0) << "the arrival data is required";
    ASSERT_EQ(sys(0x3060, {s, 0, 200, 40, -1, ints({4, 5})}), 1);
    // None of the arguments is 45, so this is the speed a chase falls back on.
    EXPECT_EQ(g->chaseSpeed, 45);
    int ms = 0;
    // Each round moves the clock on by 40 ms before the cycle, since the sprite moves by the time
    // passed. The limit of 300 rounds, 12 seconds of clock time, makes a chase that never arrives
    // fail below instead of hanging.
    for (int i = 0; i < 300 && g->chasing; ++i) {
        ms += 40;
        engineclock_set(2000000 + ms);
        registry->Cycle();
    }
    EXPECT_EQ(g->chasing, 0);
    EXPECT_EQ(g->base.x, 200);
    EXPECT_EQ(stat(vm, 6), kCommandChaseEnded);
    EXPECT_NE(stat(vm, 7), 0) << "the arrival data went along";

    // The first chase ended on the target's own spot, so the sprite is moved back to have a
    // distance to cover.
    sys(0x3030, {s, 40, 40});
    ASSERT_EQ(sys(0x3061, {s, 0, -1, keep_sprite(target), ints({4}), 1}), 1);
    EXPECT_EQ(g->chaseTarget, 8);
    sys(0x3062, {s});
    EXPECT_EQ(g->chasing, 0);
}

TEST_F(SpriteCalls, CommandsReachTheSpritesOwnScript) {
    sys(0x3059, {s, 777, 0});  // no VM yet: nothing
    _uivm* vm = commands();
    // Still 0, so the command sent before the script was attached was dropped and not saved up for
    // it.
    EXPECT_EQ(stat(vm, 0), 0);
    sys(0x3059, {s, 777, boxed(5)});
    EXPECT_EQ(stat(vm, 0), 1);
    EXPECT_EQ(stat(vm, 6), 777);
    EXPECT_NE(stat(vm, 5), 0);
    EXPECT_NE(stat(vm, 7), 0);
    g->instanceId = -1;
    sys(0x3059, {s, 778, 0});
    // The count is compared, not the command number, since a command that was sent would have
    // raised it to 2.
    EXPECT_EQ(stat(vm, 0), 1) << "instance id -1 sends nothing";
}

TEST_F(SpriteCalls, GameDataHoldsSegmentsReadable) {
    _UASegment* seg = UASegment_create1(321);
    UASegment_writeInt(seg, 42);
    const int hSeg = keep(seg);
    sys(0x309E, {s, str("bag"), hSeg});
    const int got = sys(0x309D, {s, str("bag")});
    auto* back = reinterpret_cast<_UASegment*>(obj(got));
    // The very same object comes back, not a copy. The test neither flushes nor rewinds it, so
    // storing and fetching must leave it ready for reading.
    ASSERT_EQ(back, seg);
    EXPECT_EQ(UASegment_readInt(back), 42) << "read from just after the type";

    sys(0x309E, {s, str("empty"), 0});
    EXPECT_EQ(sys(0x309D, {s, str("empty")}), 0) << "a null value is not stored";
    sys(0x309E, {s, str("n"), boxed(9)});
    sys(0x309F, {s, str("n")});
    EXPECT_EQ(sys(0x309D, {s, str("n")}), 0);
}

// Counts waiting and flying texts together, because a new text starts in the queue and moves over
// on a later tick; the tests here need not know which list holds it.
int flying(_sprite* sp) { return vector_size(sp->flyingTexts) + vector_size(sp->queuedFlyingTexts); }

TEST_F(SpriteCalls, FlyingTextsAreQueuedOnceAndHeadTextsKept) {
    const int hi = str("hi");
    sys(0x3006, {s, 1, hi, 0, 0xFF0000, 2, 10, 1, 0});
    EXPECT_EQ(flying(&g->base), 1);
    sys(0x3006, {s, 1, hi, 0, 0xFF0000, 2, 10, 1, 0});
    EXPECT_EQ(flying(&g->base), 1) << "an equal text is dropped";
    sys(0x3007, {s, 0x101, str("cb"), 0, 0, 0x00FF00, 2, 10, 1, 0, 0, 0});
    sys(0x300A, {s, 2, str("path"), 0, 0, 0x0000FF, 1, 0, 0, 0, 0, 3, 4});
    sys(0x3008, {s, 2, str("across"), 0, 0xFFFFFF, 1, 2, 1, 2, 2, 1, 0, 0, 0});
    EXPECT_EQ(flying(&g->base), 4);
    // A null path was accepted two calls earlier; a string in its place is not taken for null but
    // refuses the text, so the count stays at 4.
    EXPECT_EQ(sys(0x300A, {s, 2, str("bad path"), 0, 0, 1, 1, 0, 0, 0, str("x"), 3, 4}), 0);
    EXPECT_EQ(flying(&g->base), 4) << "a path that is not bytes fails the call";

    sys(0x3048, {s, 3, 1, 0, 2, 4, 0});
    ASSERT_NE(g->base.headStringSettings, nullptr);
    EXPECT_EQ(g->base.headStringSettings->data[kHeadOffsetX], 2);
    EXPECT_EQ(g->base.headStringSettings->data[kHeadOffsetY], 4);
    sys(0x3049, {s, str("Rowan"), 0xFFFFFF, 0, 0});
    sys(0x3049, {s, str("Guild"), 0xFF00FF, 0, 0});
    EXPECT_EQ(vector_size(g->base.headStrings), 2);
    // A string where the images belong refuses the whole entry, so the two names already there
    // stay alone.
    sys(0x3049, {s, str("Bad"), 0xFF00FF, str("not images"), 0});
    EXPECT_EQ(vector_size(g->base.headStrings), 2);
    sys(0x3051, {s, 1});
    EXPECT_EQ(g->base.headStringsShown, 1);
    sys(0x3050, {s});
    EXPECT_EQ(vector_size(g->base.headStrings), 0);
}

TEST_F(SpriteCalls, RemovalWaitsForAnAttachedPlayersEndCallback) {
    _uivm* vm = commands();
    int h;
    _animateplayer* p = player("burst", &h);
    sys(0x3039, {s, h, 0, 1});
    sys(0x3097, {s, h, 1, 1, 5});  // animate 1 (four ticks), once, callback 5
    EXPECT_EQ(p->callbackData, g);
    sys(0x3001, {s});
    int ticks = 0;
    // The frame counter moves with each cycle, as the animates count in ticks. The limit of 20
    // ends the loop if the sprite is never let go, and the check after it then fails.
    while (vector_contain(registry->spriteList(), &g->base.head) && ticks < 20) {
        ++g_frame;
        registry->Cycle();
        ++ticks;
    }
    // Animate 1 lasts four ticks, so a removal by tick 4 would have cut it short.
    EXPECT_GT(ticks, 4) << "kept while the player played";
    EXPECT_FALSE(vector_contain(registry->spriteList(), &g->base.head));
    EXPECT_EQ(stat(vm, 6), kCommandAnimateCallback) << "the end reached the sprite's script first";
    EXPECT_EQ(stat(vm, 0), 1);
    _gamesprite* found = registry->GetSprite(7);
    EXPECT_EQ(found, nullptr);

    // Entering it again lists it once, however often it is entered.
    sys(0x3000, {s});
    sys(0x3000, {s});
    int listedTimes = 0;
    // Counts by identity over the whole list, since a plain containment check could not show a
    // second entry.
    for (int i = 0; i < vector_size(registry->spriteList()); ++i)
        listedTimes += vector_get_noref(registry->spriteList(), i) == &g->base.head;
    EXPECT_EQ(listedTimes, 1);
}

// A queued flying text does not hold a removal back; one in flight does:
// the sprite goes at the start of the first tick that finds it over.
TEST_F(SpriteCalls, RemovalWaitsForFlyingTexts) {
    _gamesprite* other = make(8, 0, 0);
    sys(0x3006, {keep_sprite(other), 1, str("queued"), 0, 0xFF0000, 1, 6, 1, 0});
    sys(0x3001, {keep_sprite(other)});
    registry->Cycle();
    EXPECT_FALSE(vector_contain(registry->spriteList(), &other->base.head));

    sys(0x3006, {s, 1, str("-12"), 0, 0xFF0000, 1, 6, 1, 0});
    ASSERT_EQ(flying(&g->base), 1);
    int ticks = 0;
    // Frame counter and clock advance together, 40 ms a tick, until the text leaves the queue;
    // from then on it holds the removal back.
    for (; vector_size(g->base.flyingTexts) == 0 && ticks < 100; ++ticks) {
        ++g_frame;
        engineclock_set(3000000 + 40 * ticks);
        registry->Cycle();
    }
    ASSERT_EQ(vector_size(g->base.flyingTexts), 1) << "in flight";
    sys(0x3001, {s});
    bool sawFlying = false;
    // ticks carries on from the loop above, so the clock goes on forwards and never jumps back
    // under a text in flight.
    while (vector_contain(registry->spriteList(), &g->base.head) && ticks < 200) {
        // Asked before the cycle, because the removal happens at its start: what counts is whether
        // a text was flying when the tick began.
        const bool playing = sprite_is_playing_animate(&g->base) != 0;
        sawFlying = sawFlying || playing;
        ++g_frame;
        engineclock_set(3000000 + 40 * ++ticks);
        registry->Cycle();
        if (vector_contain(registry->spriteList(), &g->base.head))
            continue;
        EXPECT_FALSE(playing) << "removed while a text flew, tick " << ticks;
    }
    // Without a text seen in flight, the check inside the loop would have proved nothing.
    EXPECT_TRUE(sawFlying);
    EXPECT_FALSE(vector_contain(registry->spriteList(), &g->base.head));
}

TEST_F(SpriteCalls, PlayerControlTakesPlayersAndOnlySpritesAsData) {
    int h;
    _animateplayer* p = player("orb", &h);
    sys(0x3097, {str("not a sprite"), h, 1, 1, 5});
    // The player still starts animate 1 although the first argument is a string; only the sprite
    // to call back is missing.
    EXPECT_EQ(p->animateIndex, 1);
    EXPECT_EQ(p->callbackData, nullptr) << "other kinds are no sprite to call back";
    sys(0x3098, {s, h, 0, 2, 6, boxed(3), 2});
    EXPECT_EQ(p->animateIndex, 0);
    EXPECT_EQ(p->callbackId, 6);
    EXPECT_EQ(p->callbackTick, 2);
    EXPECT_EQ(p->callbackData, g);
    ASSERT_NE(p->callbackObject, nullptr);
    EXPECT_EQ(p->ownerProgram, nullptr) << "a bare VM runs no program";
}

// Every call of the family with a string where the sprite (or the player)
// belongs does nothing and answers 0.
TEST_F(SpriteCalls, WrongKindsAreRefusedByEveryCall) {
    int h;
    player("body", &h);
    sys(0x3015, {s, h, 0, 0, 1});
    const int wrong = str("wrong");
    std::vector<int> numbers;
    // The numbers are gathered by asking which library each belongs to, so a call added to this
    // range is swept too. 0x3055 stays out because it answers -1 and not 0 for a wrong kind.
    for (int n = 0x3000; n <= 0x309F; ++n)
        if (syscall_library_of(n) == SyscallLibrary::Sprite && n != 0x3055)
            numbers.push_back(n);
    for (int n : numbers) {
        // Fourteen arguments cover the longest calls used in these tests, such as 0x300A with
        // thirteen.
        std::vector<int> args(14, wrong);
        EXPECT_EQ(sys(n, args), 0) << std::hex << n;
    }
    // Here the sprite is right and the second object wrong, which the sweep cannot show since it
    // already fails on the sprite.
    EXPECT_EQ(sys(0x3015, {s, wrong, 5, 5, 0}), 0);
    EXPECT_EQ(sys(0x3039, {s, wrong, 0, 0}), 0);
    EXPECT_EQ(sys(0x3095, {s, str("body_hat"), 1, wrong}), 0);
    // The refusals must not release a reference they never took; the sprite still has to be alive
    // afterwards.
    EXPECT_EQ(g->base.head.count > 0, true);
    EXPECT_EQ(listed(), std::vector<std::string>{"body@0"}) << "nothing changed";
    EXPECT_EQ(g->hp, 0);
}

}  // namespace
