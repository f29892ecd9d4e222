// The headless GL context, readback, PNG files and image comparison for
// drawing tests.
#include "tests/support/gl_harness.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "cpci/gl/GLVertexBuffer.h"
#include "cpci/gl/GLTextures.h"

namespace kavro_test {

// ---------------------------------------------------------------- images

RgbaImage::RgbaImage(int w, int h, uint32_t fill) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
    // The bytes are sized and zeroed before the body runs, so the fill can write through set().
    fillRect(0, 0, w, h, fill);
}

// Row-major lookup at four bytes a pixel: in a 64-wide image, (3, 2) starts at byte (2 * 64 + 3) *
// 4 = 524. The coordinates are not checked, so callers keep them inside the image.
uint32_t RgbaImage::at(int x, int y) const {
    const uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
    return rgba(p[0], p[1], p[2], p[3]);
}

// Splits the word by shifts rather than copying it, so red lands in the first byte whatever the
// host's byte order: 0xFF0000FF is stored as FF 00 00 FF, opaque red. Like at(), it needs
// coordinates inside the image.
void RgbaImage::set(int x, int y, uint32_t word) {
    uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = word & 0xFF;
    p[1] = (word >> 8) & 0xFF;
    p[2] = (word >> 16) & 0xFF;
    p[3] = word >> 24;
}

// Clips pixel by pixel, so a rectangle may hang over any edge, and one with a zero or negative
// size paints nothing.
void RgbaImage::fillRect(int x, int y, int w, int h, uint32_t word) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            if (row >= 0 && row < height && col >= 0 && col < width)
                set(col, row, word);
}

bool png_write(const std::string& path, const RgbaImage& image) {
    // A folder that cannot be made is not reported here; the write below then fails and gives the
    // false result.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(image.width);
    out.height = static_cast<png_uint_32>(image.height);
    out.format = PNG_FORMAT_RGBA;
    // The zero row stride tells libpng that the rows are tightly packed, which is how RgbaImage
    // stores them.
    return png_image_write_to_file(&out, path.c_str(), 0, image.bytes.data(), 0, nullptr) != 0;
}

// Decodes into a local image and moves it out at the end, so the caller's image stays untouched on
// failure.
bool png_read(const std::string& path, RgbaImage* image) {
    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, path.c_str()))
        return false;
    // The begin call fills in the file's own format. Replacing it makes libpng convert grey,
    // palette or RGB files to four bytes a pixel, and it must happen before PNG_IMAGE_SIZE, which
    // computes the buffer size from the format.
    in.format = PNG_FORMAT_RGBA;
    RgbaImage result;
    result.width = static_cast<int>(in.width);
    result.height = static_cast<int>(in.height);
    result.bytes.resize(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, result.bytes.data(), 0, nullptr)) {
        png_image_free(&in);
        return false;
    }
    *image = std::move(result);
    return true;
}

// ---------------------------------------------------------------- the context

namespace {

struct ContextState {
    std::mutex mutex;
    // Set before the first attempt, so a failed opening is not repeated for each test; the error
    // text of that attempt stays for the message.
    bool tried = false;
    std::string error;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    // One pbuffer per (width, height), reused by every later test that asks for the same size.
    std::map<std::pair<int, int>, EGLSurface> surfaces;
    bool programsBuilt = false;

    // The display is left initialised at exit: terminating it unloads the
    // driver, whose own allocations would then show as leaks of an unknown
    // module under the leak checker.
    ~ContextState() {
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
};

ContextState& state() {
    static ContextState s;
    return s;
}

// eglGetError reports on the latest EGL call of this thread and resets the code, so this has to
// run straight after the call that failed.
std::string egl_error(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

// The surfaceless platform needs no window system or GPU; Mesa renders with
// llvmpipe there. Without the extension the default display is tried.
bool open_display(ContextState& s) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // A non-null entry point does not prove that the platform is supported, so the returned
    // display is tested too before falling back to the default one.
    if (getPlatformDisplay)
        s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (s.display == EGL_NO_DISPLAY)
        s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (s.display == EGL_NO_DISPLAY) {
        s.error = egl_error("eglGetDisplay");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) {
        s.error = egl_error("eglInitialize");
        // Forgetting the display keeps the destructor from making EGL calls on one that was never
        // initialised.
        s.display = EGL_NO_DISPLAY;
        return false;
    }
    // The sizes are minimums, and only the first matching config is taken.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLint found = 0;
    // eglChooseConfig succeeds even when nothing matches, hence the test of the count. In that
    // case the message carries 0x3000, EGL's code for success.
    if (!eglChooseConfig(s.display, attributes, &s.config, 1, &found) || found < 1) {
        s.error = egl_error("eglChooseConfig (pbuffer, ES 2, RGBA8, depth 16)");
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    s.context = eglCreateContext(s.display, s.config, EGL_NO_CONTEXT, contextAttributes);
    if (s.context == EGL_NO_CONTEXT) {
        s.error = egl_error("eglCreateContext (ES 2)");
        return false;
    }
    return true;
}

}  // namespace

// The returned object holds no data; it is a handle to the shared ContextState. A failed opening
// leaves the context at EGL_NO_CONTEXT, so each later call returns null as well.
GlContext* GlContext::get() {
    static GlContext instance;
    ContextState& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (!s.tried) {
        s.tried = true;
        open_display(s);
    }
    return s.context != EGL_NO_CONTEXT ? &instance : nullptr;
}

const std::string& GlContext::error() { return state().error; }

// Call this only after get() has returned non-null, since it uses the display, config and context
// that get() opened.
bool GlContext::makeCurrent(int width, int height) {
    ContextState& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Indexing inserts a null entry for a new size, and null is what marks a surface still to be
    // created.
    EGLSurface& surface = s.surfaces[{width, height}];
    if (!surface) {
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(s.display, s.config, size);
        if (surface == EGL_NO_SURFACE) {
            s.error = egl_error("eglCreatePbufferSurface");
            // Removes the empty entry. The reference into the map is dead from here on, so nothing
            // may use it before the return.
            s.surfaces.erase({width, height});
            return false;
        }
    }
    if (!eglMakeCurrent(s.display, surface, surface, s.context)) {
        s.error = egl_error("eglMakeCurrent");
        return false;
    }
    return true;
}

// Only unbinds: the context and its surfaces stay alive for the next makeCurrent(). EGL lets a
// context be current on one thread at a time, so another thread can take it only after this.
void GlContext::release() {
    ContextState& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string GlContext::renderer() const {
    // glGetString returns null when no context is current, which becomes an empty string here.
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

// SetUp() does not call this, so a test that draws with the default programs calls it itself once
// the context is current. The flag sits with the context because one build serves all the later
// tests on it.
void ensure_default_programs() {
    ContextState& s = state();
    if (s.programsBuilt)
        return;
    CGLProgram::initDefaultPrograms();
    s.programsBuilt = true;
}

// ---------------------------------------------------------------- the fixture

void GlTest::SetUp() {
    GlContext* gl = GlContext::get();
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), which
    // therefore has to cope with a missing context.
    ASSERT_NE(gl, nullptr) << "no headless GL context: " << GlContext::error();
    ASSERT_TRUE(gl->makeCurrent(surfaceWidth(), surfaceHeight())) << GlContext::error();
    // All tests share one context, so whatever state an earlier test left behind is put back by
    // hand here. The scissor and depth mask settings must come before the clear: a scissor box
    // would limit it, and a disabled depth mask would keep the old depth values.
    glViewport(0, 0, surfaceWidth(), surfaceHeight());
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(0);
    // Unit 0 comes last so that it is the active unit when the loop ends.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The shared quad index buffer remembers whether it is bound.
    CGLVertexBuffer::unuseQuadsIndice();
    glClearColor(0, 0, 0, 0);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Drains errors left from before, so that the check in TearDown() blames only this test. GL
    // may hold several error flags and returns one per call.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void GlTest::TearDown() {
    if (GlContext* gl = GlContext::get()) {
        // The check must precede release(), because glGetError needs a current context.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left pending";
        gl->release();
    }
}

RgbaImage GlTest::readPixels() const { return readPixels(0, 0, surfaceWidth(), surfaceHeight()); }

// Takes y from the top and converts it for GL: on a 64-high surface, y = 10 with h = 4 reads from
// GL row 64 - 10 - 4 = 50. The box should lie within the surface, as GL leaves pixels outside it
// undefined.
RgbaImage GlTest::readPixels(int x, int y, int w, int h) const {
    RgbaImage image(w, h);
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL rows run from the bottom of the surface.
    glReadPixels(x, surfaceHeight() - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // Reverses the row order: with h = 3, image row 0 is copied from raw row 2, and row 2 from raw
    // row 0.
    for (int row = 0; row < h; ++row)
        std::copy(raw.begin() + static_cast<std::ptrdiff_t>((h - 1 - row) * rowBytes),
                  raw.begin() + static_cast<std::ptrdiff_t>((h - row) * rowBytes),
                  image.bytes.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
    return image;
}

CGLProjection GlTest::view(float scale, float tx, float ty, float tz) const {
    return CGLProjection{surfaceWidth(), surfaceHeight(), scale, tx, ty, tz};
}

void draw_quads(CGLProgram* program, CGLVertexBuffer* buffer, int firstQuad, int quadCount, CGLTexture* texture,
                const CGLProjection& view) {
    program->begin();
    CGLProgram::setDefaultMatrix(program, view);
    // glUniform1i writes to the program in use, so the samplers are set only after begin().
    if (program == CGLProgram::alphaTextureProgram) {
        glUniform1i(program->getParameterID(CGLProgram::SLOT_TEXTURE), 0);
        glUniform1i(program->getParameterID(CGLProgram::SLOT_ALPHA_TEXTURE), 1);
    }
    // With no texture the current binding is left as it is.
    if (texture)
        texture->bind();
    // Must come before the attribute pointers, which GL resolves against the array buffer bound
    // when they are set; the "addresses" below are byte offsets into it.
    buffer->use();
    const GLsizei stride = sizeof(_VERTEX);
    // The indices always start at the first one, so firstQuad is applied by moving the attribute
    // offsets: with 36-byte vertices, quad 3 starts at 3 * 4 * 36 = 432.
    const uintptr_t base = static_cast<uintptr_t>(firstQuad) * 4 * sizeof(_VERTEX);
    const int position = program->getParameterID(CGLProgram::SLOT_POSITION);
    const int colour = program->getParameterID(CGLProgram::SLOT_COLOR);
    // The vertex holds the position at byte 0, the texture coordinates at 12 and the colour at 20.
    // The plain program gets -1, which skips the texture coordinates both here and in the
    // clean-up.
    const int texCoord = program == CGLProgram::noTextureProgram ? -1 : program->getParameterID(CGLProgram::SLOT_TEX_COORD);
    glEnableVertexAttribArray(position);
    glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(base));
    glEnableVertexAttribArray(colour);
    glVertexAttribPointer(colour, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(base + 20));
    if (texCoord >= 0) {
        glEnableVertexAttribArray(texCoord);
        glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(base + 12));
    }
    CGLVertexBuffer::useQuadsIndice();
    // Six indices make the two triangles of a quad, so two quads draw 12 indices over 8 vertices.
    glDrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_SHORT, nullptr);
    // Enabled arrays are context state; left on, they would carry over into later draws that do
    // not set them up.
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(colour);
    if (texCoord >= 0)
        glDisableVertexAttribArray(texCoord);
}

// ---------------------------------------------------------------- comparison

namespace {

// Parameterised tests have slashes in their names, which would otherwise create nested folders:
// "Sizes/Draw.Scales/0" becomes "Sizes_Draw.Scales_0". Outside a running test the folder is
// "no-test".
std::string case_folder(const std::string& outputDir) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    return outputDir + "/" + name;
}

}  // namespace

::testing::AssertionResult ImagesMatchIn(const std::string& outputDir, const RgbaImage& actual,
                                         const RgbaImage& expected, int tolerance, const std::string& name) {
    // Sizes are settled first because the loop reads both images at the same coordinates without
    // bounds checks. Only the actual image is saved in this case.
    if (actual.width != expected.width || actual.height != expected.height) {
        const std::string folder = case_folder(outputDir);
        png_write(folder + "/" + name + ".actual.png", actual);
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height
                                             << " (actual image in " << folder << ")";
    }
    RgbaImage diff(actual.width, actual.height);
    int mismatches = 0;
    std::ostringstream first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            uint32_t a = actual.at(x, y), e = expected.at(x, y);
            // A pixel is judged by its worst channel, not by the sum. At tolerance 2, channel
            // differences of 2, 0 and 3 give 3, a mismatch, while 2, 2 and 2 pass. The casts to
            // int keep negative differences from wrapping.
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((e >> shift) & 0xFF);
                worst = std::max(worst, d < 0 ? -d : d);
            }
            if (worst > tolerance) {
                // Lists only the first five but counts them all. The words print in hex with alpha
                // as the leading byte, and std::dec is restored so that the next coordinates read
                // as decimal.
                if (mismatches < 5)
                    first << "\n  (" << x << ", " << y << ") actual " << std::hex << a << " expected " << e
                          << std::dec;
                ++mismatches;
                diff.set(x, y, rgba(255, 0, 0));
            } else {
                // A quarter of the expected colour with full alpha, so the red mismatches stand
                // out and transparent areas remain visible.
                diff.set(x, y, rgba((e & 0xFF) / 4, ((e >> 8) & 0xFF) / 4, ((e >> 16) & 0xFF) / 4));
            }
        }
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    const std::string folder = case_folder(outputDir);
    png_write(folder + "/" + name + ".actual.png", actual);
    png_write(folder + "/" + name + ".expected.png", expected);
    png_write(folder + "/" + name + ".diff.png", diff);
    return ::testing::AssertionFailure() << name << ": " << mismatches << " pixels differ by more than " << tolerance
                                         << first.str() << "\n  images in " << folder;
}

::testing::AssertionResult MatchesGoldenIn(const std::string& sourceDir, const std::string& outputDir,
                                           const RgbaImage& actual, const std::string& goldenPath, int tolerance) {
    RgbaImage expected;
    // A missing or unreadable golden is a failure, never a silent pass; the actual image is saved
    // so that it can be inspected.
    if (!png_read(sourceDir + "/" + goldenPath, &expected)) {
        const std::string folder = case_folder(outputDir);
        png_write(folder + "/golden.actual.png", actual);
        return ::testing::AssertionFailure() << "cannot read the golden image " << goldenPath
                                             << " (actual image in " << folder << ")";
    }
    // The file stem names the failure images: "tests/render/golden/scene.png" gives
    // scene.actual.png and its companions.
    return ImagesMatchIn(outputDir, actual, expected, tolerance, std::filesystem::path(goldenPath).stem().string());
}

bool golden_update_requested() {
    const char* flag = std::getenv("KAVRO_UPDATE_GOLDEN");
    // Only the exact value "1" counts; an unset variable, "0" or "true" leaves the goldens alone.
    return flag && std::string(flag) == "1";
}

}  // namespace kavro_test
