// Headless GL for drawing tests: one process-wide OpenGL ES 2.0 context on
// Mesa's surfaceless EGL platform with pbuffer surfaces, a fixture that makes
// it current on the test thread, pixel readback, and an image comparison that
// writes the actual, expected and difference images as PNGs on failure.
//
// Usage: derive the test from kavro_test::GlTest (override surfaceWidth() /
// surfaceHeight() for another size), draw, then
//   EXPECT_TRUE(ImagesMatch(readPixels(), expected, 2, "scene"));
// or compare with a PNG kept in the source tree:
//   EXPECT_TRUE(MatchesGolden(readPixels(), "tests/render/golden/scene.png", 2));
// Goldens are made by our own code: with KAVRO_UPDATE_GOLDEN=1 in the
// environment a test may (re)write them (golden_update_requested()).
// Failure images go to <build>/test-output/<Suite>.<Test>/<name>.*.png.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/GLProgram.h"

class CGLTexture;
class CGLVertexBuffer;

#ifndef KAVRO_TEST_OUTPUT
#define KAVRO_TEST_OUTPUT "test-output"
#endif
#ifndef KAVRO_SOURCE_DIR
#define KAVRO_SOURCE_DIR "."
#endif

namespace kavro_test {

// ---------------------------------------------------------------- images

// RGBA bytes, rows from the top. Pixel words read in memory order, the way
// the engine keeps decoded pixels: red in the low byte, alpha in the top byte.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    RgbaImage() = default;
    RgbaImage(int w, int h, uint32_t fill = 0);
    uint32_t at(int x, int y) const;
    void set(int x, int y, uint32_t word);
    void fillRect(int x, int y, int w, int h, uint32_t word);
};

// Packs channels into a memory-order pixel word.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFF) << 24);
}

// 8-bit RGBA PNG files (through libpng). False with nothing written or read
// on any failure.
bool png_write(const std::string& path, const RgbaImage& image);
bool png_read(const std::string& path, RgbaImage* image);

// ---------------------------------------------------------------- the context

// The process-wide context; created on first use, torn down at exit.
class GlContext {
public:
    // Null when no headless context can be made here (see error()).
    static GlContext* get();
    static const std::string& error();

    // Makes the context current on the calling thread with a pbuffer surface
    // of this size (one surface per size, kept for the process).
    bool makeCurrent(int width, int height);
    // Leaves the calling thread without a current context.
    void release();
    std::string renderer() const;

private:
    GlContext() = default;
};

// Fixture: the context current on the test thread, viewport on the whole
// surface, the state a host surface starts with (depth test LEQUAL with
// writes on, blending with SRC_ALPHA / ONE_MINUS_SRC_ALPHA, no scissor, no
// program, no textures or buffers bound, texture unit 0 active) and colour
// and depth cleared to transparent black and the far plane.
class GlTest : public ::testing::Test {
protected:
    virtual int surfaceWidth() const { return 64; }
    virtual int surfaceHeight() const { return 64; }

    void SetUp() override;
    void TearDown() override;

    // The whole surface, or a part of it with (x, y) from the top-left.
    RgbaImage readPixels() const;
    RgbaImage readPixels(int x, int y, int w, int h) const;
    // The projection of the whole surface at a scale and translation.
    CGLProjection view(float scale = 1.0f, float tx = 0, float ty = 0, float tz = 0) const;
};

// The four default programs, built once for the process context.
void ensure_default_programs();

// Replays quads the way the canvas draws one run of quads, without the
// canvas: the program in use with the projection loaded, the texture bound
// through its virtual bind (samplers u_texture on unit 0 and a_texture on
// unit 1), the buffer uploaded, attributes from the 36-byte vertices from
// firstQuad on, and one indexed draw through the shared quad index buffer.
void draw_quads(CGLProgram* program, CGLVertexBuffer* buffer, int firstQuad, int quadCount, CGLTexture* texture,
                const CGLProjection& view);

// ---------------------------------------------------------------- comparison

// Every channel of every pixel within tolerance, and the same size. On
// failure the message names the first mismatches and the folder where
// <name>.actual.png, <name>.expected.png and <name>.diff.png were written
// (mismatches red, matches a dimmed copy of the expected image).
::testing::AssertionResult ImagesMatchIn(const std::string& outputDir, const RgbaImage& actual,
                                         const RgbaImage& expected, int tolerance, const std::string& name);
// The same against a PNG at a path relative to the source tree.
::testing::AssertionResult MatchesGoldenIn(const std::string& sourceDir, const std::string& outputDir,
                                           const RgbaImage& actual, const std::string& goldenPath, int tolerance);
// True when KAVRO_UPDATE_GOLDEN=1 asks tests to rewrite their goldens.
bool golden_update_requested();

inline ::testing::AssertionResult ImagesMatch(const RgbaImage& actual, const RgbaImage& expected, int tolerance,
                                              const std::string& name) {
    return ImagesMatchIn(KAVRO_TEST_OUTPUT, actual, expected, tolerance, name);
}
inline ::testing::AssertionResult MatchesGolden(const RgbaImage& actual, const std::string& goldenPath,
                                                int tolerance) {
    return MatchesGoldenIn(KAVRO_SOURCE_DIR, KAVRO_TEST_OUTPUT, actual, goldenPath, tolerance);
}
inline std::string source_path(const std::string& relative) { return std::string(KAVRO_SOURCE_DIR) + "/" + relative; }
// MatchesGolden, after (re)writing the golden from the actual image when
// golden_update_requested(); a golden that cannot be written is a failure.
inline ::testing::AssertionResult MatchesGoldenOrUpdate(const RgbaImage& actual, const std::string& goldenPath,
                                                        int tolerance) {
    if (golden_update_requested() && !png_write(source_path(goldenPath), actual))
        return ::testing::AssertionFailure() << "could not write the golden " << goldenPath;
    return MatchesGolden(actual, goldenPath, tolerance);
}

}  // namespace kavro_test
