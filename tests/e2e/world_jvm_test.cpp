// test-labels: jvm gl slow
// The sample world played end to end through the real desktop host in a
// checked Java VM (the runner loads libkavro_d.so itself) against the
// loopback game server: start-up, the connecting script, the world program,
// the map, touches, the walk, the frames and shutdown, with pixel probes at
// places computed from the sample world (terrain, map objects, the role,
// its helm and its walk, the NPC, the HUD item, the mini map, the outside
// map); then the same play against servers that misbehave, which the client
// must live through.
#include <jni.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/jni/jvm_env.h"
#include "tests/support/gameserver.h"
#include "tools/pngfixture.h"
#include "tools/sampleart.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"
#include "tools/zipwriter.h"

namespace {

namespace sw = fixtures::sampleworld;
using gameserver::Bytes;

// The view of the design size: touches reach the scripts unscaled.
constexpr int kWidth = 960, kHeight = 640;
// Where the runner touches on a world: beside the view's centre.
constexpr int kTouchX = kWidth / 2 + 96, kTouchY = kHeight / 2 + 48;
// The runner's story of 75 loop steps: the touch on step 25, the centre key
// on step 50; the frames kept are the map before the touch, the map before
// the key and the outside map at the end.
constexpr double kSeconds = 3.0;
constexpr int kTouchStep = 25, kKeyStep = 50;

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override { jvmtest::start_vm(jvmtest::host_classes()); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment());

const sw::Files& world_files() {
    static const sw::Files files = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
    return files;
}

std::string world_package() {
    static const std::string path = [] {
        const std::string dir = std::string(KAVRO_TEST_OUTPUT);
        mkdir(dir.c_str(), 0755);
        const std::string p = dir + "/e2e-sampleworld.apk";
        EXPECT_TRUE(fixtures::write_file(p, sw::package_zip(world_files())));
        return p;
    }();
    return path;
}

// The server run.sh starts, in this process.
gameserver::Script world_script() { return sw::server_script(world_files()); }

int32_t int_at(const Bytes& body, size_t at) {
    if (body.size() < at + 4)
        return INT32_MIN;
    return static_cast<int32_t>(static_cast<uint32_t>(body[at]) << 24 | static_cast<uint32_t>(body[at + 1]) << 16 |
                                static_cast<uint32_t>(body[at + 2]) << 8 | body[at + 3]);
}

std::vector<gameserver::Received> of_type(const std::vector<gameserver::Received>& all, uint16_t type) {
    std::vector<gameserver::Received> out;
    for (const auto& r : all)
        if (r.type == type)
            out.push_back(r);
    return out;
}

struct Frame {
    std::vector<uint32_t> rgba;  // red in the low byte
    int width = 0, height = 0;
    uint32_t argb(int x, int y) const {
        uint32_t p = rgba[static_cast<size_t>(y * width + x)];
        return (p & 0xFF00FF00u) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
    }
};

Frame read_frame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Frame f;
    EXPECT_TRUE(fixtures::png_read_rgba(bytes, &f.rgba, &f.width, &f.height)) << path;
    return f;
}

std::string three_digits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", n);
    return b;
}

int count_colour(const Frame& f, uint32_t argb) {
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            n += f.argb(x, y) == argb;
    return n;
}

// The smallest box holding every pixel of that colour; empty when none.
struct Box {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // right and bottom inclusive
    bool empty() const { return right < 0; }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};

Box box_of(const Frame& f, uint32_t argb) {
    Box b;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.argb(x, y) == argb) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

struct Rect {
    int x, y, w, h;
    bool meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The mini map's window (its defaults: 70 x 70, 75 from the right edge, 5
// from the top) and the picture's corner, centred on the role and kept
// from leaving a gap in the window.
constexpr Rect kMiniMap = {kWidth - 75, 5, 70, 70};
int picture_corner(int left, int size, int picture, int role) {
    int corner = left + size / 2 - (role >> sw::kMiniMapShift);
    if (corner > left)
        corner = left;
    else if (corner + picture < left + size)
        corner = left + size - picture;
    return corner;
}

// Screen boxes of map 0's tiles that the terrain alone shows on the frame
// before the touch (camera at the map's corner): the tile and its eight
// neighbours are of the base landform, so its word is that landform's full
// tile, and nothing drawn over the map (objects, the role, the NPC, their
// head texts, the HUD) comes near. With the mini map's window too when
// asked.
std::vector<Rect> bare_tiles(bool withMiniMap) {
    const fixtures::SampleMapOptions o = sw::map_options();
    const fixtures::MapDesc map = fixtures::sample_map_package_desc(o).maps[0].second;
    std::vector<Rect> covered = {
        {sw::kHudX, sw::kHudY, sw::kHudWidth, sw::kHudHeight},
        {sw::kRoleX - 48, sw::kRoleY - sw::kRoleHeight - sw::kHelmHeight - 40, 96, 100},
        {sw::kNpcX - sw::kNpcWidth / 2 - 40, sw::kNpcY - sw::kNpcHeight - 40, sw::kNpcWidth + 80, sw::kNpcHeight + 80}};
    if (!withMiniMap)
        covered.push_back({kMiniMap.x - 2, kMiniMap.y - 2, kMiniMap.w + 4, kMiniMap.h + 4});
    for (const auto& layer : map.layers)
        for (const fixtures::MapObjectDesc& object : layer)
            covered.push_back({object.x - 32, object.y - 40, 64, 80});
    auto land = [&](int c, int r) {
        if (r < 0 || c < 0 || r >= o.rows || c >= o.columns)
            return -1;
        return static_cast<int>(map.terrainRows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    };
    std::vector<Rect> out;
    for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.columns; ++c) {
            const Rect tile = {c * o.tileWidth, r * o.tileHeight, o.tileWidth, o.tileHeight};
            if (tile.x + tile.w > kWidth || tile.y + tile.h > kHeight)
                continue;
            bool bare = true;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    bare = bare && land(c + dc, r + dr) == map.landform;
            for (const Rect& k : covered)
                bare = bare && !tile.meets(k);
            if (bare && (!withMiniMap || tile.meets(kMiniMap)))
                out.push_back(tile);
        }
    return out;
}

uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

// Colours of the map objects' art that nothing else uses.
constexpr uint32_t kLeaves = 0xFF2C7830u, kRoof = 0xFFB4402Eu;

// Colour over ground at the mini map's alpha, channel by channel.
uint32_t blend(uint32_t colour, uint32_t ground) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t a = colour >> shift & 0xFF, b = ground >> shift & 0xFF;
        out |= ((a * 175 + b * 80 + 127) / 255) << shift;
    }
    return out;
}

bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2)
            return false;
    return true;
}

class WorldTest : public jvmtest::JvmTest {
protected:
    jobject file(const std::string& path) {
        jclass fileClass = cls("java/io/File");
        jmethodID make = e->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V");
        jstring p = str(path.c_str());
        jobject f = e->NewObject(fileClass, make, p);
        check("new File");
        e->DeleteLocalRef(p);
        e->DeleteLocalRef(fileClass);
        return f;
    }

    // One play of the world; the runner's status.
    int play(const std::string& out, int port) {
        clearLog();
        jclass runner = cls("com/ruk/host/Runner");
        jmethodID m = staticMethod(runner, "play",
                                   "(Ljava/io/File;Ljava/io/File;Ljava/io/File;Ljava/io/File;IDIILjava/io/File;J)I");
        jint status = e->CallStaticIntMethod(
            runner, m, file(std::string(KAVRO_BINARY_DIR) + "/libkavro_d.so"),
            file(std::string(KAVRO_BINARY_DIR) + "/host/libkavro_hostgl.so"), file(out), file(world_package()), port,
            kSeconds, kWidth, kHeight, file(out + "/frame.png"), static_cast<jlong>(0));
        check("Runner.play");
        e->DeleteLocalRef(runner);
        return status;
    }

    std::string noted(const char* name) {
        jclass runner = cls("com/ruk/host/Runner");
        jstring n = str(name);
        auto v = static_cast<jstring>(
            e->CallStaticObjectMethod(runner, staticMethod(runner, "noted", "(Ljava/lang/String;)Ljava/lang/String;"), n));
        check("Runner.noted");
        std::string s = text(v);
        e->DeleteLocalRef(v);
        e->DeleteLocalRef(n);
        e->DeleteLocalRef(runner);
        return s;
    }

    static std::string output(const char* name) { return std::string(KAVRO_TEST_OUTPUT) + "/e2e-" + name; }
};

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
