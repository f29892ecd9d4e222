// The game world: its record and slots, the server's sprite messages read
// from received segments and what they ask of the sprites (recorded by a
// fake action table), map-load clearing and the map load itself.
#include "game/world/gameworldex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/world/gameviewex.h"
#include "game/base/objectex.h"
#include "kavro/ua/uasegment.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/game/world/wire.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using world_test::FakeSprite;
using game_test::Wire;

// Each fake action appends one line here, and the tests compare the whole list, so the order of
// the calls and the absence of further ones are checked too. It is a global because the fakes are
// lambdas without captures.
std::vector<std::string> g_log;
std::map<int, FakeSprite*> g_sprites;

// Searches by address, because the destroy and command actions receive only the object and the log
// needs an id. A sprite that was never entered in g_sprites, or was already erased, is logged as
// "?".
std::string name_of(_object* sprite) {
    for (auto& [id, s] : g_sprites)
        if (s->object() == sprite)
            return std::to_string(id);
    return "?";
}

// Starts from a reset table and then sets the recording fakes. The create fakes also enter their
// sprite in g_sprites, so that find and name_of see it in the calls that follow.
void install_actions() {
    gamespriteactions_reset();
    GAME_SPRITE_ACTIONS.createNpc = [](const GameNpcRecord& r) -> _object* {
        g_log.push_back("npc " + std::to_string(r.instanceId) + " img " + std::to_string(r.image) + " at " +
                        std::to_string(r.x) + "," + std::to_string(r.y));
        auto* s = new FakeSprite("npc", r.x, r.y, 0);
        // A repeated id replaces its sprite. For a new id the index operator first makes a null
        // entry, and deleting null does nothing. The test with too large a count uses 0x7001 in
        // both rounds and comes through here with a sprite already in place.
        delete g_sprites[r.instanceId];
        g_sprites[r.instanceId] = s;
        return s->object();
    };
    GAME_SPRITE_ACTIONS.createFarm = [](const GameFarmEntry& e) -> _object* {
        g_log.push_back("farm " + std::to_string(e.landPosition) + " kind " + std::to_string(e.kind) + " crop " +
                        std::to_string(e.cropType) + " growth " + std::to_string(e.growth));
        auto* s = new FakeSprite("farm", 0, 0, 0);
        s->h.head.tag = TAG_GAMEFARM;
        g_sprites[e.landPosition] = s;
        return s->object();
    };
    GAME_SPRITE_ACTIONS.command = [](_object* sprite, int code, _object* data) {
        std::string d = "null";
        // The unread byte count shows how far the reader had got when it sent the command:
        // "segment@4" means that four bytes were left for the receiver.
        if (data && data->tag == TAG_UASEGMENT)
            d = "segment@" + std::to_string(UASegment_available(reinterpret_cast<_UASegment*>(data)));
        g_log.push_back("command " + name_of(sprite) + " " + std::to_string(code) + " " + d);
    };
    GAME_SPRITE_ACTIONS.move = [](int id, int x, int y) {
        g_log.push_back("move " + std::to_string(id) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    GAME_SPRITE_ACTIONS.remove = [](int id) { g_log.push_back("remove " + std::to_string(id)); };
    GAME_SPRITE_ACTIONS.update = [](int id, _UASegment*) { g_log.push_back("update " + std::to_string(id)); };
    GAME_SPRITE_ACTIONS.updateHpMp = [](int id, int hp, int mp) {
        g_log.push_back("hpmp " + std::to_string(id) + " " + std::to_string(hp) + " " + std::to_string(mp));
    };
    // An id without an entry gives null instead of creating one, which is why this uses find and
    // not the index operator. The last-farm check depends on it.
    GAME_SPRITE_ACTIONS.find = [](int id) -> _object* {
        auto it = g_sprites.find(id);
        return it == g_sprites.end() ? nullptr : it->second->object();
    };
    GAME_SPRITE_ACTIONS.destroyNow = [](_object* sprite) { g_log.push_back("destroy " + name_of(sprite)); };
    GAME_SPRITE_ACTIONS.clearRoleTarget = [] { g_log.push_back("clear target"); };
    GAME_SPRITE_ACTIONS.placeRole = [](int map, int instance, int x, int y) {
        g_log.push_back("place role map " + std::to_string(map) + " instance " + std::to_string(instance) + " at " +
                        std::to_string(x) + "," + std::to_string(y));
    };
}

class GameWorldExTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        install_actions();
        world = GameWorldEx_create();
        ex = GameWorldEx_of(world);
    }
    // The world goes first, while the sprites and the fake actions it may still refer to exist.
    // Only then are the sprites deleted and both service tables reset for the next test.
    void TearDown() override {
        // Game records die through the process object's hook, which these
        // tests do not start: free the world directly.
        GameWorldEx_free(world);
        for (auto& [id, s] : g_sprites)
            delete s;
        g_sprites.clear();
        gamespriteactions_reset();
        worldservices_reset();
    }
    // Hands the segment to the world's packet slot; the handled flag.
    int offer(const Wire& w) {
        _UASegment* s = w.segment();
        world->processPacket(world, s);
        // The flag has to be read before the segment's reference is given up on the next line.
        int handled = s->handled;
        object_free(&s->head);
        return handled;
    }
    _GameWorld* world = nullptr;
    _GameWorldEx* ex = nullptr;
};

TEST_F(GameWorldExTest, TheRecordAndItsSlots) {
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(world->head.tag, TAG_GAMEWORLDEX);
    EXPECT_EQ(world->cycle, GameWorldEx_cycle);
    EXPECT_EQ(world->draw, GameWorldEx_draw);
    EXPECT_EQ(world->createView, GameWorldEx_createView);
    EXPECT_EQ(world->processPacket, GameWorldEx_processPacket);
    EXPECT_EQ(world->clearGameSprites, GameWorldEx_clearSprite);
    EXPECT_EQ(world->loadMap, GameWorldEx_loadMap);
    EXPECT_EQ(world->saveGameData, nullptr) << "the game-data slots stay empty";
    EXPECT_EQ(ex->lastFarmId, -1);
    ASSERT_NE(ex->farm, nullptr);
    EXPECT_EQ(GameWorldEx_getView(world), nullptr);

    _wstring* a = string_create4("fire.ptc");
    _wstring* b = string_create4("smoke.ptc");
    EXPECT_EQ(GameWorldEx_isExistParticle(ex, a), 0);
    GameWorldEx_addParticle(ex, a);
    EXPECT_EQ(GameWorldEx_isExistParticle(ex, a), 1);
    EXPECT_EQ(GameWorldEx_isExistParticle(ex, b), 0);
    object_free(&a->head);
    object_free(&b->head);
}

TEST_F(GameWorldExTest, NpcMessagesMakeNpcsAndTheLastGetsTheRest) {
    Wire w(1643);
    // The second s16 is the record count. In each record the first value is the instance id, the
    // fifth the image and the last two the position, so the first one logs image -2 at 100,200.
    w.s16(0).s16(2).npc(0x5001, 11, -3, 12, -2, 13, 100, 200).npc(0x5002, 21, 1, 22, 300, 23, 110, 210);
    w.s32(777);  // what the world script reads after the records
    EXPECT_EQ(offer(w), 1);
    // 0x5001 is 20481 and 0x5002 is 20482. Only the last NPC made gets command 10005, and the s32
    // of 777 is still unread at that point, hence four bytes available.
    const std::vector<std::string> want = {"npc 20481 img -2 at 100,200", "npc 20482 img 300 at 110,210",
                                           "command 20482 10005 segment@4"};
    EXPECT_EQ(g_log, want);
    ASSERT_NE(ex->npcRecords, nullptr);
    ASSERT_EQ(vector_size(ex->npcRecords), 2);
    auto* r = reinterpret_cast<_intarr*>(vector_get_noref(ex->npcRecords, 0));
    // The stored record keeps all eight values in wire order, including those the create action
    // does not log, and negative values keep their sign.
    const int32_t first[8] = {0x5001, 11, -3, 12, -2, 13, 100, 200};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r->data[i], first[i]) << i;

    // An empty message still empties the records.
    g_log.clear();
    // Type 6 runs through the same records as 1643. Its count of 0 drops the two kept above, and
    // with no last NPC there is no 10005 either.
    EXPECT_EQ(offer(Wire(6).s16(0).s16(0)), 1);
    EXPECT_EQ(vector_size(ex->npcRecords), 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(GameWorldExTest, ACountBeyondTheBodyKeepsWhatWasWhole) {
    // 127 and 32,767 records announced, one and a half present.
    for (int count : {127, 32767}) {
        g_log.clear();
        Wire w(1643);
        // After the one whole record come two s32, eight bytes that are too few for another. The
        // reader must leave them unread, which the "segment@8" below shows; 28673 is 0x7001.
        w.s16(0).s16(count).npc(0x7001, 1, 1, 1, 1, 1, 5, 6).s32(9).s32(9);
        EXPECT_EQ(offer(w), 1);
        ASSERT_EQ(g_log.size(), 2u) << count;
        EXPECT_EQ(g_log[1], "command 28673 10005 segment@8") << "the last NPC still gets 10005";
        EXPECT_EQ(vector_size(ex->npcRecords), 1);
    }
    g_log.clear();
    // This type carries its count in a single byte. The message is still marked as handled
    // although nothing could be read from it.
    EXPECT_EQ(offer(Wire(1644).u8(127)), 1) << "127 messages, no body";
    EXPECT_TRUE(g_log.empty());
}

TEST_F(GameWorldExTest, TheOtherSpriteSegments) {
    struct Case {
        const char* name;
        Wire wire;
        int handled;
        std::vector<std::string> log;
    };
    // The signs of the fields matter here. A move count of 0xFF is read as -1 and moves nothing,
    // while hp 200 and mp 255 stay unsigned, and the s16 position keeps its -5. A segment of type
    // 0xFFFF or of an unknown type must come back unhandled and without any action.
    std::vector<Case> cases = {
        {"move", Wire(1639).s32(42).s16(-5).s16(300), 1, {"move 42 -5,300"}},
        {"move 2732", Wire(2732).s32(43).s16(1).s16(2), 1, {"move 43 1,2"}},
        {"moves", Wire(1640).u8(2).s32(1).s16(10).s16(11).s32(2).s16(20).s16(21), 1, {"move 1 10,11", "move 2 20,21"}},
        {"moves, count 0", Wire(1640).u8(0).s32(1).s16(10).s16(11), 1, {}},
        {"moves, count -1", Wire(1640).u8(0xFF).s32(1).s16(10).s16(11), 1, {}},
        {"remove", Wire(1641).s32(77), 1, {"remove 77"}},
        {"removes", Wire(1642).u8(3).s32(1).s32(2).s32(3), 1, {"remove 1", "remove 2", "remove 3"}},
        {"update", Wire(1646).s32(5), 1, {"update 5"}},
        {"hp and mp", Wire(1648).s32(8).u8(200).u8(255), 1, {"hpmp 8 200 255"}},
        {"error segment stays", Wire(0xFFFF).s32(1).s16(2).s16(1).u8('x'), 0, {}},
        {"unknown type", Wire(1700).s32(1), 0, {}},
    };
    for (Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(offer(c.wire), c.handled) << c.name;
        EXPECT_EQ(g_log, c.log) << c.name;
    }
}

TEST_F(GameWorldExTest, TruncatedSegmentsOfEveryTypeActOnWholeRecordsOnly) {
    struct Case {
        Wire wire;
        std::vector<std::string> log;
    };
    // Each body ends inside a record or before its first field. Where a list holds a whole record
    // before the cut, that one still acts: 1640 announces two moves but has only the id of the
    // second, so just "move 1 10,11" is logged.
    std::vector<Case> cases = {
        {Wire(6).s16(0), {}},
        {Wire(1643).s16(0).s16(1).s32(5).s32(6), {}},
        {Wire(1644).u8(2).s16(0), {}},
        {Wire(1639).s32(1).s16(2), {}},
        {Wire(2732).s16(2), {}},
        {Wire(1640).u8(2).s32(1).s16(10).s16(11).s32(2), {"move 1 10,11"}},
        {Wire(1641).s16(1), {}},
        {Wire(1642).u8(3).s32(1).s16(2), {"remove 1"}},
        {Wire(1646).s16(0), {}},
        {Wire(1648).s32(1).u8(2), {}},
        {Wire(0xFFFF).s32(1), {}},
        {Wire(1640), {}},
    };
    for (Case& c : cases) {
        g_log.clear();
        // The handled flag is ignored on purpose of scope: this test is about the actions alone.
        offer(c.wire);
        // The type is the first two bytes of the wire, high byte first. For 1640 they are 0x06 and
        // 0x68, which the shift puts together again for the failure message.
        EXPECT_EQ(g_log, c.log) << c.wire.b.size() << " bytes of type " << (c.wire.b[0] << 8 | c.wire.b[1]);
    }
}

TEST_F(GameWorldExTest, TheFarmMessagePlacesPlotsAndRemembersTheLast) {
    Wire w(900);
    w.s32(3);
    w.s32(1).u8(1).u8(2).u8(5).s32(800).s32(0);  // kind 1: crop 2, growth 800
    w.s32(13).u8(0);                             // kind 0
    w.s32(7).u8(1).u8(0).u8(1);                  // cut off inside the kind-1 fields
    _UASegment* s = w.segment();
    GameWorldEx_createFarm(ex, s);
    // Each plot gets 20124 and then 10006 straight after it is made, before the next entry is
    // read. The entries take 15, 5 and 7 bytes, so 12 are left after the first and 7 after the
    // second. A kind-0 entry has no crop fields and reports -1 for both.
    const std::vector<std::string> want = {
        "farm 1 kind 1 crop 2 growth 800",  "command 1 20124 segment@12", "command 1 10006 segment@12",
        "farm 13 kind 0 crop -1 growth -1", "command 13 20124 segment@7", "command 13 10006 segment@7",
    };
    EXPECT_EQ(g_log, want);
    // The count is the announced one, not the number of plots made. The cut entry 7 made none, so
    // the last farm is 13.
    EXPECT_EQ(ex->farm->farmCount, 3);
    EXPECT_EQ(GameWorldEx_lastFarm(ex), g_sprites[13]->object());
    object_free(&s->head);

    // The last farm is looked up by id: once it is gone, there is none.
    delete g_sprites[13];
    g_sprites.erase(13);
    EXPECT_EQ(GameWorldEx_lastFarm(ex), nullptr);

    // A huge count with no body makes nothing and reads nothing further.
    g_log.clear();
    s = Wire(900).s32(0x7FFFFFFF).segment();
    GameWorldEx_createFarm(ex, s);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(ex->farm->farmCount, 0x7FFFFFFF);
    object_free(&s->head);
}

TEST_F(GameWorldExTest, ClearingRules) {
    struct Case {
        // The map of a sprite is its id without the low 12 bits: 0x36001 belongs to map 0x36 and
        // 0x35001 to map 0x35. Types 2, 7, 8 and 33 are cleared when that differs from the current
        // map, and type 1 without looking at it. The other types tried here stay even with a
        // foreign id.
        int type, id, hasMap, mapKey, cleared;
    } cases[] = {
        {1, 0x35001, 1, 0x35, 1},  // net players always
        {1, 0x35001, 0, 0, 1},     {2, 0x36001, 1, 0x35, 1},  // an NPC of another map
        {2, 0x35001, 1, 0x35, 0},  // an NPC of this map stays
        {2, 0x36001, 0, 0, 0},     // no current map: kept
        {7, 0x36001, 1, 0x35, 1},  {8, 0x36001, 1, 0x35, 1},  {33, 0x36001, 1, 0x35, 1},
        {0, 0x36001, 1, 0x35, 0},  // the role
        {35, 0x36001, 1, 0x35, 0}, {110, 0x36001, 1, 0x35, 0}, {-1, 0x36001, 1, 0x35, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameWorldEx_clearsSprite(c.type, c.id, c.hasMap, c.mapKey), c.cleared)
            << "type " << c.type << " id " << c.id;
}

// Sprites of the registry's list with a type and an instance id.
struct TypedSprite : FakeSprite {
    int type, id;
    TypedSprite(const char* n, int t, int i) : FakeSprite(n, 0, 0, 0), type(t), id(i) {
        // The cast back works only while the _sprite handed in has the same address as the
        // TypedSprite, so nothing may be placed before the sprite record in the base struct.
        h.methods.getType = [](_sprite* s) { return reinterpret_cast<TypedSprite*>(s)->type; };
        h.methods.getInstanceId = [](_sprite* s) { return reinterpret_cast<TypedSprite*>(s)->id; };
    }
};

// Global so that the spriteList service, a lambda without captures, can return it.
_vector* g_list = nullptr;

TEST_F(GameWorldExTest, ClearSpriteDestroysAfterTheWalkAndDropsTheTarget) {
    TypedSprite role("role", 0, 1), net("net", 1, 2), here("here", 2, 0x53001), away("away", 2, 0x54001),
        carrier("carrier", 35, 0x54002);
    g_list = vector_create();
    for (TypedSprite* s : {&role, &net, &here, &away, &carrier})
        vector_add(g_list, s->object());
    // These are stack objects, entered only so that the log can name them. The map is cleared at
    // the end of the test to keep TearDown from deleting them.
    g_sprites = {{1, &role}, {2, &net}, {0x53001, &here}, {0x54001, &away}, {0x54002, &carrier}};
    WORLD_SERVICES.spriteList = [] { return g_list; };
    _GameMap fakeMap = {};
    // With key 0x53, "here" (0x53001) belongs to this map and "away" (0x54001) does not. "carrier"
    // is from the other map too, but its type 35 is exempt.
    fakeMap.key = 0x53;
    world->map = &fakeMap;
    ex->role = object_addref(role.object());
    GameWorldEx_clearSprite(world);
    // The map lives on this stack frame while the world lasts until TearDown, so the pointer is
    // taken back before the test returns.
    world->map = nullptr;
    // Sprites go in list order and the target is cleared once, after the last of them. 344065 is
    // 0x54001.
    const std::vector<std::string> want = {"destroy 2", "destroy 344065", "clear target"};
    EXPECT_EQ(g_log, want);
    object_free(&g_list->head);
    g_sprites.clear();
}

TEST_F(GameWorldExTest, LoadMapWithoutAPackageStops) {
    // Set beforehand so that the 0 expected below shows the early return resetting it and not
    // merely the initial value.
    world->recentre = 1;
    ex->role = nullptr;
    GameWorldEx_loadMap(world);
    EXPECT_EQ(world->recentre, 0) << "the loading flag is cleared";
    EXPECT_EQ(world->map, nullptr);
}

TEST_F(GameWorldExTest, LoadMapBuildsTheMapAndPlacesTheRole) {
    TypedSprite role("role", 0, 1);
    g_sprites = {{1, &role}};
    ex->role = object_addref(role.object());
    fixtures::Bytes bytes = world_test::package_bytes();
    _bytearr* array = bytearr_create(static_cast<int>(bytes.size()));
    std::memcpy(array->data, bytes.data(), bytes.size());
    // The test plays the part of the receiving code: it hands over both the parsed package and the
    // bytes behind it. After the load the world must hold neither, and the new map must not keep
    // the package.
    world->package = GamePackage_create(array);
    world->packageBytes = array;
    ASSERT_NE(world->package, nullptr);
    world->targetMapKey = 0x35;
    world->targetMapInstance = 9;
    world->targetX = 40;
    world->targetY = 50;
    GameWorldEx_loadMap(world);
    ASSERT_NE(world->map, nullptr);
    EXPECT_EQ(world->map->key, 0x35);
    EXPECT_EQ(world->package, nullptr);
    EXPECT_EQ(world->map->package, nullptr);
    EXPECT_EQ(world->packageBytes, nullptr);
    EXPECT_TRUE(g_log.empty()) << "the loader thread leaves the sprites and the role to the loop";
    // The second half of the load, which touches the sprites and the role. It uses the target
    // instance and position set above, with map key 0x35 logged as 53, and a repeated call finds
    // nothing left to do.
    GameWorldEx_finishLoad(world);
    EXPECT_EQ(g_log, (std::vector<std::string>{"clear target", "place role map 53 instance 9 at 40,50"}));
    g_log.clear();
    GameWorldEx_finishLoad(world);
    EXPECT_TRUE(g_log.empty()) << "once per load";
    // The role is on the stack, so it must leave the map before TearDown deletes the entries.
    g_sprites.clear();
    CGLTextureManager::destroy();  // the package bound its images in the map pool
}

TEST_F(GameWorldExTest, TheViewItMakesIsTheGames) {
    // Called through the slot, as the engine would, so this checks the function installed there.
    // The test releases the view itself.
    _GameView* view = world->createView(world, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->head.tag, TAG_GAMEVIEWEX);
    EXPECT_EQ(view->needYOrder(), 1);
    GameViewEx_free(view);
}

}  // namespace
