// test-labels: jvm gl slow
// The sample world played end to end through the real desktop host in a
// checked Java VM (the runner loads libkavro_d.so itself) against the
// loopback game server: start-up, the connecting script, the world program,
// the map, touches, the walk, the frames and shutdown, with pixel probes at
// places computed from the sample world (terrain, map objects, the role,
// its helm and its walk, the NPC, the HUD item, the mini map, the outside
// map's resource point); then the same play against servers that
// misbehave, which the client must live through. Smaller views are
// view480_jvm_test and view720_jvm_test.
#include <cmath>

#include "tests/e2e/world_jvm_fixture.h"

namespace {

using namespace worldjvm;
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment());

TEST_F(WorldTest, TheSampleWorldPlaysAgainstTheLoopbackServer) {
    gameserver::GameServer server(world_script());
    ASSERT_FALSE(server.stopped());
    const std::string out = output("world");
    ASSERT_EQ(play(out, server.port()), 0);

    // Start-up reported its progress codes in order.
    std::vector<std::string> reports;
    for (const std::string& c : calls("PartnerCall.thirdPartyInvoke(SendUserReport,"))
        reports.push_back(c.substr(c.find(',') + 1, c.size() - c.find(',') - 2));
    EXPECT_EQ(reports, (std::vector<std::string>{"-100", "-90", "-80", "-70", "-60", "-55", "-50", "-40", "-30", "-1"}));

    ASSERT_TRUE(server.waitForType(0));
    const std::vector<gameserver::Received> got = server.received();
    std::vector<int> sent = server.sentTypes();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 30003) << "the session key comes first";

    // The connecting script was resumed with 1 once the key was in, and
    // reported it before anything else of the scripts'.
    std::vector<gameserver::Received> connected = of_type(got, sw::kSegConnected);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(int_at(connected[0].body, 0), 1);
    EXPECT_EQ(noted("sampleConnected"), "1");
    EXPECT_EQ(got.front().type, sw::kSegConnected);
    ASSERT_EQ(of_type(got, sw::kSegWorldRunning).size(), 1u) << "the world program ran";

    // The map's package was requested by name and served whole.
    std::vector<gameserver::Received> requests = of_type(got, 100);
    ASSERT_FALSE(requests.empty());
    const std::string pkg = std::to_string(sw::kPackage) + ".pkg";
    const Bytes& body = requests[0].body;
    EXPECT_NE(std::string(body.begin(), body.end()).find(pkg), std::string::npos);
    EXPECT_NE(std::find(sent.begin(), sent.end(), 101), sent.end());

    // The touch reached the world program as VM events: pressed (6) at the
    // touch, then released (7) where the drag ended.
    std::vector<std::pair<int, int32_t>> touches;
    for (const auto& t : of_type(got, sw::kSegTouch))
        touches.emplace_back(int_at(t.body, 0), int_at(t.body, 4));
    auto pressed = std::find(touches.begin(), touches.end(), std::make_pair(6, kTouchY | kTouchX << 16));
    ASSERT_NE(pressed, touches.end()) << "no press at the touch";
    EXPECT_NE(std::find(pressed, touches.end(), std::make_pair(7, (kTouchY + 4) | (kTouchX + 8) << 16)),
              touches.end())
        << "no release after the press";
    EXPECT_EQ(noted("sampleTouches"), std::to_string(touches.size()));
    // The release set the role walking there.
    std::vector<gameserver::Received> walks = of_type(got, sw::kSegWalk);
    ASSERT_FALSE(walks.empty());
    EXPECT_EQ(int_at(walks[0].body, 0), 1) << "the role did not set off";

    // The exit segment is the last thing the server heard.
    EXPECT_EQ(got.back().type, 0);

    // Before the touch the role stands left of and above the view's centre,
    // so the camera is at the map's corner: map positions are screen
    // positions.
    Frame f = read_frame(out + "/frame-" + three_digits(kTouchStep - 1) + ".png");
    ASSERT_EQ(f.width, kWidth);
    ASSERT_EQ(f.height, kHeight);
    // The game panel's HUD item: its band, the portrait's gold frame inside
    // it, the HP and MP bars with what is left of each, nothing of it past
    // its box.
    const int iconX = sw::kHudX + sw::kHudIconX, iconY = sw::kHudY + sw::kHudIconY;
    EXPECT_EQ(f.argb(iconX, iconY + sw::kHudIconSize / 2), sw::kHudIconColour);
    EXPECT_EQ(f.argb(iconX + sw::kHudIconSize / 2, iconY + sw::kHudIconSize - 1), sw::kHudIconColour);
    EXPECT_EQ(f.argb(sw::kHudX + 2, sw::kHudY + sw::kHudHeight - 2), sw::kHudColour);
    EXPECT_EQ(f.argb(sw::kHudX + sw::kHudWidth - 2, sw::kHudY + sw::kHudHeight - 2), sw::kHudColour);
    const int barX = sw::kHudX + sw::kHudBarX;
    const int hpY = sw::kHudY + sw::kHudHpY + sw::kHudBarHeight / 2, mpY = sw::kHudY + sw::kHudMpY + sw::kHudBarHeight / 2;
    EXPECT_EQ(f.argb(barX + 2, hpY), sw::kHudHpColour);
    EXPECT_EQ(f.argb(barX + sw::kHudHpLeft - 2, hpY), sw::kHudHpColour);
    EXPECT_NE(f.argb(barX + sw::kHudHpLeft + 2, hpY), sw::kHudHpColour) << "the HP spent shows darker";
    EXPECT_EQ(f.argb(barX + 2, mpY), sw::kHudMpColour);
    EXPECT_NE(f.argb(barX + sw::kHudMpLeft + 2, mpY), sw::kHudMpColour);
    EXPECT_NE(f.argb(sw::kHudX + sw::kHudWidth + 1, sw::kHudY + sw::kHudHeight + 1), sw::kHudColour);
    EXPECT_NE(f.argb(sw::kHudX + sw::kHudWidth / 2, sw::kHudY + sw::kHudHeight + 1), sw::kHudColour);
    // The role stands centred on its position: its tunic inside the body's
    // box, its helm's rim across the top of its head where the body's hook
    // is; the NPC's robe inside its own box on its position.
    const Box role = box_of(f, sw::kRoleColour);
    ASSERT_FALSE(role.empty()) << "no role";
    EXPECT_GE(role.left, sw::kRoleX - sw::kRoleWidth / 2);
    EXPECT_LT(role.right, sw::kRoleX + sw::kRoleWidth / 2);
    EXPECT_GE(role.top, sw::kRoleY - sw::kRoleHeight);
    EXPECT_LT(role.bottom, sw::kRoleY);
    EXPECT_LE(std::abs(role.centreX() - sw::kRoleX), 2);
    const Box helm = box_of(f, sw::kHelmColour);
    const int hookY = sw::kRoleY - sw::kRoleHeight + sw::kHelmSink;
    EXPECT_EQ(helm.left, sw::kRoleX - sw::kHelmWidth / 2) << "the helm hangs on the body's hook";
    EXPECT_EQ(helm.right, sw::kRoleX + sw::kHelmWidth / 2 - 1);
    EXPECT_EQ(helm.bottom, hookY - 1);
    EXPECT_LT(helm.bottom, role.top) << "the helm sits above the tunic";
    const Box npc = box_of(f, sw::kNpcColour);
    ASSERT_FALSE(npc.empty()) << "no NPC";
    EXPECT_GE(npc.left, sw::kNpcX - sw::kNpcWidth / 2);
    EXPECT_LT(npc.right, sw::kNpcX + sw::kNpcWidth / 2);
    EXPECT_GE(npc.top, sw::kNpcY - sw::kNpcHeight);
    EXPECT_LT(npc.bottom, sw::kNpcY);
    // Map objects: the trees' leaves and the houses' roofs.
    EXPECT_GT(count_colour(f, kLeaves), 0) << "no tree on the screen";
    EXPECT_GT(count_colour(f, kRoof), 0) << "no house on the screen";
    // The terrain: each bare tile is drawn in the grass's colours alone,
    // from its first pixel to its last, where the map puts it.
    const std::vector<uint32_t> full = fixtures::sampleart::grass_colours();
    const std::vector<Rect> bare = bare_tiles(false);
    ASSERT_FALSE(bare.empty());
    auto grass = [&](uint32_t c) { return std::find(full.begin(), full.end(), c) != full.end(); };
    for (const Rect& t : bare)
        for (const auto& p : {std::make_pair(t.x + t.w / 2, t.y + t.h / 2), std::make_pair(t.x, t.y),
                              std::make_pair(t.x + t.w - 1, t.y + t.h - 1)})
            EXPECT_TRUE(grass(f.argb(p.first, p.second)))
                << "tile at " << t.x << "," << t.y << " shows " << std::hex << f.argb(p.first, p.second);
    // The mini map: its black frame one pixel round the window, and inside
    // it the map's picture, centred on the role, over the terrain.
    const Rect frame = {kMiniMap.x - 1, kMiniMap.y - 1, kMiniMap.w + 1, kMiniMap.h + 1};
    for (int i = 0; i <= frame.w; ++i) {
        EXPECT_EQ(rgb(f.argb(frame.x + i, frame.y)), 0u) << "top " << i;
        EXPECT_EQ(rgb(f.argb(frame.x + i, frame.y + frame.h)), 0u) << "bottom " << i;
        EXPECT_EQ(rgb(f.argb(frame.x, frame.y + i)), 0u) << "left " << i;
        EXPECT_EQ(rgb(f.argb(frame.x + frame.w, frame.y + i)), 0u) << "right " << i;
    }
    EXPECT_NE(rgb(f.argb(frame.x - 1, frame.y + frame.h / 2)), 0u);
    EXPECT_NE(rgb(f.argb(frame.x + frame.w / 2, frame.y + frame.h + 1)), 0u);
    const fixtures::SampleMapOptions o = sw::map_options();
    const int pictureX = picture_corner(kMiniMap.x, kMiniMap.w, o.columns * o.tileWidth >> sw::kMiniMapShift, sw::kRoleX);
    const int pictureY = picture_corner(kMiniMap.y, kMiniMap.h, o.rows * o.tileHeight >> sw::kMiniMapShift, sw::kRoleY);
    const Rect roleMark = {pictureX + (sw::kRoleX >> sw::kMiniMapShift) - 6, pictureY + (sw::kRoleY >> sw::kMiniMapShift) - 6,
                           12, 12};
    int pictured = 0;
    for (const Rect& t : bare_tiles(true))
        for (int y = std::max(t.y, kMiniMap.y); y < std::min(t.y + t.h, kMiniMap.y + kMiniMap.h); y += 3)
            for (int x = std::max(t.x, kMiniMap.x); x < std::min(t.x + t.w, kMiniMap.x + kMiniMap.w); x += 3) {
                if (roleMark.meets({x, y, 1, 1}))
                    continue;
                const uint32_t colour = sw::minimap_colour(x - pictureX, y - pictureY);
                const uint32_t seen = rgb(f.argb(x, y));
                bool over = false;
                for (uint32_t ground : full)
                    over = over || near(seen, blend(colour, ground));
                EXPECT_TRUE(over) << "mini map at " << x << "," << y << " shows " << std::hex << seen;
                ++pictured;
            }
    EXPECT_GT(pictured, 0) << "no bare ground under the mini map to probe";

    Frame beforeKey = read_frame(out + "/frame-" + three_digits(kKeyStep - 1) + ".png");
    EXPECT_GT(count_colour(beforeKey, kRoof), 0) << "the map stays until the centre key";
    // The role walked towards the release point (right of and below it),
    // the helm along with it; the NPC, standing, moved on the screen only as
    // far as the camera followed the role, and never against the walk.
    const Box walkedHelm = box_of(beforeKey, sw::kHelmColour);
    ASSERT_FALSE(walkedHelm.empty()) << "the role is gone";
    const Box npcThen = box_of(beforeKey, sw::kNpcColour);
    ASSERT_FALSE(npcThen.empty());
    const int cameraX = npc.left - npcThen.left, cameraY = npc.top - npcThen.top;
    EXPECT_GE(cameraX, 0);
    EXPECT_GE(cameraY, 0);
    EXPECT_GT(walkedHelm.left + cameraX, helm.left);
    EXPECT_GT(walkedHelm.bottom + cameraY, helm.bottom);
    EXPECT_LT(walkedHelm.centreX() + cameraX, kTouchX + 8);
    EXPECT_EQ(walkedHelm.right - walkedHelm.left, helm.right - helm.left);
    // Zoomed in, the role is drawn larger, centred by the camera; both keys
    // reached the world program.
    EXPECT_EQ(of_type(got, sw::kSegZoomedIn).size(), 1u);
    EXPECT_EQ(of_type(got, sw::kSegZoomedOut).size(), 1u);
    Frame zoomed = read_frame(out + "/frame-" + three_digits(kZoomOutStep - 1) + ".png");
    const Box bigHelm = box_of(zoomed, sw::kHelmColour);
    ASSERT_FALSE(bigHelm.empty()) << "the role is gone when zoomed";
    EXPECT_GE((bigHelm.right - bigHelm.left + 1) * 3, (helm.right - helm.left + 1) * 4 - 3) << "not zoomed in";
    EXPECT_LE(std::abs(bigHelm.centreX() - kWidth / 2), 40) << "the camera centres the role";
    // Just after the touch the role says it is on its way, over its name;
    // the ticker's welcome scrolls along the band at the view's foot.
    Frame saying = read_frame(out + "/frame-" + three_digits(kSayingStep) + ".png");
    EXPECT_GT(count_in(saying, {helm.centreX() - 80, helm.top - 60, 200, 60}, sw::kSayingColour), 10)
        << "no flying text over the role";
    EXPECT_GT(count_in(saying, {0, sw::kTickerY, kWidth, 20}, 0xFF00FFFFu), 20) << "no ticker message";
    EXPECT_EQ(count_in(f, {0, 0, kWidth, sw::kTickerY}, 0xFF00FFFFu), 0) << "the ticker keeps to its band";
    // Names over heads: the role's always; the NPC's once the role has come
    // near (before the walk it stood too far off for it).
    const auto name_pixels = [](const Frame& frame, const Box& head, uint32_t colour) {
        return count_in(frame, {head.centreX() - 48, head.top - 30, 96, 28}, colour);
    };
    EXPECT_GT(name_pixels(f, helm, sw::kRoleNameColour), 10) << "no name over the role";
    EXPECT_GT(name_pixels(beforeKey, walkedHelm, sw::kRoleNameColour), 10) << "the name goes along";
    EXPECT_EQ(name_pixels(f, npc, sw::kNpcNameColour), 0) << "the NPC's name shows only near the role";
    // The walk is timed by the clock, so how near the role has come by then
    // varies a little: the NPC's name shows exactly while it is within 80.
    const int roleX = walkedHelm.centreX(), roleY = walkedHelm.bottom + 1 + sw::kRoleHeight - sw::kHelmSink;
    const int npcX = sw::kNpcX - cameraX, npcY = sw::kNpcY - cameraY;
    const double apart = std::hypot(roleX - npcX, roleY - npcY);
    if (apart < 74) {
        EXPECT_GT(name_pixels(beforeKey, npcThen, sw::kNpcNameColour), 10) << "no name over the NPC at " << apart;
    } else if (apart > 86) {
        EXPECT_EQ(name_pixels(beforeKey, npcThen, sw::kNpcNameColour), 0) << "a name over the NPC at " << apart;
    }

    // The centre key switched to the outside map: its fill and its tiles.
    ASSERT_EQ(of_type(got, sw::kSegOutside).size(), 1u);
    Frame outside = read_frame(out + "/frame.png");
    EXPECT_GT(count_colour(outside, sw::kOutMapFill), 0) << "no outside-map fill";
    int tiles = 0;
    for (uint32_t base : sw::kOutMapTileColours)
        for (uint32_t k = 0; k < 9; ++k)
            tiles += count_colour(outside, base + k * 0x0800u);
    EXPECT_GT(tiles, 0) << "no outside-map tile";
    EXPECT_EQ(count_colour(outside, kRoof), 0) << "the town's map is gone";
    // Showing the map asked for the castles (827) and the resource points
    // (73) of the area in view, and the opened place ran its program.
    EXPECT_FALSE(of_type(got, 827).empty());
    EXPECT_FALSE(of_type(got, 73).empty());
    EXPECT_EQ(noted("sampleStage"), "5") << "the information program did not run";
    expect_resource_point(outside, 1.0f);
    EXPECT_EQ(of_type(got, sw::kSegInfoOpen).size(), 1u) << "the information program told the server";

    // A contact sheet of the kept frames.
    std::ifstream sheet(out + "/contact.png");
    EXPECT_TRUE(sheet.good());
}

// A server that misbehaves in one way; what the client must still do.
struct Hostile {
    const char* name;
    std::function<void(gameserver::Script&)> setUp;
    bool connects;
};

TEST_F(WorldTest, TheClientLivesThroughAHostileServer) {
    const Bytes garbage = fixtures::sample_random(300, 9);
    const std::vector<Hostile> cases = {
        {"garbage frames", [&](gameserver::Script& s) {
             s.beforeKey.push_back(garbage);
             s.afterKey.push_back(garbage);
             s.afterKey.push_back(gameserver::frame('C', Bytes{0x12}));
         }, true},
        {"oversized lengths", [](gameserver::Script& s) {
             s.afterKey.push_back(Bytes{'U', 'A', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x65});
         }, true},
        {"unrequested files and bad names", [](gameserver::Script& s) {
             for (const char* name : {"zelbar_world.etf", "../escape.pkg", "/tmp/kavro-escape.pkg", ".hidden.ctn",
                                      "a/b.png", "client.data"})
                 s.afterKey.push_back(gameserver::frame(
                     'A', gameserver::Seg(101).utf(name).i32(1).bytes(Bytes{1, 2, 3, 4}).data));
             s.afterKey.push_back(gameserver::frame('A', gameserver::Seg(99).utf("../x").i32(0).i32(2).bytes({9}).data));
         }, true},
        {"a close in mid-frame", [](gameserver::Script& s) {
             Bytes half = gameserver::frame('A', gameserver::Seg(72).i32(0).i32(5).data);
             half.resize(half.size() / 2);
             s.afterKey = {half};
             s.closeAfterScript = true;
         }, true},
        {"a server that never answers", [](gameserver::Script& s) {
             s.sendKey = false;
             s.afterKey.clear();
         }, false},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::Script script = world_script();
        c.setUp(script);
        gameserver::GameServer server(script);
        ASSERT_FALSE(server.stopped());
        const std::string out = output("hostile");
        const int status = play(out, server.port());
        EXPECT_EQ(status, c.connects ? 0 : 1) << "the runner reports a world that could not connect";
        if (c.connects)
            EXPECT_EQ(noted("sampleConnected"), "1");
        else
            EXPECT_NE(noted("sampleConnected"), "1") << "no session without a key";
        std::vector<std::string> reports = calls("PartnerCall.thirdPartyInvoke(SendUserReport,");
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), "PartnerCall.thirdPartyInvoke(SendUserReport,-1)") << "start-up completed";
        // The frames went on being drawn to the end.
        Frame f = read_frame(out + "/frame.png");
        EXPECT_EQ(f.width, kWidth);
        // No server-named file left the private folder.
        struct stat st {};
        EXPECT_NE(stat((out + "/escape.pkg").c_str(), &st), 0);
        EXPECT_NE(stat("/tmp/kavro-escape.pkg", &st), 0);
        EXPECT_NE(stat((out + "/private/x").c_str(), &st), 0);
    }
}

}  // namespace
