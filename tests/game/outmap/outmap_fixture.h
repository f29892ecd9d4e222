// Shared pieces of the outside-map tests: a recording fake of the map's
// engine seams (panel callbacks, the information program, requests sent,
// the server clock), palette image sets standing in for the map's pictures,
// maps made from a seed, the screen points of tiles, resource-point replies
// written field by field, and the rules the terrain must keep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/base/objectex.h"
#include "game/outmap/outmap.h"
#include "game/outmap/outmapres.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "kavro/programs/gtl.h"
#include "lib/random.h"
#include "lib/string.h"
#include "tests/game/canvas_record.h"
#include "tests/image/imageset_fixture.h"

namespace outmap_test {

using Lines = std::vector<std::string>;

// Guards against change only: looked at once when recorded.
constexpr uint32_t kGoldenSeed1 = 2605521618u;
// Each value is hash_of over the 16 x 12 blocks of a 64 x 48 map. Any change in how the terrain
// uses its random numbers is likely to alter all three.
constexpr uint32_t kGoldenSeed2 = 1515300707u;
constexpr uint32_t kGoldenSeed77 = 1848561593u;

// Takes void* so that maps, strings, arrays and image sets can all be passed; each must begin with
// its _object head. Null is ignored.
inline void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

inline _intarr* ints(std::initializer_list<int> values) {
    _intarr* a = intarr_create(static_cast<int>(values.size()));
    int i = 0;
    for (int v : values)
        a->data[i++] = v;
    return a;
}

inline std::string text_of(_wstring* s) { return imageset_test::text_of(s); }

struct Sent {
    int type;
    int requestId;
    std::vector<int> fields;  // x0, y0, n, n
};

// One reply entry.
struct Point {
    int tileX, tileY;
    std::string picture;  // "set,frame"
    // Type and level travel as one byte each in points_reply, so only their low eight bits
    // survive.
    int type, level, endTime, ownerId;
};

struct Fake {
    Lines log;
    // Tiles for which the panel callbacks answer 1; a tile in neither set gets 0.
    std::set<std::pair<int, int>> builtTiles;
    std::set<std::pair<int, int>> castleTiles;
    bool panelLoaded = true;
    // Holds only the latest opening, since each one overwrites it. A test clears it to prove that
    // the next tap opens nothing.
    std::string opened;
    std::vector<Sent> sent;
    int now = 1000;
    int nextId = 500;
    // The fixture holds one reference to each of these sets until TearDown.
    _imageset* uiSet = nullptr;
    _imageset* resourceSets[3] = {};
};

inline Fake& fake_state() {
    // One instance lives through the whole run, because the seams are lambdas without captures and
    // have to find it by a call.
    static Fake f;
    return f;
}

// A program record that is never freed, standing in for "zelbar_panel".
inline _GTL* fake_panel() {
    alignas(_GTL) static unsigned char storage[sizeof(_GTL)] = {};
    auto* p = reinterpret_cast<_GTL*>(storage);
    // The saturated count keeps reference counting from ever freeing this static storage.
    p->head.count = kObjectCountSaturated;
    p->head.tag = TAG_GTL;
    return p;
}

// n palette frames of 4 x 4 made of two colours (so none is one colour).
inline _imageset* palette_set(int frames, const char* name) {
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFF336699u, 0xFF000000u}};
    // x & 1 picks the colour by column, so each frame shows vertical stripes.
    for (int i = 0; i < frames; ++i)
        desc.frames.push_back(imageset_test::palette_frame(4, 4, [](int x, int) { return x & 1; }));
    _imageset* set = imageset_test::set_from(fixtures::ruk_write_plain(desc));
    imageset_test::bind(set, "outmap", name);
    return set;
}

class OutMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map and its points go through the game's object hook.
        GLOBAL->objectFreeFuncPtr = objectex_free;
        // fake is a reference, so this clears the shared state that the seams read, and request
        // ids start at 500 again.
        fake = Fake();
        // 25 frames, because building markers use frame 24, the last one.
        fake.uiSet = palette_set(25, "ui_outmap.ruk");
        names.add(fake.uiSet, "U");
        for (int i = 0; i < 3; ++i) {
            // The names run from maps_res_1.ruk to maps_res_3.ruk, the same ones that loadImageSet
            // compares with.
            fake.resourceSets[i] = palette_set(4, ("maps_res_" + std::to_string(i + 1) + ".ruk").c_str());
            names.add(fake.resourceSets[i], "R" + std::to_string(i + 1) + ":");
        }
        install();
        // Saved before the next line changes the global, so that TearDown can put it back.
        oldUa_ = g_uaServices;
        g_uaServices.nextRequestId = [] { return fake_state().nextId++; };
    }
    void TearDown() override {
        g_uaServices = oldUa_;
        outmap_host_reset();
        // The sets are released before fake is cleared below, which would lose the pointers to
        // them.
        release(fake.uiSet);
        for (_imageset* s : fake.resourceSets)
            release(s);
        fake = Fake();
    }

    static void install() {
        // Tests press literal points such as (400, 240), the middle of this 800 x 480 view.
        OUTMAP_HOST.viewWidth = [] { return 800; };
        OUTMAP_HOST.viewHeight = [] { return 480; };
        OUTMAP_HOST.findProgram = [](_wstring* name) -> _GTL* {
            // The lookup is logged even when the panel counts as not loaded.
            fake_state().log.push_back("find " + text_of(name));
            return fake_state().panelLoaded ? fake_panel() : nullptr;
        };
        OUTMAP_HOST.callback = [](_GTL*, _wstring* name, _intarr* a) {
            const std::string n = text_of(name);
            std::string line = "callback " + n;
            for (int i = 0; a && i < a->length; ++i)
                line += " " + std::to_string(a->data[i]);
            fake_state().log.push_back(line);
            // A callback with fewer than two numbers is looked up as tile (0, 0).
            const std::pair<int, int> tile = a && a->length >= 2 ? std::make_pair(a->data[0], a->data[1])
                                                                  : std::make_pair(0, 0);
            if (n == "OutMap_isBuildingPointBuilt")
                return fake_state().builtTiles.count(tile) ? 1 : 0;
            if (n == "OutMap_isTouchedCastle")
                return fake_state().castleTiles.count(tile) ? 1 : 0;
            // Other callbacks, such as OutMap_drawCastle, are only logged and answer 0.
            return 0;
        };
        OUTMAP_HOST.openUI = [](_wstring* name, _object* parameters) {
            std::string line = text_of(name);
            auto* a = reinterpret_cast<_objectarr*>(parameters);
            for (int i = 0; a && i < a->length; ++i) {
                _object* o = a->data[i];
                // Integers are written as numbers and anything else, null included, as a dash. An
                // opening thus reads like "zelbar_outmapinfo 2 20 20 1 - - -".
                line += o && o->tag == TAG_INTEGER ? " " + std::to_string(reinterpret_cast<_integer*>(o)->value)
                                                   : std::string(" -");
            }
            fake_state().opened = line;
        };
        OUTMAP_HOST.sendRequest = [](_UASegment* s) {
            int n = 0;
            const uint8_t* b = UASegment_getBuffer(s, &n);
            // Reads big-endian numbers: the request id at 0, x0 at 4, y0 at 8 and two 16-bit sizes
            // at 12 and 14. Bytes past the end count as 0, and 16-bit values keep their sign, so
            // FF FF gives -1.
            auto be = [&](int at, int width) {
                int v = 0;
                for (int i = 0; i < width; ++i)
                    v = (v << 8) | (at + i < n ? b[at + i] : 0);
                return width == 2 ? static_cast<int16_t>(v) : v;
            };
            // The buffer starts after the type.
            fake_state().sent.push_back({s->type, be(0, 4), {be(4, 4), be(8, 4), be(12, 2), be(14, 2)}});
        };
        OUTMAP_HOST.serverTime = [] { return fake_state().now; };
        OUTMAP_HOST.raiseEvent = [](int type, int parameter) {
            fake_state().log.push_back("event " + std::to_string(type) + " " + std::to_string(parameter));
        };
        OUTMAP_HOST.clearWorld = [] { fake_state().log.push_back("clear world"); };
        OUTMAP_HOST.loadPlayer = [](_wstring* name) { return animateplayer_create(name); };
        OUTMAP_HOST.loadAnimateSet = [](_wstring*) -> _object* { return nullptr; };
        OUTMAP_HOST.loadImageSet = [](_wstring* name) -> _imageset* {
            const std::string n = text_of(name);
            _imageset* s = nullptr;
            if (n == "ui_outmap.ruk")
                s = fake_state().uiSet;
            for (int i = 0; i < 3; ++i)
                if (n == "maps_res_" + std::to_string(i + 1) + ".ruk")
                    s = fake_state().resourceSets[i];
            // The map gets a reference of its own, so hiding or freeing it leaves the fixture's
            // set alive.
            if (s)
                object_addref(&s->head);
            return s;
        };
        OUTMAP_HOST.stepPlayer = [](_animateplayer*) {};
        // Ten pixels per character makes text widths independent of any font.
        OUTMAP_HOST.stringWidth = [](_wstring* t) { return t ? 10 * t->length : 0; };
    }

    // A map of the size from the seed (0x6001's way: the seed as the low word).
    _OutMap* made(int across, int down, int seed, int ownId = 7) {
        _OutMap* m = OutMap_create();
        _RUKINT64 random = INT64Init(0, static_cast<uint32_t>(seed));
        Random_SetSeed(&random);
        _wstring* ui = string_create4("ui_outmap.ruk");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // The caller releases the returned map.
        EXPECT_EQ(OutMap_initMap(m, across, down, &random, nullptr, nullptr, ui, 10, 10, ownId), 1);
        release(ui);
        return m;
    }
    _OutMap* shown(int across, int down) {
        _OutMap* m = made(across, down, 1);
        OutMap_show(m, 1);
        // Showing a map sends two forced requests and logs "clear world"; dropping them leaves a
        // test with only what it causes itself.
        fake.sent.clear();
        fake.log.clear();
        return m;
    }

    static uint32_t hash_of(const _OutMap* m) {
        uint32_t h = 2166136261u;
        // This is 32-bit FNV-1a. The cast keeps a block byte of 0x80 or more from being
        // sign-extended into the upper bits.
        for (int i = 0; i < m->blockMap->length; ++i)
            h = (h ^ static_cast<uint8_t>(m->blockMap->data[i])) * 16777619u;
        return h;
    }
    static int count_blocks(const _OutMap* m, int byte) {
        int n = 0;
        // Compared as unsigned, so callers pass values such as 0x94. That is the centre part of a
        // feature of kind 144, so counting it counts whole features.
        for (int i = 0; i < m->blockMap->length; ++i)
            n += static_cast<uint8_t>(m->blockMap->data[i]) == byte;
        return n;
    }
    // Ground blocks are 0xA0-0xA3; every feature block belongs to a whole
    // 3 x 3 feature whose parts are numbered by their offset.
    static void expect_sound_terrain(const _OutMap* m) {
        // Indexed by column offset, then row offset, each plus one. Around a centre 0x94, the
        // block one column right and one row up has to be 0x90 | kPart[2][0] = 0x93.
        static const int kPart[3][3] = {{0, 2, 5}, {1, 4, 7}, {3, 6, 8}};
        std::vector<bool> covered(static_cast<size_t>(m->blockMap->length), false);
        for (int c = 0; c < m->blocksAcross; ++c)
            for (int r = 0; r < m->blocksDown; ++r) {
                const int b = OutMap_getBlock(m, c, r);
                ASSERT_TRUE((b >= 0xA0 && b <= 0xA3) || ((b & 0xE0) == 0x80 && (b & 0x0F) <= 8)) << b;
                // Only centres, part 4, are followed up here; the other eight parts are checked
                // from their centre.
                if ((b & 0xE0) != 0x80 || (b & 0x0F) != 4)
                    continue;
                // A centre in column 0 or row 0 would give a negative index into covered, so the
                // check stops there.
                ASSERT_GE(c, 1);
                ASSERT_GE(r, 1);
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        EXPECT_EQ(OutMap_getBlock(m, c + dx, r + dy), (b & 0xF0) | kPart[dx + 1][dy + 1]);
                        covered[static_cast<size_t>((c + dx) * m->blocksDown + r + dy)] = true;
                    }
            }
        // The second pass catches stray parts: feature blocks that no centre has claimed.
        for (int i = 0; i < m->blockMap->length; ++i) {
            if ((static_cast<uint8_t>(m->blockMap->data[i]) & 0xE0) == 0x80) {
                EXPECT_TRUE(covered[static_cast<size_t>(i)]) << i;
            }
        }
    }

    void draw(_OutMap* m) {
        env.canvas->clear();
        // A clip far larger than the view keeps blocks at its edges from being cut, so the tests
        // can count every marker.
        env.canvas->setClip(-100000, -100000, 200000, 200000);
        OutMap_draw(m, env.canvas);
    }
    Lines primitives() { return canvas_record::primitives(env.canvas, names); }
    Lines frames(const std::string& prefix) { return canvas_record::only(primitives(), "frame " + prefix); }

    // The blocks whose building points the draw asked for, in order.
    std::vector<std::pair<int, int>> blocks_asked() const {
        std::vector<std::pair<int, int>> out;
        int k = 0;
        for (const std::string& l : fake.log) {
            int tx = 0, ty = 0;
            if (std::sscanf(l.c_str(), "callback OutMap_isBuildingPointBuilt %d %d", &tx, &ty) != 2)
                continue;
            // A block asks for four points in a row and the first identifies it: tile 24 gives (24
            // - 4) / 4 = 5. The log must hold whole groups of four, so tests clear it before
            // drawing.
            if (k++ % 4 == 0)
                out.emplace_back((tx - 4) / 4, (ty - 4) / 4);
        }
        return out;
    }
    // The thirteen rows of five blocks the view origin selects.
    static std::vector<std::pair<int, int>> expected_blocks(const _OutMap* m) {
        std::vector<std::pair<int, int>> out;
        // A row runs diagonally, one column back and one row on at each step. Blocks outside the
        // map are left out, so a row may have fewer than five.
        auto row = [&](int c, int r) {
            for (int k = 0; k < 5; ++k)
                if (OutMap_isInMapRect(m, c - k, r + k))
                    out.emplace_back(c - k, r + k);
        };
        const int a = m->firstBlockA, b = m->firstBlockB;
        // Six pairs of rows plus the one after the loop make thirteen. With a = 2 and b = 3 they
        // start at (2, 2), (2, 3), (3, 3), (3, 4) and so on, up to (8, 8).
        for (int i = 0; i <= 5; ++i) {
            row(a + i, b + i - 1);
            row(a + i, b + i);
        }
        row(a + 6, b + 5);
        return out;
    }

    // The view point over the middle of a tile.
    static int tile_x(const _OutMap* m, int sx, int sy) { return (sy - sx) * 80 - m->ox; }
    // The bottom corner lies at oy + (sx + sy) * 40, and 40 less is the middle. After
    // GoToPosition(20, 20), ox is -480 and oy is -1200, so tile (20, 20) is pressed at (480, 360).
    static int tile_y(const _OutMap* m, int sx, int sy) { return m->oy + (sx + sy) * 40 - 40; }
    static void press_tile(_OutMap* m, int sx, int sy) {
        // The press is left open, so that a test can drag or deliver a reply before the release.
        OutMap_pointerPressed(m, tile_x(m, sx, sy), tile_y(m, sx, sy));
    }
    static void tap_tile(_OutMap* m, int sx, int sy) {
        press_tile(m, sx, sy);
        // Confirms that the press found the intended tile, which catches a mistake in tile_x or
        // tile_y.
        EXPECT_EQ(m->selectedX, sx);
        EXPECT_EQ(m->selectedY, sy);
        OutMap_pointerReleased(m);
    }

    // A received segment 74 answering the request id.
    static _UASegment* points_reply(int requestId, const std::vector<Point>& points, int count = -2,
                                    size_t cut = 0) {
        std::vector<uint8_t> b;
        auto u8 = [&](int v) { b.push_back(static_cast<uint8_t>(v)); };
        // High byte first, as the segment expects: 300 goes out as 1, 44.
        auto s16 = [&](int v) {
            u8(v >> 8);
            u8(v);
        };
        auto s32 = [&](int v) {
            s16(v >> 16);
            s16(v);
        };
        s16(74);
        s32(requestId);
        // The default -2 writes the true number of points; any other value lets a reply claim a
        // count that its entries do not match.
        s16(count == -2 ? static_cast<int>(points.size()) : count);
        for (const Point& p : points) {
            s32(p.tileX);
            s32(p.tileY);
            // The picture text is preceded by its length, so an entry takes 20 bytes plus the
            // text.
            s16(static_cast<int>(p.picture.size()));
            for (char ch : p.picture)
                u8(ch);
            u8(p.type);
            u8(p.level);
            s32(p.endTime);
            s32(p.ownerId);
        }
        // Drops bytes from the end to make a reply that breaks off early. A cut as long as the
        // reply or longer is ignored.
        if (cut && cut < b.size())
            b.resize(b.size() - cut);
        return UASegment_create_received(b.data(), static_cast<int>(b.size()));
    }

    // Built before SetUp runs, so its canvas exists before the first set or map is made.
    imageset_test::ScreenEnv env;
    canvas_record::Names names;
    Fake& fake = fake_state();

private:
    UAServices oldUa_{};
};

}  // namespace outmap_test
