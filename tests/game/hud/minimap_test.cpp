// The mini map: its layout at creation, the picture's name, centring on the
// role, the picture as decoded or with its alpha, asking for the picture
// once per map with a pause before asking again, the shown flag, the marks
// at the window's edges, and its life beside the map data.
#include "game/hud/minimap.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpci/system/system.h"
#include "game/world/mvsprite.h"
#include "codec/rgbimage.h"
#include "image/imageset.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tests/game/hud/hud_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tools/pngfixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

CGLGraphics* g_canvas = nullptr;
_gamesprite* g_role = nullptr;
// Sizes the canvas and answers viewWidth, so the two agree; the window's left edge is 1136 - 75 =
// 1061.
int g_viewWidth = 1136;
// The names in the order they were asked for, so a test can check both how often and for which
// map.
std::vector<std::string> g_requests;
fixtures::Bytes g_png;
_vector* g_sprites = nullptr;

// Game sprites the registry's list lends the mini map.
std::vector<_mvsprite*> g_marked;

// Checks the mini map without reading pixels: tests call its functions directly and inspect its
// fields, or compare the number of vertices one draw leaves on the canvas. The services are
// replaced by ones that answer from the globals above, and a hand-driven clock decides when a
// picture may be asked for again.
class MiniMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        engineclock_set(9000000);
        g_canvas = kavro_test::canvas_open(g_viewWidth, 640);
        g_role = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMEROLE, sizeof(_gamesprite)));
        g_requests.clear();
        g_png.clear();
        // TearDown frees these sprites but leaves the pointers in the vector; without this the
        // next TearDown would free them a second time.
        g_marked.clear();
        g_sprites = vector_create();
        WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
        WORLD_SERVICES.viewWidth = [] { return g_viewWidth; };
        WORLD_SERVICES.viewHeight = [] { return 640; };
        WORLD_SERVICES.role = [] { return reinterpret_cast<_sprite*>(g_role); };
        WORLD_SERVICES.spriteList = [] { return g_sprites; };
        WORLD_SERVICES.requestResource = [](_wstring* name) {
            // The converted text is a separate allocation; push_back copies it into a std::string,
            // so it can be freed straight away.
            char* c = string_to_char(name);
            g_requests.push_back(c);
            Memory_Free(c);
        };
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
            s.findResource = [](_wstring*) -> _bytearr* {
                return g_png.empty() ? nullptr : fixtures::to_bytearr(g_png);
            };
        });
        md = reinterpret_cast<_MapData*>(object_create(TAG_MAPDATA, sizeof(_MapData)));
        map = reinterpret_cast<_GameMap*>(object_create(TAG_GAMEMAP, sizeof(_GameMap)));
        map->key = 0x123;
        md->map = map;
        mm = MiniMap_create(md);
    }
    void TearDown() override {
        // Null when a test has already freed the mini map itself.
        if (mm)
            object_free(&mm->head);
        Memory_Free(map);
        Memory_Free(md);
        vector_removeall(g_sprites);
        object_free(&g_sprites->head);
        for (_mvsprite* m : g_marked)
            Memory_Free(m);
        Memory_Free(g_role);
        kavro_test::canvas_close(g_canvas);
        worldservices_reset();
        engineclock_use_real();
    }
    // Clears the canvas first, so the count belongs to this one draw and can be compared with that
    // of an earlier call.
    int drawVertices() {
        g_canvas->clear();
        mm->draw(mm, g_canvas->asGraphic());
        return g_canvas->getVertexCount();
    }
    // A game sprite at a map point with a mark.
    _mvsprite* marked(int x, int y, int style, int colour1, int colour2, _object* picture) {
        _mvsprite* s = mvsprite_alloc(TAG_GAMENPC, sizeof(_mvsprite));
        // Keeps the count far from zero whatever the list releases; the sprite's memory is given
        // back through g_marked.
        s->base.base.head.count = 1000;
        s->base.base.x = x;
        s->base.base.y = y;
        s->markStyle = static_cast<uint8_t>(style);
        s->markColour1 = colour1;
        s->markColour2 = colour2;
        // Stored without taking a reference, so the caller keeps the picture alive for as long as
        // the sprite may be drawn.
        s->markPicture = picture;
        g_marked.push_back(s);
        vector_add(g_sprites, &s->base.base.head);
        return s;
    }

    _MapData* md = nullptr;
    _GameMap* map = nullptr;
    _MiniMap* mm = nullptr;
};

TEST_F(MiniMapTest, TheLayoutAtCreation) {
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->head.tag, TAG_MINIMAP);
    EXPECT_EQ(mm->mapData, md);
    EXPECT_EQ(mm->shown, 1);
    EXPECT_EQ(mm->draw, MiniMapEx_drawMiniMap);
    const int32_t* layout = MiniMap_getConfig(mm);
    // In order: alpha, the window's x and y, its width and height, then two further settings.
    const int32_t expected[kMiniMapLayoutCount] = {175, 1136 - 75, 5, 70, 70, 4, 3};
    for (int i = 0; i < kMiniMapLayoutCount; ++i)
        EXPECT_EQ(layout[i], expected[i]) << i;
    EXPECT_EQ(MiniMap_getConfig(nullptr), nullptr);
    // Returns an array the caller has to free. Before a picture is loaded both sizes are 0, which
    // the OR below checks in one go.
    _intarr* size = MiniMap_getMiniMapSize(mm);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->length, 2);
    EXPECT_EQ(size->data[0] | size->data[1], 0);
    object_free(&size->head);
    EXPECT_EQ(getProperScale(mm), 0);
}

// The name is the id without its low four bits in decimal, then those four bits as one hex digit:
// 0x12B gives 0x12 = 18 and B, so 18_B.png.
TEST_F(MiniMapTest, ThePictureIsNamedByTheMapId) {
    struct {
        int id;
        const char* name;
    } cases[] = {{0x123, "18_3.png"}, {0x12B, "18_B.png"}, {0, "0_0.png"}, {0x35, "3_5.png"}, {0xFFFF, "4095_F.png"}};
    for (auto c : cases) {
        _wstring* name = MiniMap_pictureName(c.id);
        EXPECT_EQ(string_equals_with_char(name, c.name), 1) << c.name;
        object_free(&name->head);
    }
}

// The corner is the window's middle less the role's position divided by 8: 5 + 35 - 100 = -60 for
// y at 800. A corner right of or below the window's own is set to it; otherwise one too far left
// or up is set so that the picture ends at the far edge. Only one of the two applies, which
// decides where a picture smaller than the window goes.
TEST_F(MiniMapTest, CentringKeepsThePictureOverTheWindow) {
    // The window's left edge at 1061 (view width 1136), 70 wide.
    struct {
        int pictureW, pictureH, roleX, roleY, x, y;
        const char* what;
    } cases[] = {
        {300, 300, 800, 800, 996, -60, "1061 + 35 - 100 = 996 stays"},
        {300, 300, 0, 0, 1061, 5, "1096 is clamped to the left edge"},
        {300, 300, 2400, 2400, 1131 - 300, 75 - 300, "the far edge never leaves a gap"},
        {40, 40, 800, 800, 1131 - 40, 75 - 40, "a small picture sticks to the far edge when its corner lies left"},
        {40, 40, 0, 0, 1061, 5, "and its left and top edges win"},
        {300, 300, 65536 + 800, 800, 996, -60, "the role's x is taken as 16 bits"},
    };
    for (auto c : cases) {
        // The size alone is enough for centring, so no picture has to be loaded here.
        mm->pictureWidth = c.pictureW;
        mm->pictureHeight = c.pictureH;
        g_role->base.x = c.roleX;
        g_role->base.y = c.roleY;
        MiniMap_rebuildMiniMap(mm);
        EXPECT_EQ(mm->pictureX, c.x) << c.what;
        EXPECT_EQ(mm->pictureY, c.y) << c.what;
    }
    _gamesprite* kept = g_role;
    // With no role there is nothing to centre on; the 7 set below is a mark that would be
    // overwritten if the position were computed anyway.
    g_role = nullptr;
    mm->pictureX = 7;
    MiniMap_rebuildMiniMap(mm);
    EXPECT_EQ(mm->pictureX, 7) << "nothing without a role";
    // Put back so that TearDown frees the role.
    g_role = kept;
    // Has no result to compare: the call just has to return on null.
    MiniMap_rebuildMiniMap(nullptr);
    EXPECT_EQ(MiniMap_setConfig(nullptr, nullptr), nullptr);
    EXPECT_EQ(MiniMap_setConfig(mm, nullptr), mm);
}

TEST_F(MiniMapTest, At255ThePictureIsTheDecodedOneOtherwiseACopyWithThatAlpha) {
    auto* pixels = static_cast<int32_t*>(Memory_Malloc(3 * 4));
    // Red sits in the lowest byte and alpha in the highest, the order of the pixels in memory.
    pixels[0] = static_cast<int32_t>(0xFF0000FFu);  // opaque red
    pixels[1] = 0x00FFFFFF;                          // the untouched key colour
    pixels[2] = static_cast<int32_t>(0x80FF0000u);  // half-transparent blue
    _rgbimage* decoded = rgbimage_create(pixels, nullptr, 3, 1);

    mm->alpha = 255;
    ASSERT_EQ(MiniMap_takePicture(mm, decoded), 1);
    // The very same object: at 255 no copy is made.
    EXPECT_EQ(mm->picture, decoded);
    EXPECT_EQ(mm->pictureWidth, 3);
    EXPECT_EQ(mm->pictureHeight, 1);
    EXPECT_NE(mm->pictureSet, nullptr) << "uploaded as a texture";

    mm->alpha = 175;
    ASSERT_EQ(MiniMap_takePicture(mm, decoded), 1);
    ASSERT_NE(mm->picture, decoded);
    // 175 is 0xAF. Each pixel gets the smaller of its own alpha and 175: 0xFF drops to 0xAF, while
    // 0 and 0x80 stay as they are.
    EXPECT_EQ(static_cast<uint32_t>(mm->picture->pixels[0]), 0xAF0000FFu);
    EXPECT_EQ(static_cast<uint32_t>(mm->picture->pixels[1]), 0x00FFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(mm->picture->pixels[2]), 0x80FF0000u) << "alpha is lowered, never raised";
    EXPECT_EQ(static_cast<uint32_t>(decoded->pixels[0]), 0xFF0000FFu) << "the decoded picture is left alone";
    // Held until here because the second call and the check above still read it.
    object_free(&decoded->head);

    _rgbimage* empty = rgbimage_create(nullptr, nullptr, 0, 0);
    // An image without pixels is refused with 0, just like a null one.
    EXPECT_EQ(MiniMap_takePicture(mm, empty), 0);
    EXPECT_EQ(MiniMap_takePicture(mm, nullptr), 0);
    object_free(&empty->head);
}

TEST_F(MiniMapTest, ThePictureIsAskedForOncePerMapAndAgainOnlyAfterAPause) {
    // 25 frames of 40 ms make the one second that is taken off the pause below, so the next draw
    // comes exactly kMiniMapRetryMs after the first request.
    for (int frame = 0; frame < 25; ++frame) {
        drawVertices();
        engineclock_advance(40);
    }
    EXPECT_EQ(g_requests, (std::vector<std::string>{"18_3.png"})) << "one second of frames asks once";
    engineclock_advance(kMiniMapRetryMs - 1000);
    drawVertices();
    EXPECT_EQ(g_requests.size(), 2u) << "asked again after the pause";

    // The map object stays the same and only its key changes, so the pause must be tied to the id
    // and not to the pointer. The clock is not moved either.
    map->key = 0x12B;
    drawVertices();
    EXPECT_EQ(g_requests.back(), "18_B.png") << "another map asks at once";

    g_png = hud_test::solid_png(90, 80, 0xFF00FF00u);
    // The picture has been available since the line above, but the mini map looks again only once
    // the pause has passed.
    engineclock_advance(kMiniMapRetryMs);
    drawVertices();
    ASSERT_NE(mm->picture, nullptr);
    EXPECT_EQ(mm->pictureWidth, 90);
    EXPECT_EQ(mm->pictureHeight, 80);
    const size_t asked = g_requests.size();
    engineclock_advance(10 * kMiniMapRetryMs);
    drawVertices();
    EXPECT_EQ(g_requests.size(), asked) << "a loaded picture is not asked for";

    // Begins like a PNG but breaks off within the signature, so the bytes are found and decoding
    // fails.
    g_png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // A new mini map starts without the picture loaded above; mm is replaced, so TearDown frees
    // the new one.
    MiniMap_free(mm);
    mm = MiniMap_create(md);
    drawVertices();
    EXPECT_EQ(mm->picture, nullptr) << "bytes that do not decode give no picture";
}

TEST_F(MiniMapTest, Shown0DrawsNothingNotEvenTheFrame) {
    EXPECT_GT(drawVertices(), 0) << "the frame, even without a picture";
    mm->shown = 0;
    EXPECT_EQ(drawVertices(), 0);
    // That one request comes from the first draw, when the mini map was still shown.
    EXPECT_TRUE(g_requests.size() == 1) << "nor asks for the picture";
}

TEST_F(MiniMapTest, DotsAtTheEdgeAreDrawnOrMovedInside) {
    // No picture: its corner is (0, 0), so a dot lies at (mapX >> 3) - 2.
    // The window runs from 1061 to 1130 and from 5 to 74; a 4-pixel dot
    // fits up to 1127.
    const int edge = (1127 + 2) << 3;
    // Styles 1 and 2 drop a dot that does not fit and style 3 moves it inside, on the left as well
    // as on the right: map x 0 gives -2, far left of 1061. Styles 0 and 6 draw no dot even where
    // one would fit.
    struct {
        int style, mapX;
        bool drawn;
    } cases[] = {{1, edge, true}, {1, edge + 8, false}, {3, edge + 8, true}, {2, edge + 8, false},
                 {3, 0, true},    {1, 0, false},        {0, edge, false},    {6, edge, false}};
    // With no sprites and no picture this counts the frame alone; anything above it must come from
    // the dot.
    const int frame = drawVertices();
    for (auto c : cases) {
        // The list is emptied before the sprites are freed, so it never holds pointers to freed
        // memory.
        vector_removeall(g_sprites);
        for (_mvsprite* m : g_marked)
            Memory_Free(m);
        g_marked.clear();
        // The row is 20 - 2 = 18, well inside 5 to 74, so the column alone decides the outcome.
        marked(c.mapX, 20 << 3, c.style, 0xFF0000, 0x00FF00, nullptr);
        EXPECT_EQ(drawVertices() > frame, c.drawn) << "style " << c.style << " at " << c.mapX;
    }
}

TEST_F(MiniMapTest, MarksOfUnknownKindsAndOtherSpritesDrawNothing) {
    const int frame = drawVertices();
    _wstring* text = string_create4("no picture");
    // 8500 >> 3 = 1062 lies within the window's columns, so position is not what keeps the mark
    // away: the string is no picture kind, and the next sprite has no picture at all.
    marked(8500, 160, 4, 0, 0, &text->head);
    marked(8500, 160, 5, 0, 0, nullptr);
    // A plain sprite in the list is no game sprite: it has no mark to show.
    auto* plain = reinterpret_cast<_sprite*>(Memory_Malloc(sizeof(_sprite)));
    plain->head.count = 1000;
    // The tag is what tells it apart from a game sprite. The block is only as large as _sprite, so
    // reading mark fields from it would run past its end.
    plain->head.tag = TAG_INTARR;
    plain->x = 8500;
    vector_add(g_sprites, &plain->head);
    EXPECT_EQ(drawVertices(), frame);
    vector_removeall(g_sprites);
    Memory_Free(plain);
    object_free(&text->head);
}

TEST_F(MiniMapTest, FreeingTheMiniMapLeavesTheMapDataAlone) {
    // The mini map points to its map data without holding a reference: the count is 1 with the
    // mini map alive and still 1 once it is gone.
    EXPECT_EQ(md->head.count, 1);
    object_free(&mm->head);
    // Tells TearDown not to free it again.
    mm = nullptr;
    EXPECT_EQ(md->head.count, 1);
    EXPECT_EQ(map->head.count, 1);
}

}  // namespace
