// test-labels: valgrind
// Colour helpers and the eight sprite transforms on pixel buffers.
#include "lib/pixel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/global.h"

// The pixel helpers never need the process object; a weak null one lets this
// test link on its own, and the entry bridge's definition wins where linked.
__attribute__((weak)) CGlobal* GLOBAL = nullptr;

namespace {

// Checks the colour packing, shading and blending functions against fixed values, and the
// transform codes against the layouts in kTransforms. Picture tests copy a plain int list into
// runtime memory with buffer_of, pass it on with a width and height that the call may rewrite, and
// read the result back with values_of. LeakCheck compares block counts at scope exit, so it is
// declared before the first allocation and buffers must be freed before the test returns. Packed
// colours are ints while literals such as 0xFF123456 are unsigned, so C converts them first.
int C(uint32_t v) { return static_cast<int>(v); }

// Frees the runtime allocator blocks a test made, so the block count can be
// compared at the end.
struct LeakCheck {
    // The count is taken when the guard is constructed. A block allocated earlier belongs to the
    // baseline, and freeing it inside the scope would make the comparison fail.
    int64_t start = Memory_Stats().liveBlocks;
    ~LeakCheck() { EXPECT_EQ(Memory_Stats().liveBlocks, start) << "runtime blocks leaked"; }
};

// A 3 x 2 picture with distinct pixels, and what every code makes of it:
//   1 2 3
//   4 5 6
struct TransformCase { int code; int width; int height; std::vector<int> pixels; };
const std::vector<int> kSource = {1, 2, 3, 4, 5, 6};
// Width and height are the size after the transform: codes 4 to 7 turn 3 x 2 into 2 x 3. Code 5's
// first row {4, 1} is the source's left column read from bottom to top.
const TransformCase kTransforms[] = {
    {1, 3, 2, {4, 5, 6, 1, 2, 3}},  // rows in reverse order
    {2, 3, 2, {3, 2, 1, 6, 5, 4}},  // each row reversed
    {3, 3, 2, {6, 5, 4, 3, 2, 1}},  // half turn
    {4, 2, 3, {1, 4, 2, 5, 3, 6}},  // transposed
    {5, 2, 3, {4, 1, 5, 2, 6, 3}},  // quarter turn clockwise
    {6, 2, 3, {3, 6, 2, 5, 1, 4}},  // quarter turn anticlockwise
    {7, 2, 3, {6, 3, 5, 2, 4, 1}},  // anti-transposed
};

// The block comes from the runtime allocator, so LeakCheck counts it and the caller must give it
// back with Memory_Free. Each value is narrowed to T, so a uint8_t buffer can carry 0..255 only.
template <typename T>
T* buffer_of(const std::vector<int>& values) {
    T* b = static_cast<T*>(Memory_Calloc(static_cast<int>(values.size()), sizeof(T)));
    for (size_t i = 0; i < values.size(); i++) b[i] = static_cast<T>(values[i]);
    return b;
}

// Widening to int lets one expected list serve 8, 16 and 32 bit buffers. The caller vouches that b
// has at least n elements.
template <typename T>
std::vector<int> values_of(const T* b, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) out.push_back(static_cast<int>(b[i]));
    return out;
}

}  // namespace

TEST(Pixel, PackingAndSplitting) {
    EXPECT_EQ(toRGB(0xFF, 0x12, 0x34, 0x56), C(0xFF123456));
    EXPECT_EQ(toRGB(300, -1, 256, 1000), C(0xFF00FFFF)) << "components clamp to 0..255";
    EXPECT_EQ(toRGB(-7, 0x80, 0, 0x7F), C(0x0080007F));

    LeakCheck leaks;
    // The parts come out in the order alpha, red, green, blue, the same order in which toRGB takes
    // them.
    _intarr* parts = parseRGB(C(0x80FF0102));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->head.tag, TAG_INTARR);
    // Fatal on a mismatch, because the next line reads four elements.
    ASSERT_EQ(parts->length, 4);
    EXPECT_EQ(values_of(parts->data, 4), (std::vector<int>{0x80, 0xFF, 1, 2}));
    object_free(&parts->head);
}

TEST(Pixel, GreyDarkerLighter) {
    struct Case { const char* what; int got; uint32_t want; };
    // A shade step is 3 * k per channel and leaves alpha alone: darker by 2 takes 6 off, so 0x10
    // becomes 0x0A. For grey, the single-channel results 0x4C, 0x95 and 0x1D add up to 0xFE, which
    // is why white gives 254 and not 255.
    const Case cases[] = {
        {"gray red", gray(C(0xFFFF0000)), 0xFF4C4C4C},
        {"gray green", gray(C(0xFF00FF00)), 0xFF959595},
        {"gray white is 254", gray(C(0xFFFFFFFF)), 0xFFFEFEFE},
        {"gray keeps alpha", gray(C(0x80123456)), 0x802C2C2C},
        {"gray blue", gray(C(0x000000FF)), 0x001D1D1D},
        {"darker by 2", darker(C(0xFF102030), 2), 0xFF0A1A2A},
        {"darker clamps at 0", darker(C(0x7F050A0F), 3), 0x7F000106},
        {"lighter by 1", lighter(C(0xFFFFFF00), 1), 0xFFFFFF03},
        {"lighter clamps at 255", lighter(C(0x01FA0000), 2), 0x01FF0606},
        {"darker by a negative k lightens", darker(C(0xFF000000), -1), 0xFF030303},
        // 3 * k passes the int range here; it must clamp, not wrap.
        {"darker by a huge k", darker(C(0xAB808080), 0x60000000), 0xAB000000},
        {"lighter by a huge k", lighter(C(0xAB808080), 0x60000000), 0xABFFFFFF},
        {"lighter by the most negative k", lighter(C(0xAB808080), INT32_MIN), 0xAB000000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, C(c.want)) << c.what;
}

TEST(Pixel, AlphaBlend) {
    struct Case { int fg; int bg; int a; uint32_t want; };
    // In between the end points each channel is bg + ((fg - bg) * a >> 8). At a = 128 red gives
    // 255 * 128 >> 8 = 127, and blue gives 255 + (-32640 >> 8) = 255 - 128 = 127, hence 0x7F007F.
    const Case cases[] = {
        {C(0xFF0000), C(0x0000FF), 128, 0x7F007F},
        {C(0x11FF0000), C(0x220000FF), 0, 0x220000FF},    // background, its alpha byte kept
        {C(0x11FF0000), C(0x220000FF), 255, 0x11FF0000},  // foreground, its alpha byte kept
        {C(0x11FF0000), C(0x220000FF), 1000, 0x11FF0000},
        {C(0xFF0000), C(0x0000FF), 254, 0xFD0001},
        {C(0xFF0000), C(0x0000FF), 1, 0x0000FE},          // the shift floors: -255 >> 8 is -1
        {C(0xFFFFFFFF), C(0xFF000000), 64, 0x3F3F3F},     // alpha byte of a blend is 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(alpha(c.fg, c.bg, c.a), C(c.want)) << std::hex << c.fg << " over " << c.bg << " at " << std::dec << c.a;
    // Blending a colour over itself keeps its colour.
    for (int a = 1; a < 255; a += 17) EXPECT_EQ(alpha(C(0xFF8040C0), C(0xFF8040C0), a), C(0x8040C0)) << a;
}

TEST(Pixel, Alpha16Blend) {
    struct Case { int fg; int bg; int a; int want; };
    // The weight is a / 8, in 32nds. At a = 255 it is 31, so white over black gives fields of 30,
    // 61 and 30 (31 * 31 / 32 and 63 * 31 / 32 rounded down), which pack to 0xF7BE.
    const Case cases[] = {
        {0xF800, 0x001F, 128, 0x780F},
        {0xFFFF, 0x0000, 255, 0xF7BE},  // 31/32 of the way
        {0xFFFF, 0x0000, 7, 0x0000},    // below 8: the background
        {0xFFFF, 0x1234, 0, 0x1234},
        {0x0000, 0xFFFF, 255, 0x0020},  // downwards the fields borrow from each other
        {0x07E0, 0x0000, 128, 0x03E0},  // green alone, in the high half
        {0x0000, 0x07E0, 128, 0x03E0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alpha16(c.fg, c.bg, c.a), c.want) << std::hex << c.fg << " over " << c.bg << " at " << std::dec << c.a;
    // Steps of 15 land on both 0 and 255, so the end points are covered as well. There is no alpha
    // byte to lose here, so the whole value must survive.
    for (int a = 0; a < 256; a += 15) EXPECT_EQ(alpha16(0xA5F3, 0xA5F3, a), 0xA5F3) << a;
}

TEST(Pixel, TransformsOfThirtyTwoBitPictures) {
    LeakCheck leaks;
    for (const TransformCase& t : kTransforms) {
        int32_t* source = buffer_of<int32_t>(kSource);
        // Both are inputs and outputs. They are set again for each code because the call leaves
        // the transformed size in them.
        int w = 3, h = 2;
        int32_t* out = transit2(source, t.code, &w, &h);
        ASSERT_NE(out, nullptr) << t.code;
        // A real transform must return a block of its own; otherwise the two frees below would
        // release the same block twice.
        EXPECT_NE(out, source) << t.code;
        EXPECT_EQ(w, t.width) << t.code;
        EXPECT_EQ(h, t.height) << t.code;
        EXPECT_EQ(values_of(out, 6), t.pixels) << "code " << t.code;
        EXPECT_EQ(values_of(source, 6), kSource) << "source untouched, code " << t.code;
        Memory_Free(out);
        Memory_Free(source);
    }
}

TEST(Pixel, TwoPixelRowTurnsIntoAColumn) {
    LeakCheck leaks;
    const int A = C(0xFF112233), B = C(0xFF445566);
    // In a clockwise turn the left pixel ends on top, so code 5 gives A above B, and code 6 gives
    // B above A.
    const struct { int code; int w; int h; std::vector<int> pixels; } cases[] = {
        {2, 2, 1, {B, A}}, {5, 1, 2, {A, B}}, {6, 1, 2, {B, A}}};
    for (const auto& c : cases) {
        int32_t* source = buffer_of<int32_t>({A, B});
        int w = 2, h = 1;
        int32_t* out = transit2(source, c.code, &w, &h);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(w, c.w) << c.code;
        EXPECT_EQ(h, c.h) << c.code;
        EXPECT_EQ(values_of(out, 2), c.pixels) << c.code;
        Memory_Free(out);
        Memory_Free(source);
    }
}

TEST(Pixel, IdentityCodesReturnTheSourceItself) {
    LeakCheck leaks;
    int32_t* source = buffer_of<int32_t>(kSource);
    uint16_t* source16 = buffer_of<uint16_t>(kSource);
    uint8_t* plane = buffer_of<uint8_t>(kSource);
    // 0 and values outside 1..7 all mean no transform. No new block is made, so the loop frees
    // nothing and the three buffers are released once after it.
    for (int code : {0, 8, 9, 255, -1}) {
        int w = 3, h = 2;
        EXPECT_EQ(transit2(source, code, &w, &h), source) << code;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        uint8_t* planeOut = nullptr;
        EXPECT_EQ(transit2_16(source16, plane, code, &planeOut, &w, &h), source16) << code;
        EXPECT_EQ(planeOut, plane) << code;
        // Preset to a non-null pointer so that the check below proves the call wrote null, and did
        // not just leave the variable alone.
        planeOut = plane;
        EXPECT_EQ(transit2_16(source16, nullptr, code, &planeOut, &w, &h), source16) << code;
        EXPECT_EQ(planeOut, nullptr) << code;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
    }
    Memory_Free(source);
    Memory_Free(source16);
    Memory_Free(plane);
}

TEST(Pixel, SixteenBitPixelsAndTheirAlphaPlaneTurnTogether) {
    LeakCheck leaks;
    for (const TransformCase& t : kTransforms) {
        uint16_t* source = buffer_of<uint16_t>({0xF801, 0xF802, 0xF803, 0xF804, 0xF805, 0xF806});
        uint8_t* plane = buffer_of<uint8_t>({10, 20, 30, 40, 50, 60});
        int w = 3, h = 2;
        uint8_t* planeOut = nullptr;
        uint16_t* out = transit2_16(source, plane, t.code, &planeOut, &w, &h);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(planeOut, nullptr);
        EXPECT_NE(planeOut, plane);
        EXPECT_EQ(w, t.width);
        EXPECT_EQ(h, t.height);
        // Pixel p of kSource is stored as 0xF800 + p with alpha 10 * p, so both expected lists
        // follow from t.pixels. Code 1 starts with 4, which gives 0xF804 and 40.
        std::vector<int> wantPixels, wantPlane;
        for (int p : t.pixels) {
            wantPixels.push_back(0xF800 + p);
            wantPlane.push_back(10 * p);
        }
        EXPECT_EQ(values_of(out, 6), wantPixels) << "code " << t.code;
        EXPECT_EQ(values_of(planeOut, 6), wantPlane) << "code " << t.code;
        Memory_Free(out);
        Memory_Free(planeOut);

        // Without a plane the result plane is null.
        w = 3, h = 2;
        planeOut = plane;
        out = transit2_16(source, nullptr, t.code, &planeOut, &w, &h);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(planeOut, nullptr);
        EXPECT_EQ(values_of(out, 6), wantPixels);
        Memory_Free(out);
        Memory_Free(source);
        Memory_Free(plane);
    }
}

TEST(Pixel, IntArrayTransforms) {
    LeakCheck leaks;
    _intarr* source = intarr_create(6);
    for (int i = 0; i < 6; i++) source->data[i] = kSource[i];
    for (const TransformCase& t : kTransforms) {
        int w = 3, h = 2;
        _intarr* out = transit(source, t.code, &w, &h);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->length, 6);
        EXPECT_EQ(w, t.width);
        EXPECT_EQ(h, t.height);
        EXPECT_EQ(values_of(out->data, 6), t.pixels) << "code " << t.code;
        object_free(&out->head);
    }
    int w = 3, h = 2;
    // The array itself comes back without an extra reference: the single object_free at the end
    // has to satisfy LeakCheck.
    EXPECT_EQ(transit(source, 0, &w, &h), source);
    // An array shorter than the size it claims is refused.
    w = 4;
    // 4 x 2 claims 8 elements while the array has 6. The size must also stay as the caller set it.
    EXPECT_EQ(transit(source, 1, &w, &h), nullptr);
    EXPECT_EQ(w, 4);
    object_free(&source->head);
}

TEST(Pixel, UnusableSizesGiveNullAndKeepTheSize) {
    LeakCheck leaks;
    int32_t* source = buffer_of<int32_t>(kSource);
    // The last two pairs have positive sides but products beyond int: 0x10000 * 0x10000 is 2^32,
    // which would wrap to 0 in 32 bits, and INT32_MAX * 2 would wrap to -2. Code 5 swaps the
    // sides, so a size written before the check would show up below.
    const int sizes[][2] = {{-1, 2}, {3, -2}, {0x10000, 0x10000}, {INT32_MAX, 2}};
    for (const auto& s : sizes) {
        int w = s[0], h = s[1];
        EXPECT_EQ(transit2(source, 5, &w, &h), nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(w, s[0]);
        EXPECT_EQ(h, s[1]);
        // Starts non-null to show that a refused call still clears the plane result.
        uint8_t* planeOut = reinterpret_cast<uint8_t*>(source);
        EXPECT_EQ(transit2_16(reinterpret_cast<uint16_t*>(source), reinterpret_cast<uint8_t*>(source), 5, &planeOut,
                              &w, &h),
                  nullptr);
        EXPECT_EQ(planeOut, nullptr);
    }
    int w = 3, h = 2;
    EXPECT_EQ(transit2(nullptr, 3, &w, &h), nullptr);
    // An empty picture turns into an empty picture of the swapped size.
    w = 0, h = 4;
    int32_t* empty = transit2(source, 4, &w, &h);
    // An empty result is still a real block, which keeps it distinct from the null of a refused
    // call, and the caller has to free it.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 0);
    Memory_Free(empty);
    Memory_Free(source);
}
