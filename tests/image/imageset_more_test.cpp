// Image sets beyond the drawn ones: side-file sets and their per-entry
// tables (and every way a side file can be cut short or run long), creators
// from files and C strings, palette-image block counts, collision bytes and
// palette selection, frames converted once into the frame cache, and the
// alpha-faded software draw into offscreen bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpci/text/textraster.h"
#include "codec/rgbimage.h"
#include "codec/rukimage.h"
#include "tests/image/imageset_fixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

using namespace imageset_test;

uint32_t opaque_gradient(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4);
}

// A side file of `kind` over the entries' frame map and flags, sixteen
// colours 0xFF000000 | index, and for kind 2 one rectangle per entry, for
// kind 3 the child lists.
struct SideDesc {
    int kind = 1;
    std::vector<uint8_t> frames, flags;
    std::vector<std::vector<uint8_t>> children;
};

fixtures::Bytes side_file(const SideDesc& s) {
    fixtures::Bytes b;
    const int n = static_cast<int>(s.frames.size());
    b.push_back(static_cast<uint8_t>(s.kind));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), s.frames.begin(), s.frames.end());
    b.insert(b.end(), s.flags.begin(), s.flags.end());
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = 0xFF000000u | static_cast<uint32_t>(i * 0x111111);
        for (int k = 3; k >= 0; --k)
            b.push_back(static_cast<uint8_t>(c >> (8 * k)));
    }
    if (s.kind == 2)
        for (int i = 0; i < n; ++i)
            for (int v : {i, 2 * i, 10, 20}) {
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v));
            }
    if (s.kind == 3)
        for (const auto& list : s.children) {
            b.push_back(static_cast<uint8_t>(list.size()));
            b.insert(b.end(), list.begin(), list.end());
        }
    return b;
}

_imageset* side_set_from(const fixtures::Bytes& picture, const fixtures::Bytes& side) {
    _bytearr* p = fixtures::to_bytearr(picture);
    _bytearr* s = fixtures::to_bytearr(side);
    _imageset* set = imageset_create_side_file(p, s);
    release(p);
    release(s);
    return set;
}

SideDesc three_entries(int kind) {
    SideDesc s;
    s.kind = kind;
    s.frames = {0, 2, 1};
    // Entry 0: colour 5, entry 1: on top with colour 15, entry 2: nothing.
    s.flags = {5 << 3, 0x80 | 15 << 3, 0};
    s.children = {{1, 2}, {}, {0}};
    return s;
}

class ImagesetMore : public ::testing::Test {
protected:
    void TearDown() override { CGLTextureManager::destroy(); }
};

TEST_F(ImagesetMore, SideFileTablesAnswerPerEntry) {
    const fixtures::Bytes picture = png_of(8, 4, opaque_gradient);
    for (int kind : {1, 2, 3}) {
        _imageset* set = side_set_from(picture, side_file(three_entries(kind)));
        ASSERT_NE(set, nullptr) << kind;
        EXPECT_EQ(set->kind, IMAGESET_SIDE_FILE);
        EXPECT_EQ(set->sideTableKind, kind);
        EXPECT_EQ(imageset_get_block_count(set), 3);
        EXPECT_EQ(static_cast<uint32_t>(imageset_get_minimap_color(set, 0)), 0xFF555555u);
        EXPECT_EQ(static_cast<uint32_t>(imageset_get_minimap_color(set, 1)), 0xFFFFFFFFu);
        EXPECT_EQ(static_cast<uint32_t>(imageset_get_minimap_color(set, 2)), 0xFF000000u);
        EXPECT_EQ((std::vector<int>{imageset_always_on_top(set, 0), imageset_always_on_top(set, 1),
                                    imageset_always_on_top(set, 2)}),
                  (std::vector<int>{0, 1, 0}));
        // Only kind 3 carries child lists.
        const int has = kind == 3 ? 1 : 0;
        EXPECT_EQ((std::vector<int>{imageset_has_children(set, 0), imageset_has_children(set, 1),
                                    imageset_has_children(set, 2)}),
                  (std::vector<int>{has, 0, has}));
        EXPECT_EQ(set->entryRects != nullptr, kind == 2);
        if (kind == 2) {
            EXPECT_EQ(set->entryRects->data[4 * 2 + 1], 4);
        }
        ASSERT_NE(set->frameMap, nullptr);
        EXPECT_EQ(set->frameMap->data[1], 2);
        // Entries outside the tables answer nothing.
        for (int entry : {-1, 3, 4096}) {
            EXPECT_EQ(imageset_get_minimap_color(set, entry), 0);
            EXPECT_EQ(imageset_always_on_top(set, entry), 0);
            EXPECT_EQ(imageset_has_children(set, entry), 0);
        }
        release(set);
    }
    // Sets without side tables answer nothing either.
    _imageset* plain = set_from(picture);
    EXPECT_EQ(imageset_get_minimap_color(plain, 0), 0);
    EXPECT_EQ(imageset_always_on_top(plain, 0), 0);
    EXPECT_EQ(imageset_has_children(nullptr, 0), 0);
    release(plain);
}

TEST_F(ImagesetMore, SideFilesCutShortOrRunningLongAreRefused) {
    const fixtures::Bytes picture = png_of(8, 4, opaque_gradient);
    for (int kind : {1, 2, 3}) {
        const fixtures::Bytes whole = side_file(three_entries(kind));
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            fixtures::Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
            EXPECT_EQ(side_set_from(picture, part), nullptr) << "kind " << kind << " cut at " << cut;
        }
        fixtures::Bytes longer = whole;
        longer.push_back(0);
        EXPECT_EQ(side_set_from(picture, longer), nullptr) << "kind " << kind;
    }
    // Kinds and counts outside the format; a child list claiming more
    // children than the file holds.
    fixtures::Bytes kind0 = side_file(three_entries(1));
    kind0[0] = 0;
    fixtures::Bytes kind4 = kind0;
    kind4[0] = 4;
    fixtures::Bytes none = {1, 0, 0};
    fixtures::Bytes huge = side_file(three_entries(1));
    huge[1] = 0xFF;
    huge[2] = 0xFF;
    SideDesc greedy = three_entries(3);
    greedy.children = {{1}, {}, {}};
    fixtures::Bytes claims = side_file(greedy);
    claims[claims.size() - 1] = 200;  // the last entry's count
    for (const fixtures::Bytes& bad : {kind0, kind4, none, huge, claims})
        EXPECT_EQ(side_set_from(picture, bad), nullptr);
    // A good side file over a picture that does not read, or no bytes.
    fixtures::Bytes broken = picture;
    broken.resize(broken.size() / 2);
    EXPECT_EQ(side_set_from(broken, side_file(three_entries(1))), nullptr);
    EXPECT_EQ(imageset_create_side_file(nullptr, nullptr), nullptr);
}

TEST_F(ImagesetMore, SideFileSetsAreNeverBoundOrDrawn) {
    _imageset* set = side_set_from(png_of(8, 4, opaque_gradient), side_file(three_entries(1)));
    ASSERT_NE(set, nullptr);
    bind(set, "map", "tiles_gray.png");
    EXPECT_EQ(set->texture, nullptr);
    ASSERT_NE(set->textureName, nullptr);
    EXPECT_EQ(set->grayFlag, 1);
    EXPECT_FALSE(registered("map", set->textureName));
    ScreenEnv env;
    imageset_draw_frame1(set, env.graphic(), 0, 0, 0, -1, -1);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    release(set);
}

// A two-palette image of two frames: frame 0 is 3 x 2 of alternating
// indices with extra value 0x01020304, frame 1 is 2 x 2 of index 1.
fixtures::Bytes two_palettes() {
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFFFF0000u, 0x8000FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    fixtures::RukFrameDesc f0 = palette_frame(3, 2, [](int x, int) { return x & 1; });
    f0.hasExtra = true;
    f0.extra = 0x01020304;
    desc.frames = {f0, palette_frame(2, 2, [](int, int) { return 1; })};
    return fixtures::ruk_write_plain(desc);
}

TEST_F(ImagesetMore, PaletteImagesGiveBlockCountsCollisionBytesAndPaletteSelection) {
    _imageset* set = set_from(two_palettes());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(imageset_get_frame_count(set), 4);
    EXPECT_EQ(imageset_get_block_count(set), 2);
    // Frame 2 is frame 0 in the second palette: the same extra value.
    for (int frame : {0, 2}) {
        _bytearr* c = imageset_get_collision(set, frame);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ((std::vector<int>(c->data, c->data + c->length)), (std::vector<int>{1, 2, 3, 4}));
        release(c);
    }
    _bytearr* zero = imageset_get_collision(set, 1);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ((std::vector<int>(zero->data, zero->data + 4)), (std::vector<int>{0, 0, 0, 0}));
    release(zero);
    EXPECT_EQ(imageset_get_collision(set, -1), nullptr);

    auto* image = reinterpret_cast<_rukimage*>(set->sources->data[0]);
    const int8_t before = image->paletteIndex;
    imageset_set_palette_index(set, 20);
    EXPECT_EQ(image->paletteIndex, before);
    imageset_set_palette_index(set, 19);
    EXPECT_EQ(image->paletteIndex, 19);
    imageset_set_palette_index(set, -129);
    EXPECT_EQ(image->paletteIndex, 19);

    // Once bound, the image is gone: the frame count stands and nothing else.
    bind(set, "ui", "pal.ruk");
    ASSERT_NE(set->texture, nullptr);
    EXPECT_EQ(imageset_get_block_count(set), 4);
    EXPECT_EQ(imageset_get_collision(set, 0), nullptr);
    imageset_set_palette_index(set, 1);
    release(set);

    _imageset* picture = grid_from(png_of(8, 8, opaque_gradient), 2, 2);
    EXPECT_EQ(imageset_get_block_count(picture), 4);
    EXPECT_EQ(imageset_get_collision(picture, 0), nullptr);
    EXPECT_EQ(imageset_get_block_count(nullptr), 0);
    release(picture);
}

TEST_F(ImagesetMore, FramesAreConvertedOnceIntoTheCache) {
    _imageset* set = set_from(two_palettes());
    ASSERT_NE(set, nullptr);
    _rgbimage* a = imageset_createBuffer(set, 2, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(a->height, 2);
    // Frame 2 uses the second palette: opaque blue then white, memory order.
    EXPECT_EQ(static_cast<uint32_t>(a->pixels[0]), 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(a->pixels[1]), 0xFFFFFFFFu);
    _rgbimage* again = imageset_createBuffer(set, 2, 0);
    EXPECT_EQ(again, a);
    // A turned frame is its own entry; codes outside 0 to 7 count as 0.
    _rgbimage* turned = imageset_createBuffer(set, 2, 5);
    ASSERT_NE(turned, nullptr);
    EXPECT_NE(turned, a);
    EXPECT_EQ(turned->width, 2);
    EXPECT_EQ(turned->height, 3);
    _rgbimage* odd = imageset_createBuffer(set, 2, 12);
    EXPECT_EQ(odd, a);
    EXPECT_EQ(imageset_createBuffer(set, 4, 0), nullptr);
    EXPECT_EQ(imageset_createBuffer(set, -1, 0), nullptr);
    // After binding only what was cached is left.
    bind(set, "ui", "pal.ruk");
    _rgbimage* cached = imageset_createBuffer(set, 2, 0);
    EXPECT_EQ(cached, a);
    EXPECT_EQ(imageset_createBuffer(set, 0, 0), nullptr);
    for (_rgbimage* r : {a, again, turned, odd, cached})
        release(r);
    release(set);

    // Picture sets cut their frame rectangle.
    _imageset* grid = grid_from(png_of(8, 4, opaque_gradient), 1, 2);
    _rgbimage* right = imageset_createBuffer(grid, 1, 0);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->width, 4);
    EXPECT_EQ(static_cast<uint32_t>(right->pixels[0]), 0xFF000000u | (4u * 4u));  // x 4: red 16, memory order
    release(right);
    release(grid);

    // Compressed images have no pixels to convert.
    fixtures::RukTextureDesc tex;
    tex.width = 8;
    tex.height = 8;
    tex.rects = {{0, 0, 8, 8}};
    tex.data = fixtures::Bytes(48, 0x22);
    _imageset* compressed = set_from(fixtures::ruk_write_texture(tex));
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(imageset_createBuffer(compressed, 0, 0), nullptr);
    release(compressed);
}

TEST_F(ImagesetMore, AlphaFadedFramesBlendIntoOffscreenBitmaps) {
    _imageset* set = set_from(two_palettes());
    ASSERT_NE(set, nullptr);
    _graphic* g = graphic_create_for(nullptr, 6, 4, 3, 1);
    CTextRasteriser* gc = graphic_text_context(g);
    uint32_t* bits = gc->GetBitmapDataAddress();
    const int stride = gc->GetBufferWidth();
    // Alpha 0 leaves the bitmap as it was.
    imageset_draw_frame_alpha(set, g, 2, 0, 0, 0, 20, 0);
    for (int i = 0; i < stride * 4; ++i)
        ASSERT_EQ(bits[i], 0u);
    // Full alpha copies the frame's opaque pixels; anchored bottom-right
    // at (6, 4) the 3 x 2 frame lands at (3, 2).
    imageset_draw_frame_alpha(set, g, 2, 6, 4, 0, 40, 255);
    EXPECT_EQ(bits[2 * stride + 3], 0xFFFF0000u);
    EXPECT_EQ(bits[2 * stride + 4], 0xFFFFFFFFu);
    EXPECT_EQ(bits[1 * stride + 3], 0u);
    // Half alpha over the frame's own half-transparent green (palette 0,
    // index 1) blends a quarter of it in.
    imageset_draw_frame_alpha(set, g, 0, 0, 0, 0, 20, 128);
    const uint32_t p = bits[1];
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 64, 2);
    EXPECT_EQ(p & 0xFF, 0u);
    // The screen canvas and frames outside the set draw nothing.
    ScreenEnv env;
    imageset_draw_frame_alpha(set, env.graphic(), 2, 0, 0, 0, 20, 255);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    const uint32_t before = bits[0];
    imageset_draw_frame_alpha(set, g, 9, 0, 0, 0, 20, 255);
    imageset_draw_frame_alpha(nullptr, g, 0, 0, 0, 0, 20, 255);
    EXPECT_EQ(bits[0], before);
    release(g);
    release(set);
}

class ImagesetFiles : public ImagesetMore {
protected:
    std::string path(const char* name) {
        return ::testing::TempDir() + "imageset_more_" + std::to_string(::getpid()) + "_" + name;
    }
    std::string write(const char* name, const fixtures::Bytes& bytes) {
        const std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        written.push_back(p);
        return p;
    }
    void TearDown() override {
        for (const std::string& p : written)
            std::remove(p.c_str());
        ImagesetMore::TearDown();
    }
    std::vector<std::string> written;
};

TEST_F(ImagesetFiles, CreatorsReadFilesAndResourcesByCString) {
    const std::string png = write("pic.png", png_of(12, 6, opaque_gradient));
    const std::string side = write("pic.side", side_file(three_entries(2)));
    const std::string missing = path("missing.png");

    _imageset* one = imageset_create1(png.c_str());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(imageset_get_width(one, 0), 12);
    release(one);

    _wstring* wpath = string_create4(png.c_str());
    _imageset* four = imageset_create4(wpath);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(imageset_get_height(four, 0), 6);
    release(four);
    release(wpath);

    _imageset* grid = imageset_create7(png.c_str(), 2, 3);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(imageset_get_frame_count(grid), 6);
    EXPECT_EQ(imageset_get_width(grid, 5), 4);
    release(grid);
    EXPECT_EQ(imageset_create7(png.c_str(), 0, 3), nullptr);

    _imageset* withSide = imageset_create11(png.c_str(), side.c_str());
    ASSERT_NE(withSide, nullptr);
    EXPECT_EQ(imageset_get_block_count(withSide), 3);
    EXPECT_EQ(imageset_always_on_top(withSide, 1), 1);
    release(withSide);

    // Missing files and null paths give no set.
    EXPECT_EQ(imageset_create1(missing.c_str()), nullptr);
    EXPECT_EQ(imageset_create1(nullptr), nullptr);
    EXPECT_EQ(imageset_create4(nullptr), nullptr);
    EXPECT_EQ(imageset_create7(missing.c_str(), 1, 1), nullptr);
    EXPECT_EQ(imageset_create11(png.c_str(), missing.c_str()), nullptr);
    EXPECT_EQ(imageset_create11(missing.c_str(), side.c_str()), nullptr);

    // A resource named by a C string goes through the resource lookup.
    EXPECT_EQ(imageset_create6("icon.png"), nullptr);  // no resource manager
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.findResource = [](_wstring* name) -> _bytearr* {
            return string_equals_with_char(name, "icon.png") ? fixtures::to_bytearr(png_of(3, 2, opaque_gradient))
                                                             : nullptr;
        };
    });
    _imageset* found = imageset_create6("icon.png");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(imageset_get_width(found, 0), 3);
    release(found);
    EXPECT_EQ(imageset_create6("other.png"), nullptr);
    EXPECT_EQ(imageset_create6(nullptr), nullptr);
}

}  // namespace
