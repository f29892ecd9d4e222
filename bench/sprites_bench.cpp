// Sprites drawn per frame against the canvas's own cost of recording the
// same quads: 200 sprites, each a body layer wearing one equipment piece on
// a hook and two head-string lines with images, drawn through the sprite
// model (layers, hook painter, boxes, head-string layout) and, as the
// yardstick, the identical quads recorded straight into the canvas at
// places worked out beforehand. The text goes through the deterministic
// stand-in rasteriser, so the head strings' glyphs are measured, cached and
// drawn as in the game. Reported as sprites per millisecond.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <algorithm>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "cpci/text/offscreen.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/equipments.h"
#include "kavro/sprite/sprite.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "tools/ctnwriter.h"
#include "tools/epwriter.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

namespace {

// BM_SpritesDraw_Base expects at least four quads for each sprite (body, equipment and two line
// images), so 200 sprites need 800 or more.
constexpr int kSprites = 200;

// A frame index with the left and top edge, in the coordinates drawTexture takes.
struct Quad {
    int frame;
    float x, y;
};

// Built once by scene() and shared by both benchmarks, so they draw the same sprites into the same
// canvas. It is kept until the process ends.
struct Scene {
    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    std::vector<_sprite*> sprites;
    std::vector<Quad> quads;  // the yardstick's
    // Must match the sizes in picture(), in the same order: record_quads recognises a frame by its
    // width and height, and the row number is the frame index.
    int sizes[3][2] = {{40, 30}, {8, 6}, {12, 12}};
};

// Makes one image of three frames with different sizes, so that a drawn quad can be traced back to
// its frame by size alone.
fixtures::Bytes picture() {
    fixtures::RukPlainDesc r;
    r.palettes = {{0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}};
    const int sizes[3][2] = {{40, 30}, {8, 6}, {12, 12}};
    for (const auto& wh : sizes) {
        fixtures::RukFrameDesc f;
        f.width = wh[0];
        f.height = wh[1];
        // Pixels cycle through palette entries 1, 2, 3, 1 and so on, so entry 0, whose alpha is
        // zero, is never used.
        for (int i = 0; i < f.width * f.height; ++i)
            f.data.push_back(static_cast<uint8_t>(1 + i % 3));
        r.frames.push_back(f);
    }
    return fixtures::ruk_write_plain(r);
}

// Wraps the one image and the encoded description in a new animation set. The temporary array and
// bytes are released here; the returned set belongs to the caller.
_RukAnimateSet* set_over(_imageset* image, const fixtures::CtnDesc& desc) {
    _objectarr* images = objectarr_create(1);
    objectarr_set(images, 0, &image->head);
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(desc));
    _RukAnimateSet* set = RukAnimateSet_create1(images, bytes);
    object_free(&bytes->head);
    object_free(&images->head);
    return set;
}

// One frame the way the sprites draw it: the places and frames of its quads.
std::vector<Quad> record_quads(Scene& s) {
    std::vector<Quad> out;
    const _VERTEX* v = s.canvas->getVertexBuffer()->head();
    // Every four vertices form one quad, so the vertex count divided by 4 is the number of quads.
    for (int q = 0; q < s.canvas->getVertexCount() / 4; ++q) {
        // The extremes start far outside the scene, so the first corner replaces them and the
        // order of the corners does not matter.
        float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
        for (int i = q * 4; i < q * 4 + 4; ++i) {
            l = std::min(l, v[i].x);
            r = std::max(r, v[i].x);
            // The buffer stores y with its sign reversed. Negating it gives back the drawing
            // coordinate, where the top is the smaller value.
            t = std::min(t, -v[i].y);
            b = std::max(b, -v[i].y);
        }
        // Adding 0.5 before the cast rounds a width such as 39.9999 to 40. A quad that fits none
        // of the three sizes keeps frame 0, so it still counts as one quad.
        int frame = 0;
        for (int f = 0; f < 3; ++f)
            if (static_cast<int>(r - l + 0.5f) == s.sizes[f][0] && static_cast<int>(b - t + 0.5f) == s.sizes[f][1])
                frame = f;
        out.push_back({frame, l, t});
    }
    return out;
}

// The canvas is emptied first, so its vertex count afterwards is that of a single frame.
void draw_sprites(Scene& s) {
    s.canvas->clear();
    for (_sprite* sp : s.sprites)
        sprite_draw(sp, s.canvas->asGraphic(), 0, 0);
}

// The canvas pointer doubles as the mark that the scene is built. Both benchmarks call this before
// their timed loop, so the set-up is not measured.
Scene& scene() {
    static Scene s;
    if (s.canvas)
        return s;
    CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
    _bytearr* bytes = fixtures::to_bytearr(picture());
    s.image = imageset_create3(bytes);
    object_free(&bytes->head);
    _wstring* pool = string_create4("role");
    _wstring* name = string_create4("bench_sprites.ruk");
    imageset_bindTexture(s.image, pool, name, 0, 1);
    object_free(&pool->head);
    object_free(&name->head);

    fixtures::CtnDesc bodyDesc;
    bodyDesc.version = 2;
    // The offsets -20 and -30 are half the width and the full height of the 40 by 30 frame,
    // negated.
    bodyDesc.frames = {{{0, 0, 0, -20, -30}}};
    bodyDesc.animates = {{{0, 0, 0, 4}}};
    bodyDesc.imageNames = {"bench"};
    fixtures::CtnDesc equipDesc;
    equipDesc.version = 2;
    equipDesc.frames = {{{0, 1, 0, 0, 0}}};
    equipDesc.animates = {{{0, 0, 0, 4}}};
    equipDesc.imageNames = {"bench"};
    fixtures::BodyLayoutDesc layout;
    layout.hooks = 1;
    layout.frames = {{{7, 6, -12, 5}}};
    _bytearr* layoutBytes = fixtures::to_bytearr(fixtures::body_layout_write(layout));
    _wstring* bodyName = string_create4("body");
    _RukAnimateSet* equipAnimate = set_over(s.image, equipDesc);
    // The name "body" and the number 7 also stand in bodyName and in the layout's frame above;
    // change them together.
    _bytearr* epBytes = fixtures::to_bytearr(fixtures::ep_write({"sword", 0, {{"e.eqpc", 0,
        fixtures::ep_entry_block({{"body", 7, {0}}})}}}));
    _wstring* epName = string_create4("sword.ep");
    auto* sword = reinterpret_cast<_equipmentset*>(equipmentset_load_new(epName, epBytes));
    // Entry blocks read before a set carry none: hang the bench's own.
    auto* map = reinterpret_cast<_equipmentanimatemap*>(sword->animateMaps->data[0]);
    // The pointer is stored without a further reference and equipAnimate is not released below, so
    // the reference made by set_over passes to the map.
    map->animateSet = equipAnimate;
    _wstring* key = string_create4("sword");
    _wstring* line = string_create4("Name");
    _intarr* frames = intarr_create(2);
    // Index 2 is the 12 by 12 frame; both entries are equal, so the line's image keeps the same
    // size and record_quads can recognise it.
    frames->data[0] = 2;
    frames->data[1] = 2;
    _intarr* cfg = intarr_create(6);
    cfg->data[kHeadPositionMode] = 0;
    cfg->data[kHeadLineGap] = 2;
    cfg->data[kHeadTextStyle] = 1;
    cfg->data[kHeadDrawMode] = 1;

    for (int i = 0; i < kSprites; ++i) {
        // Each avatar has its own body set, as the cache hands one per name.
        _RukAnimateSet* body = set_over(s.image, bodyDesc);
        RukAnimateSet_createBody(body, bodyName, layoutBytes);
        auto* sp = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
        sprite_init(sp);
        // Spreads the sprites in a fixed pattern, x in 30 to 529 and y in 40 to 439. Sprite 14,
        // for example, stands at 30 + 518 % 500 = 48 and 40 + 742 % 400 = 382.
        sprite_set_position(sp, 30 + (i * 37) % 500, 40 + (i * 53) % 400);
        _animateplayer* p = animateplayer_create(bodyName);
        animateplayer_init(p, body);
        animateplayer_set_shown(p, 1);
        animateplayer_equip(p, key, sword);
        sprite_add_animate(sp, p, 1);
        sprite_set_head_string_config(sp, cfg);
        sprite_set_head_string_show(sp, 1);
        sprite_add_head_string(sp, line, -1, s.image, frames);
        sprite_add_head_string(sp, line, -1, s.image, frames);
        // The local references to the player and its body are dropped once the sprite has been
        // given the player; the sprite itself stays in the scene.
        object_free(&p->head);
        object_free(&body->head);
        s.sprites.push_back(sp);
    }
    object_free(&cfg->head);
    object_free(&frames->head);
    object_free(&line->head);
    object_free(&key->head);
    object_free(&sword->head);
    object_free(&epName->head);
    object_free(&epBytes->head);
    object_free(&bodyName->head);
    object_free(&layoutBytes->head);
    // Allows eight quads of four vertices per sprite and 16 more: 200 * 8 * 4 + 16 = 6,416.
    s.canvas = new CGLGraphics(kSprites * 8 * 4 + 16);
    // One frame must be in the vertex buffer before record_quads reads it, and the next clear
    // would discard it.
    draw_sprites(s);
    s.quads = record_quads(s);
    return s;
}

// The counter is multiplied by the iterations and divided by the seconds, so 200 * 1e-3 yields
// sprites per millisecond. A frame of 100 microseconds gives 0.2 / 0.0001 = 2,000.
void sprites_per_ms(benchmark::State& state) {
    state.counters["sprites_per_ms"] =
        benchmark::Counter(kSprites * 1e-3, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SpritesDraw_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        draw_sprites(s);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    sprites_per_ms(state);
}

void BM_SpritesDraw_Base(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.canvas->clear();
        for (const Quad& q : s.quads)
            s.canvas->drawTexture(s.image->texture, q.frame, 0, q.x, q.y);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    // The canvas still holds the last iteration's frame here. Its vertices must be four per
    // recorded quad, and the scene must have at least 800 quads, or the comparison would be
    // against too little work.
    if (s.canvas->getVertexCount() != static_cast<int>(s.quads.size()) * 4 || s.quads.size() < kSprites * 4u)
        state.SkipWithError("the yardstick does not record the sprites' quads");
    sprites_per_ms(state);
}

BENCHMARK(BM_SpritesDraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesDraw_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
