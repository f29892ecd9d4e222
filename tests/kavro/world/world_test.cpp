// The world: go-to-map requests and map arrival, the camera that follows
// the role, hand scrolling with its fling and inertia, the segments it
// routes, its edge boxes and collision limit, and its script table.
#include "kavro/world/GameWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "kavro/ua/uasegment.h"
#include "lib/hashtable.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using namespace world_test;

// A map key holds the package number above its low four bits and the map's number within the
// package in those bits: 53 is 3 * 16 + 5, so package 3, map 5. The test goes to the map already
// shown, then to another map of the same package, then to another package.
TEST_F(WorldTest, GoingToTheShownMapMovesTheRoleAndRequestsNothing) {
    FakeSprite role("role", 0, 0, 2);
    fakes().role = &role;
    _GameWorld* world = world_showing(package_bytes());
    ASSERT_NE(world->map, nullptr);
    ASSERT_EQ(world->map->key, 53);
    log().clear();

    // The key matches the shown map, so the role is placed at once and recentre is 0 afterwards.
    // The instance 9 is recorded even though no package is requested.
    GameWorld_recvGoMap(53, 9, 100, 60);
    EXPECT_EQ(log(), (std::vector<std::string>{"place role 100,60", "command role 10122 53"}));
    EXPECT_EQ(world->targetMapInstance, 9);
    EXPECT_EQ(world->recentre, 0);

    log().clear();
    // 54 is map 6 of package 3. That package is already loaded, yet it is requested again, and the
    // point is kept in the target and first-frame fields for when the map arrives.
    GameWorld_recvGoMap(54, 1, 10, 20);
    EXPECT_EQ(log(), (std::vector<std::string>{"request 3.pkg"}));
    EXPECT_EQ(world->recentre, 1);
    EXPECT_EQ(world->targetX, 10);
    EXPECT_EQ(world->firstFrameY, 20);

    log().clear();
    // 0x7A1 is 122 * 16 + 1, and the file name carries the package number in decimal.
    GameWorld_recvGoMap(0x7A1, 1, 0, 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"request 122.pkg"}));
}

// Before any view or map the request still goes out (the missing view's
// offset counts as 0), and nothing at all happens without a world.
TEST_F(WorldTest, GoingToAMapBeforeAnyViewRequestsItsPackage) {
    // No world is set yet, so this call must log nothing. The same call is repeated below once a
    // world exists, which makes the world the one difference between the two results.
    GameWorld_recvGoMap(53, 1, 5, 6);
    EXPECT_TRUE(log().empty());
    _GameWorld* world = GameWorld_create();
    fakes().world = world;
    GameWorld_recvGoMap(53, 1, 5, 6);
    EXPECT_EQ(log(), (std::vector<std::string>{"request 3.pkg"}));
    EXPECT_EQ(world->firstFrameX, 5);
    EXPECT_EQ(world->view, nullptr);
}

// The two hooks log what the world holds at the moment they run, and that pins the order: sprites
// are cleared while the old view is still in place, then the package is made, then the view, and
// the role is placed last.
TEST_F(WorldTest, MapArrivalBuildsPackageMapAndViewInOrder) {
    FakeSprite role("role", 0, 0, 2);
    _GameWorld* world = GameWorld_create();
    fakes().world = world;
    world->clearGameSprites = [](_GameWorld* w) {
        log().push_back(std::string("clear sprites, view ") + (w->view ? "old" : "none"));
    };
    // The wrapper logs and then hands over to the real GameWorld_createView. Without that call the
    // world would get no view, and the checks after the arrival would have nothing to look at.
    world->createView = [](_GameWorld* w, _GameMap* map) {
        log().push_back(std::string("create view, package ") + (w->package ? "new" : "none"));
        return GameWorld_createView(w, map);
    };
    GameWorld_recvGoMap(53, 1, 40, 30);
    log().clear();
    // The role is set after the request has gone out and the log is cleared, so the "place role"
    // line can come from the arrival alone. It uses the point (40, 30) kept since
    // GameWorld_recvGoMap.
    fakes().role = &role;
    _bytearr* bytes = fixtures::to_bytearr(package_bytes());
    GameWorld_recvMap(world, bytes);
    EXPECT_EQ(log(), (std::vector<std::string>{"clear sprites, view none", "create view, package new",
                                               "place role 40,30"}));
    // After a good arrival the world still points at the arrived bytes. A direct call of
    // GameWorld_makePackage behaves differently and leaves packageBytes null.
    EXPECT_EQ(world->packageBytes, bytes);
    ASSERT_NE(world->view, nullptr);
    EXPECT_EQ(world->map->key, 53);
    EXPECT_EQ(world->recentre, 0);
    // Direction 0 is the bottom edge and data[1] is the box's y. The returned array belongs to the
    // caller, who releases it.
    _intarr* edge = GameWorld_getWorldCollisionBox(world, 0);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->data[1], 95);  // 6 tiles of 16, less 1
    release(edge);

    // A new map keeps the view's scalable flag and drops the edge boxes.
    world->view->scalable = 0;
    // Map 54 is 32 pixels high, so its bottom edge lies at 31. The box was already asked for on
    // the first map, so one kept across the change would still answer 95 here.
    GameWorld_recvGoMap(54, 1, 8, 8);
    log().clear();
    GameWorld_recvMap(world, bytes);
    EXPECT_EQ(log(), (std::vector<std::string>{"clear sprites, view old", "create view, package new",
                                               "place role 8,8"}));
    EXPECT_EQ(world->view->scalable, 0);
    edge = GameWorld_getWorldCollisionBox(world, 0);
    EXPECT_EQ(edge->data[1], 31);
    release(edge);
    release(bytes);
}

// Null bytes and damaged bytes are treated differently. Null clears the sprites and packageBytes
// but keeps the view and the map; damaged bytes must not even clear the sprites.
TEST_F(WorldTest, NullBytesOnlyClearTheSpritesAndDamagedPackagesChangeNothing) {
    _GameWorld* world = world_showing(package_bytes());
    world->clearGameSprites = [](_GameWorld*) { log().push_back("clear sprites"); };
    _GameView* view = world->view;
    _GameMap* map = world->map;
    log().clear();

    GameWorld_recvMap(world, nullptr);
    EXPECT_EQ(log(), (std::vector<std::string>{"clear sprites"}));
    EXPECT_EQ(world->packageBytes, nullptr);
    EXPECT_EQ(world->view, view);
    EXPECT_EQ(world->map, map);

    // Three ways to fail: too few bytes, 40 bytes that form no package, and a well-formed package
    // that lacks the wanted map.
    const std::vector<Bytes> damaged = {Bytes{1, 2, 3}, Bytes(40, 0xFF), package_bytes()};
    // 57 is 3 * 16 + 9, map 9 of package 3. The key is set directly, so no request is logged and
    // the target is in place for all three arrivals.
    world->targetMapKey = 57;  // the last package has no map 9
    log().clear();
    for (const Bytes& b : damaged) {
        _bytearr* bytes = fixtures::to_bytearr(b);
        GameWorld_recvMap(world, bytes);
        release(bytes);
    }
    // The clearGameSprites hook would have logged a line, so an empty log shows that a bad arrival
    // is turned down before the sprites are touched.
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(world->view, view);
    EXPECT_EQ(world->map, map);
    EXPECT_EQ(world->packageBytes, nullptr);
}

// The camera is the role's point less half the view, (64, 24), held between 0 and the map's size
// less the view's. An 8 x 6 map is 256 x 96 pixels, so the limits are 128 and 48: x = 250 gives
// 186, held to 128, and y = 95 gives 71, held to 48. A 2 x 2 map is 64 x 32, and the camera
// becomes half the difference: (64 - 128) / 2 = -32 and (32 - 48) / 2 = -8.
TEST_F(WorldTest, CameraFollowsTheRoleWithinTheMapAndCentresSmallMaps) {
    struct Case {
        int columns, rows, x, y, cameraX, cameraY;
        const char* what;
    };
    // View 128 x 48; tiles of 32 x 16.
    const Case cases[] = {
        {8, 6, 100, 50, 36, 26, "inside"},
        {8, 6, 10, 5, 0, 0, "near the origin"},
        {8, 6, 250, 95, 128, 48, "near the far corner"},
        {2, 2, 30, 10, -32, -8, "map smaller than the view: centred"},
    };
    for (const Case& c : cases) {
        install_fakes();
        FakeSprite role("role", 0, 0, 2);
        fakes().role = &role;
        _GameWorld* world = world_showing(package_bytes({}, c.columns, c.rows));
        // The role gets its position after the map is up, because an arriving map places the role
        // itself.
        role.x = c.x;
        role.y = c.y;
        GameWorld_moveMap(world);
        EXPECT_EQ(world->cameraX, c.cameraX) << c.what;
        EXPECT_EQ(world->cameraY, c.cameraY) << c.what;
        // The pointer in the fakes is cleared along with the release, so the next case cannot meet
        // a world that is gone.
        release(world);
        fakes().world = nullptr;
        CGLTextureManager::destroy();
    }
}

// The 7 and the 3 written to cameraX are markers: with the map or the role missing,
// GameWorld_moveMap must leave them alone. In between, the camera follows the horse: 150 - 64 = 86
// and 70 - 24 = 46, where the role's own point would give 36 and 26.
TEST_F(WorldTest, CameraFollowsTheRiddenSpriteAndNeedsARoleAndAMap) {
    FakeSprite role("role", 100, 50, 2), horse("horse", 150, 70, 2);
    _GameWorld* world = GameWorld_create();
    fakes().world = world;
    fakes().role = &role;
    world->cameraX = 7;
    GameWorld_moveMap(world);
    EXPECT_EQ(world->cameraX, 7) << "no map";
    release(world);
    world = world_showing(package_bytes());
    fakes().ride = &horse;
    GameWorld_moveMap(world);
    EXPECT_EQ(world->cameraX, 86);
    EXPECT_EQ(world->cameraY, 46);
    fakes().role = nullptr;
    world->cameraX = 3;
    GameWorld_moveMap(world);
    EXPECT_EQ(world->cameraX, 3) << "no role";
}

// Where each sprite's draw put it on the screen in the last frame.
std::map<std::string, std::pair<int, int>> drawn_at() {
    // A draw line in the log carries the sprite's name and the offset its draw was given, not a
    // screen position. The screen position is the sprite's map point less that offset, so the
    // sprites must not be moved between the draw and this call.
    std::map<std::string, std::pair<int, int>> out;
    for (const std::string& line : log()) {
        char name[32];
        int cx = 0, cy = 0;
        // Lines of other kinds do not yield all three values and are skipped. The width 31 leaves
        // room for the terminating zero in name.
        if (std::sscanf(line.c_str(), "draw %31s %d,%d", name, &cx, &cy) != 3)
            continue;
        // Sprites are matched by name. When several in the pool share one, the last of them
        // decides the result.
        for (FakeSprite& f : sprite_pool())
            if (name == std::string(f.name))
                out[name] = {f.x - cx, f.y - cy};
    }
    return out;
}

// The camera is the view's top-left in map pixels: the map moves against
// it, so the role it follows keeps the screen's centre, a small map sits
// centred, and a drag still stops where the map's edges meet the view's.
TEST_F(WorldTest, TheMapMovesAgainstTheCameraAndDragsStopAtItsEdges) {
    // Each expected point is the sprite's map point less the camera. In the first case the camera
    // is (36, 26), so the role shows at (64, 24) and the tree at (120 - 36, 30 - 26) = (84, 4). In
    // the last it is (-32, -8), which puts the role at (62, 18) and the tree at (152, 38).
    CGLGraphics canvas(4096);
    struct Case {
        int columns, rows, roleX, roleY;
        std::pair<int, int> role, tree;
        const char* what;
    };
    // View 128 x 48; tiles of 32 x 16; the tree stands at (120, 30).
    const Case cases[] = {
        {8, 6, 100, 50, {64, 24}, {84, 4}, "right of the centre"},
        {8, 6, 120, 50, {64, 24}, {64, 4}, "20 further: the map moved 20 left"},
        {8, 6, 250, 95, {122, 47}, {-8, -18}, "at the far corner the map's corner meets the view's"},
        {8, 6, 10, 5, {10, 5}, {120, 30}, "near the origin nothing moves"},
        {2, 2, 30, 10, {62, 18}, {152, 38}, "a map smaller than the view is centred"},
    };
    for (const Case& c : cases) {
        install_fakes();
        fakes().canvas = &canvas;
        FakeSprite& role = make_sprite("role", 0, 0, 2);
        FakeSprite& tree = make_sprite("tree", 120, 30, 1);
        fakes().role = &role;
        fakes().sprites = vector_create();
        vector_add(fakes().sprites, role.object());
        vector_add(fakes().sprites, tree.object());
        _GameWorld* world = world_showing(package_bytes({}, c.columns, c.rows));
        role.x = c.roleX;
        role.y = c.roleY;
        // The camera is set from the role's new point before the cycle and the draw. Clearing the
        // log after the first two calls leaves drawn_at a single frame to read.
        GameWorld_moveMap(world);
        GameWorld_cycle(world);
        log().clear();
        GameWorld_draw(world, 128, 48);
        auto at = drawn_at();
        EXPECT_EQ(at["role"], c.role) << c.what;
        EXPECT_EQ(at["tree"], c.tree) << c.what;
        canvas.clear();
        release(world);
        fakes().world = nullptr;
        release(fakes().sprites);
        fakes().sprites = nullptr;
        CGLTextureManager::destroy();
    }

    // A drag with the camera at (36, 26): the map's left edge stops at the
    // view's left, its right edge at the view's right (256 - 128 = 128).
    fakes().canvas = &canvas;
    FakeSprite& role = make_sprite("role", 0, 0, 2);
    // This sprite stands at map point (0, 0), so the place where it is drawn is the place where
    // the map's top-left corner shows.
    FakeSprite& corner = make_sprite("corner", 0, 0, 1);
    fakes().role = &role;
    fakes().sprites = vector_create();
    vector_add(fakes().sprites, role.object());
    vector_add(fakes().sprites, corner.object());
    _GameWorld* world = world_showing(package_bytes());
    role.x = 100;
    role.y = 50;
    GameWorld_moveMap(world);
    GameWorld_cycle(world);
    ASSERT_EQ(world->cameraX, 36);
    struct Drag {
        int toX, toY;
        std::pair<int, int> corner;
        const char* what;
    };
    // Each drag starts at (60, 20). The short one adds (10, 10) to the corner's resting point
    // (-36, -26), giving (-26, -16). The other two go far past the limits and are held, at 0 on
    // one side and at the view less the map on the other: 128 - 256 = -128 and 48 - 96 = -48.
    const Drag drags[] = {
        {70, 30, {-26, -16}, "a short drag moves the map with the finger"},
        {600, 400, {0, 0}, "held at the map's top-left corner"},
        {-600, -400, {-128, -48}, "held at the map's far corner"},
    };
    // The pointer is pressed anew for each drag but not released, so no fling starts that could
    // move the map during the draw.
    for (const Drag& d : drags) {
        GameWorld_pointerPressed(world, 60, 20);
        GameWorld_pointerDragged(world, d.toX, d.toY);
        log().clear();
        GameWorld_draw(world, 128, 48);
        EXPECT_EQ(drawn_at()["corner"], d.corner) << d.what;
        canvas.clear();
    }
}

TEST_F(WorldTest, ReleaseStartsTheFlingTheLastDragStepAsksFor) {
    struct Case {
        int dx, dy;
        int speedX, speedY, slowX, slowY;
        uint8_t inertia;
        int d0, d1;
        const char* what;
    };
    // The first two columns are the last drag step; the rest is what the release must make of it.
    // A step of (-3, -4) is too small for a fling. For (-10, -9) both axes run at 9 and slow by 3
    // a frame, while a fling along one axis slows by 4. (-25, -10) is 2.5 times longer in x than
    // in y, which already drops the y speed.
    const Case cases[] = {
        {-3, -4, 0, 0, 0, 0, 0, 0, 0, "none"},
        {-10, 0, -10, 0, 4, 0, 1, -1, 0, "horizontal"},
        {-10, -9, -9, -9, 3, 3, 1, -1, -1, "diagonal: x speed takes the y speed's size"},
        {-2, -10, 0, -10, 0, 4, 1, 0, -1, "vertical"},
        {-25, -10, -25, 0, 4, 0, 1, -1, 0, "2.5 to 1 is horizontal"},
    };
    for (const Case& c : cases) {
        install_fakes();
        _GameWorld* world = world_showing(package_bytes());
        // Both flags start at 1 so that the check at the end can tell a fling that clears them
        // from flags that were 0 all along.
        world->freeRunX = world->freeRunY = 1;
        GameWorld_pointerPressed(world, 100, 40);
        // This first step of (-10, -10) is the same in every case. It counts towards the scroll
        // but not towards the speed, as the case with no fling shows.
        GameWorld_pointerDragged(world, 90, 30);
        GameWorld_pointerDragged(world, 90 + c.dx, 30 + c.dy);
        GameWorld_pointerReleased(world, 90 + c.dx, 30 + c.dy);
        // The release folds the whole drag, both steps together, into the scroll and sets the drag
        // back to 0. With dx = -25 the scroll is -35, while the speed is -25.
        EXPECT_EQ(world->scrollX, -10 + c.dx) << c.what;
        EXPECT_EQ(world->scrollY, -10 + c.dy) << c.what;
        EXPECT_EQ(world->dragX, 0);
        EXPECT_EQ(world->pressX, 0);
        EXPECT_EQ(world->speedX, c.speedX) << c.what;
        EXPECT_EQ(world->speedY, c.speedY) << c.what;
        EXPECT_EQ(world->slowDownX, c.slowX) << c.what;
        EXPECT_EQ(world->slowDownY, c.slowY) << c.what;
        EXPECT_EQ(world->inertia, c.inertia) << c.what;
        // The first two directions hold the sign of the speed on x and y, with 0 for an axis that
        // does not move. The third is -1 in each case, fling or not.
        EXPECT_EQ(world->view->directions[0], c.d0) << c.what;
        EXPECT_EQ(world->view->directions[1], c.d1) << c.what;
        EXPECT_EQ(world->view->directions[2], -1);
        if (c.inertia) {
            EXPECT_EQ(world->freeRunX + world->freeRunY, 0) << c.what;
        }
        release(world);
        fakes().world = nullptr;
        CGLTextureManager::destroy();
    }
}

// The release leaves the scroll at -10 with a speed of -10 that loses 4 a frame. The frames add
// -10, -6 and -2, giving -20, -26 and -28; the next speed would be +2, so the fling ends and the
// fourth frame stays at -28.
TEST_F(WorldTest, FlingSlowsDownFrameByFrameAndStopsAtTheMapEdge) {
    _GameWorld* world = world_showing(package_bytes());  // 256 x 96 under a 128 x 48 view
    ASSERT_EQ(world->view->minimumX, 128 - 256);
    GameWorld_pointerPressed(world, 100, 40);
    GameWorld_pointerDragged(world, 90, 40);
    GameWorld_pointerReleased(world, 90, 40);
    std::vector<int> scroll;
    for (int frame = 0; frame < 4; ++frame) {
        GameWorld_draw(world, 128, 48);
        scroll.push_back(world->scrollX);
    }
    EXPECT_EQ(scroll, (std::vector<int>{-20, -26, -28, -28}));
    EXPECT_EQ(world->inertia, 0);
    EXPECT_EQ(world->view->directions[0], 0) << "the speed would have changed sign";

    // Dragging past the map's far edge is held at the view's minimum, and
    // a fling into the edge stops there.
    GameWorld_pointerPressed(world, 100, 40);
    // The finger moves 300 to the left, but the scroll is already at -28 and may not go below
    // -128, so the drag is cut to -100.
    GameWorld_pointerDragged(world, -200, 40);
    EXPECT_EQ(world->dragX, -128 - (-28));
    // A further step to the left gives the release a speed towards the edge. The next draw must
    // drop it, since the scroll is already at its minimum.
    GameWorld_pointerDragged(world, -230, 40);
    GameWorld_pointerReleased(world, -230, 40);
    GameWorld_draw(world, 128, 48);
    EXPECT_EQ(world->scrollX, -128);
    EXPECT_EQ(world->speedX, 0);
}

TEST_F(WorldTest, ScrollingDividesByTheScaleAndTheOutsideMapTakesItsTurn) {
    _GameWorld* world = world_showing(package_bytes());
    world->view->scale = 2.0f;
    // Screen points are divided by the scale and cut to whole numbers: 101 / 2 gives 50 and 41 / 2
    // gives 20.
    GameWorld_pointerPressed(world, 101, 41);
    EXPECT_EQ(world->pressX, 50);
    EXPECT_EQ(world->lastY, 20);
    EXPECT_FLOAT_EQ(GameWorld_getMapScale(world), 2.0f);
    EXPECT_FLOAT_EQ(GameWorld_getMapScale(nullptr), 1.0f);

    // An int array stands in for the outside map, with its first element telling the fakes whether
    // that map is showing.
    _intarr* outside = intarr_create(1);
    outside->data[0] = 1;
    world->outMap = &outside->head;
    log().clear();
    // While the outside map shows, it gets the press in screen pixels, 7,9 and not halved. It
    // replaces the world's own drawing, but in the cycle it is an extra step between the sprites
    // and the quest.
    GameWorld_pointerPressed(world, 7, 9);
    GameWorld_cycle(world);
    GameWorld_draw(world, 128, 48);
    EXPECT_EQ(log(), (std::vector<std::string>{"outside press 7,9", "tracks cycle", "sprites cycle",
                                               "outside map cycle", "quest cycle", "outside map draw"}));
    EXPECT_FLOAT_EQ(GameWorld_getMapScale(world), 2.0f);
    // The outside map is still set but no longer showing, and that is enough to take its step out
    // of the cycle.
    outside->data[0] = 0;
    log().clear();
    GameWorld_cycle(world);
    EXPECT_EQ(log(), (std::vector<std::string>{"tracks cycle", "sprites cycle", "quest cycle"}));
}

// Builds a segment as if it had arrived: the type as two bytes, high byte first, then the fields
// as given. Type 99 becomes 0, 99. The caller releases the result.
_UASegment* received(int type, const Bytes& fields = {}) {
    Bytes b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    b.insert(b.end(), fields.begin(), fields.end());
    return UASegment_create_received(b.data(), static_cast<int>(b.size()));
}

TEST_F(WorldTest, SegmentsGoToTheResourceManagerAndTheOutsideMap) {
    _GameWorld* world = GameWorld_create();
    struct Case {
        int type;
        bool outside;
        std::vector<std::string> log;
        int handled;
    };
    // Only the two resource types report 1. Type 74 is passed on when there is an outside map and
    // still reports 0, so the result does not tell whether a segment was used.
    const Case cases[] = {
        {74, false, {}, 0},
        {74, true, {"resource points"}, 0},
        {99, false, {"resource part"}, 1},
        {101, false, {"resource"}, 1},
        {0xFFFF, false, {}, 0},
        {55, true, {}, 0},
    };
    _intarr* outside = intarr_create(1);
    for (const Case& c : cases) {
        log().clear();
        world->outMap = c.outside ? &outside->head : nullptr;
        // An error segment: int, short, string.
        _UASegment* s = received(c.type, {0, 0, 0, 1, 0, 2, 0, 2, 'o', 'k'});
        EXPECT_EQ(GameWorld_processPacket(world, s), c.handled) << c.type;
        EXPECT_EQ(log(), c.log) << c.type;
        // The fields take 4 bytes for the int, 2 for the short and 4 for the string, whose own
        // length comes first in 2 bytes. With the 2 bytes of the type that makes 12.
        if (c.type == 0xFFFF) {
            EXPECT_EQ(s->readPosition, 12) << "type, int, short and string read";
        }
        release(s);
    }
    // The world must let go of the array before it is released, or its outMap would point at a
    // freed object.
    world->outMap = nullptr;
    release(outside);
    // Two of the int's four bytes are there, and the short and the string are missing altogether.
    _UASegment* cut = received(0xFFFF, {0, 1});
    EXPECT_EQ(GameWorld_processPacket(world, cut), 0) << "a short error segment is read safely";
    release(cut);
    release(world);
}

TEST_F(WorldTest, EdgeBoxesAndTheCollisionLimit) {
    _GameWorld* world = world_showing(package_bytes());  // 256 x 96, open grid
    struct Box {
        unsigned direction;
        int x, y, w, h;
    };
    // Directions 0 to 3 are the bottom, right, left and top edges. The far boxes begin on the
    // map's last row or column, 6 * 16 - 1 = 95 and 8 * 32 - 1 = 255; the near ones end at 0. The
    // huge sizes reach far past the map, yet position plus size stays within an int: 95 +
    // (0x1FFFFFFF - 95) is 0x1FFFFFFF.
    const Box boxes[] = {{0, -0x20000000, 95, 0x3FFFFFFF, 0x1FFFFFFF - 95},
                         {1, 255, -0x20000000, 0x1FFFFFFF - 255, 0x3FFFFFFF},
                         {2, -0x20000000, -0x20000000, 0x20000000, 0x3FFFFFFF},
                         {3, -0x20000000, -0x20000000, 0x3FFFFFFF, 0x20000000}};
    for (const Box& b : boxes) {
        _intarr* box = GameWorld_getWorldCollisionBox(world, b.direction);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(std::vector<int>(box->data, box->data + 4), (std::vector<int>{b.x, b.y, b.w, b.h}))
            << b.direction;
        release(box);
    }
    EXPECT_EQ(GameWorld_getWorldCollisionBox(world, 4), nullptr);
    // As an unsigned number -1 is the largest value there is, so it lies past the last direction
    // just as 4 does.
    EXPECT_EQ(GameWorld_getWorldCollisionBox(world, static_cast<unsigned>(-1)), nullptr);

    struct Move {
        int x, y, w, h, direction, step, fromX, fromY, expected;
        const char* what;
    };
    // The first point is where the step would end, the second where it starts, and the result is
    // how much of the step is allowed. A box 4 high going down from y = 88 has its lower side at
    // 92, so 3 of the 5 pixels are left before 95. Ending at 91 brings that side to 95 exactly,
    // which still counts as clear. Going left from x = 2 leaves 2.
    const Move moves[] = {
        {100, 50, 8, 4, 0, 5, 100, 45, 5, "clear of every edge"},
        {100, 91, 8, 4, 0, 5, 100, 86, 5, "touching nothing yet"},
        {100, 93, 8, 4, 0, 5, 100, 88, 3, "stopped at the bottom edge"},
        {2, 50, 8, 4, 2, 5, 7, 50, 5, "left: still inside"},
        {-3, 50, 8, 4, 2, 5, 2, 50, 2, "stopped at the left edge"},
        {100, 50, 8, 4, 7, 5, 100, 50, 0, "no edge box for direction 7: limit 0"},
    };
    for (const Move& m : moves)
        EXPECT_EQ(GameWorld_collisionWorld(world, m.x, m.y, m.w, m.h, m.direction, m.step, m.fromX, m.fromY),
                  m.expected)
            << m.what;
}

// Each new world has the particle template files loaded before it
// forgotten.
TEST_F(WorldTest, EachNewWorldForgetsTheParticleFilesLoadedBefore) {
    // The hook takes a lambda without captures, so the counter has to be static to be reachable
    // from it. It is set to 0 separately because a static keeps its value if the test runs again
    // in the same process.
    static int forgotten;
    forgotten = 0;
    WORLD_SERVICES.forgetParticleFiles = [] { ++forgotten; };
    _GameWorld* first = GameWorld_create();
    EXPECT_EQ(forgotten, 1);
    _GameWorld* second = GameWorld_create();
    EXPECT_EQ(forgotten, 2);
    release(first);
    release(second);
    EXPECT_EQ(forgotten, 2) << "a world going forgets nothing";
}

TEST_F(WorldTest, GameDataTableAndEmptying) {
    _GameWorld* world = GameWorld_create();
    _wstring* key = string_create4("k");
    _integer* value = integer_create(42);
    world->saveGameData(world, &key->head, &value->head);
    // Reading hands out a counted reference to the very object that was saved, so the test
    // releases it before the entry is removed.
    _object* got = world->readGameData(world, &key->head);
    EXPECT_EQ(got, &value->head);
    release(got);
    world->removeGameData(world, &key->head);
    EXPECT_EQ(world->readGameData(world, &key->head), nullptr);
    // Reading and saving must both put up with a missing world; the read then answers null.
    EXPECT_EQ(GameWorld_readGameData(nullptr, &key->head), nullptr);
    GameWorld_saveGameData(nullptr, &key->head, &value->head);
    release(key);
    release(value);

    fakes().world = world;
    GameWorld_recvGoMap(53, 2, 0, 0);
    _bytearr* bytes = fixtures::to_bytearr(package_bytes());
    GameWorld_recvMap(world, bytes);
    // GameWorld_getPkgData also hands out a reference of its own, released separately from the one
    // the test got when it made the bytes.
    _bytearr* kept = GameWorld_getPkgData(world);
    EXPECT_EQ(kept, bytes);
    release(kept);
    release(bytes);
    // This empties the world without freeing it: its fields are read right afterwards and must be
    // null.
    GameWorld_destory(world);
    EXPECT_EQ(world->view, nullptr);
    EXPECT_EQ(world->map, nullptr);
    EXPECT_EQ(world->gameData, nullptr);
    EXPECT_EQ(GameWorld_getPkgData(world), nullptr);
    GameWorld_destory(nullptr);
    GameWorld_setGtl(world, 1);  // no program: both VM words stay null
    EXPECT_EQ(world->worldVm, nullptr);
}

TEST_F(WorldTest, ThePackageIsMadeFromThePackageBytesAndDamagedBytesKeepTheOldOne) {
    _GameWorld* world = GameWorld_create();
    fakes().world = world;
    EXPECT_EQ(world->stage, -1);
    EXPECT_EQ(GameWorld_makePackage(world), 0) << "no bytes";
    EXPECT_EQ(world->package, nullptr);

    // The test gives its reference away here and does not release the bytes, because
    // GameWorld_makePackage drops them whether or not a package comes out.
    world->packageBytes = fixtures::to_bytearr(package_bytes());
    EXPECT_EQ(GameWorld_makePackage(world), 1);
    ASSERT_NE(world->package, nullptr);
    EXPECT_EQ(world->stage, 3) << "the package number";
    EXPECT_EQ(world->packageBytes, nullptr) << "the bytes are dropped";
    _GamePackage* made = world->package;

    world->packageBytes = fixtures::to_bytearr(Bytes(40, 0xFF));
    EXPECT_EQ(GameWorld_makePackage(world), 0);
    // The old package and its number are replaced only after the new bytes have proved good, so a
    // failed call leaves both as they were.
    EXPECT_EQ(world->package, made);
    EXPECT_EQ(world->stage, 3);
    EXPECT_EQ(world->packageBytes, nullptr);
    EXPECT_EQ(GameWorld_makePackage(nullptr), 0);
}

}  // namespace
