// The sample world played through the desktop host in a checked Java VM:
// the fixture (the VM, the package, the runner's play) and the probes of its
// frames that the end-to-end tests share.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

namespace worldjvm {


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
constexpr int kTouchStep = 25, kKeyStep = 50, kSayingStep = kTouchStep + 6;
// Keys 1 and 2 zoom the town in (to 4/3) on step 40 and back on step 46.
constexpr int kZoomInStep = 40, kZoomOutStep = 46;

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override { jvmtest::start_vm(jvmtest::host_classes()); }
};
// Each test program adds this environment once.

const sw::Files& world_files() {
    static const sw::Files files = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
    return files;
}

std::string world_package() {
    static const std::string path = [] {
        const std::string dir = std::string(KAVRO_TEST_OUTPUT);
        mkdir(dir.c_str(), 0755);
        // One package a test program: the programs may run at once.
        const std::string p = dir + "/e2e-sampleworld-" + std::to_string(getpid()) + ".apk";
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

struct Rect {
    int x, y, w, h;
    bool meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// Pixels of exactly that colour inside the rectangle (clipped to the frame).
int count_in(const Frame& f, const Rect& r, uint32_t argb) {
    int n = 0;
    for (int y = std::max(0, r.y); y < std::min(f.height, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(f.width, r.x + r.w); ++x)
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

// Within `tolerance` of the colour in every channel (textures drawn scaled
// are filtered, so their texels blend at the edges).
bool close_to(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

Box box_of(const Frame& f, uint32_t argb, int tolerance = 0) {
    Box b;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (tolerance == 0 ? f.argb(x, y) == argb : close_to(f.argb(x, y), argb, tolerance)) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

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
// head texts, the HUD, the ticker's band) comes near. With the mini map's window too when
// asked.
std::vector<Rect> bare_tiles(bool withMiniMap) {
    const fixtures::SampleMapOptions o = sw::map_options();
    const fixtures::MapDesc map = fixtures::sample_map_package_desc(o).maps[0].second;
    std::vector<Rect> covered = {
        {sw::kHudX, sw::kHudY, sw::kHudWidth, sw::kHudHeight},
        {sw::kRoleX - 48, sw::kRoleY - sw::kRoleHeight - sw::kHelmHeight - 40, 96, 100},
        {sw::kNpcX - sw::kNpcWidth / 2 - 40, sw::kNpcY - sw::kNpcHeight - 40, sw::kNpcWidth + 80, sw::kNpcHeight + 80},
        {0, sw::kTickerY, kWidth, 20}};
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

// The outside map's resource point on a frame drawn at the view scale: its
// level plate with the label's dark text on it and the mine's gold above
// it, all wholly inside the frame, round the point's bottom corner.
void expect_resource_point(const Frame& f, float scale) {
    namespace art = fixtures::sampleart;
    const int tolerance = scale == 1.0f ? 0 : 6;
    const Box plate = box_of(f, art::kPlateColour, tolerance);
    ASSERT_FALSE(plate.empty()) << "no level plate";
    EXPECT_GT(plate.left, 0);
    EXPECT_LT(plate.right, f.width - 1);
    EXPECT_GT(plate.top, 0);
    EXPECT_LT(plate.bottom, f.height - 1);
    EXPECT_LE(std::abs(plate.centreX() - static_cast<int>(sw::kOutMapPointX * scale)), 3);
    EXPECT_LE(plate.bottom, static_cast<int>(sw::kOutMapPointBottom * scale) + 1);
    int text = 0;
    for (int y = plate.top; y <= plate.bottom; ++y)
        for (int x = plate.left; x <= plate.right; ++x) {
            const uint32_t c = f.argb(x, y);
            text += (c >> 16 & 0xFF) < 90 && (c >> 8 & 0xFF) < 90 && (c & 0xFF) < 90;
        }
    EXPECT_GT(text, 6) << "no label on the plate";
    const Box gold = box_of(f, art::kGoldColour, tolerance);
    ASSERT_FALSE(gold.empty()) << "no resource picture";
    EXPECT_LT(gold.bottom, plate.top);
    EXPECT_GT(gold.top, 0);
    EXPECT_LE(std::abs(gold.centreX() - static_cast<int>(sw::kOutMapPointX * scale)), static_cast<int>(24 * scale));
}

// Whether a near-black pixel lies within two pixels of (x, y).
bool dark_near(const Frame& f, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= f.width || py >= f.height)
                continue;
            const uint32_t c = f.argb(px, py);
            if ((c >> 16 & 0xFF) < 40 && (c >> 8 & 0xFF) < 40 && (c & 0xFF) < 40)
                return true;
        }
    return false;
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
    int play(const std::string& out, int port, int width = kWidth, int height = kHeight) {
        clearLog();
        jclass runner = cls("com/ruk/host/Runner");
        jmethodID m = staticMethod(runner, "play",
                                   "(Ljava/io/File;Ljava/io/File;Ljava/io/File;Ljava/io/File;IDIILjava/io/File;J)I");
        jint status = e->CallStaticIntMethod(
            runner, m, file(std::string(KAVRO_BINARY_DIR) + "/libkavro_d.so"),
            file(std::string(KAVRO_BINARY_DIR) + "/host/libkavro_hostgl.so"), file(out), file(world_package()), port,
            kSeconds, width, height, file(out + "/frame.png"), static_cast<jlong>(0));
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

    // A play at a smaller view, which shows the whole 960 x 640 scene
    // scaled down: the HUD in its corner, the mini map's frame at its place
    // under the right edge, the role where the map puts it, and on the
    // outside map the resource point wholly inside the frame; the scripted
    // touches, placed from the view size, play the same story.
    void playsTheWholeSceneAt(int width, int height, float scale) {
        gameserver::GameServer server(world_script());
        ASSERT_FALSE(server.stopped());
        const std::string out = output(("view-" + std::to_string(width)).c_str());
        ASSERT_EQ(play(out, server.port(), width, height), 0);
        ASSERT_TRUE(server.waitForType(0));
        EXPECT_FALSE(of_type(server.received(), sw::kSegWalk).empty()) << "the touch walked the role";
        EXPECT_EQ(of_type(server.received(), sw::kSegInfoOpen).size(), 1u) << "the tap opened the point";
        const auto at = [&](int logical) { return static_cast<int>(logical * scale); };
        Frame f = read_frame(out + "/frame-" + three_digits(kTouchStep - 1) + ".png");
        ASSERT_EQ(f.width, width);
        EXPECT_EQ(f.argb(at(sw::kHudX + sw::kHudWidth - 4), at(sw::kHudY + sw::kHudHeight - 3)), sw::kHudColour);
        EXPECT_TRUE(dark_near(f, at(kMiniMap.x - 1), at(kMiniMap.y - 1))) << "mini map's top left";
        EXPECT_TRUE(dark_near(f, at(kMiniMap.x + kMiniMap.w), at(kMiniMap.y + kMiniMap.h))) << "mini map's bottom right";
        EXPECT_LT(at(kMiniMap.x + kMiniMap.w), width) << "the mini map is on screen";
        EXPECT_FALSE(dark_near(f, at(kMiniMap.x + 12), at(kMiniMap.y + 12))) << "the mini map's picture shows";
        const Box role = box_of(f, sw::kRoleColour, 6);
        ASSERT_FALSE(role.empty());
        EXPECT_LE(std::abs(role.centreX() - at(sw::kRoleX)), 3);
        EXPECT_LT(role.bottom, at(sw::kRoleY) + 1);
        expect_resource_point(read_frame(out + "/frame.png"), scale);
    }
};

}  // namespace worldjvm
