// The canvas against a minimal hand-written GLES2 batcher (one vertex
// buffer, one glDrawElements per texture page) drawing the same scenes on
// the headless context: 1,000 and 10,000 sprites from one and from four
// atlas pages, and 2,000 glyphs. Each frame clears, records, replays and
// waits for the GPU; the frames are timed in the main thread's CPU time (the
// rasteriser's threads do the pixels), and the batcher looks its program's
// uniform and attributes up once. "draws" counts draw calls per frame. The Record pair
// measures only the CPU cost of recording, reported per quad.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "lib/string.h"
#include "render/GLBackend.h"
#include "bench/bench_gl.h"
#include "render/GLGraphics.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"

namespace {

// Size of the pbuffer, of the canvas's screen and of the batcher's pixel-to-clip scale, so both
// sides cover the same pixels.
constexpr int kScreenW = 960, kScreenH = 640;
// 256 / 32 gives 8 cells a row, hence 64 cells on a page.
constexpr int kPageSize = 256, kCell = 32, kCellsPerRow = kPageSize / kCell;
// 2,000 glyphs in lines of 50 make 40 lines. At 16 pixels a line they fill the 640-pixel height
// exactly. The division has to come out even, or fewer glyphs than kGlyphs are drawn.
constexpr int kGlyphs = 2000, kGlyphLine = 50;

// ---------------------------------------------------------------- the context

bool make_context() { return bench_gl_context(kScreenW, kScreenH); }

// ---------------------------------------------------------------- shared scene data

struct Sprite {
    // The page indexes both vectors in Pages; the area is a cell number from 0 to 63, counted row
    // by row.
    int page, area;
    float x, y;
};

// Paints one page whose colours depend on the place and on the seed, so that pages differ. The
// caller receives the new bitmap; the local reference to the pixel array is given up before
// returning.
CGLBitmapData* page_bitmap(int seed) {
    _intarr* pixels = intarr_create(kPageSize * kPageSize);
    for (int i = 0; i < kPageSize * kPageSize; ++i) {
        const int x = i % kPageSize, y = i / kPageSize;
        // The first four columns and rows of every cell are transparent, which leaves 28 x 28
        // opaque texels of 32 x 32 and makes blending matter.
        const uint32_t a = ((x % kCell) > 3 && (y % kCell) > 3) ? 255u : 0u;
        // Masking with 0xFF keeps each component in its own byte: on page 1, x = 220 gives 260,
        // which wraps to 4 instead of carrying into the byte that holds y.
        pixels->data[i] = static_cast<int32_t>((a << 24) | (static_cast<uint32_t>(x + seed * 40) & 0xFF) |
                                               ((static_cast<uint32_t>(y) & 0xFF) << 8) | (0x80u << 16));
    }
    auto* bitmap = new CGLBitmapData(pixels, kPageSize, kPageSize);
    object_free(reinterpret_cast<_object*>(pixels));
    return bitmap;
}

// Four texture pages, each with a wrapper that names its cells. Both vectors share one index: the
// canvas draws through wrappers[p], the batcher binds textures[p].
struct Pages {
    std::vector<CGLTexture*> textures;
    std::vector<CGLTextureWrapper*> wrappers;
    Pages() {
        for (int p = 0; p < 4; ++p) {
            auto* t = new CGLTexture(GL_UNSIGNED_BYTE, page_bitmap(p));
            t->bind();  // uploaded before any frame is measured
            // Areas are defined in row order, so area 10 sits at (64, 32). record_sprites_base
            // works out its texture coordinates from the same rule, and the two must change
            // together.
            auto* w = new CGLTextureWrapper(t, kCellsPerRow * kCellsPerRow);
            for (int a = 0; a < kCellsPerRow * kCellsPerRow; ++a)
                w->defineArea((a % kCellsPerRow) * kCell, (a / kCellsPerRow) * kCell, kCell, kCell);
            textures.push_back(t);
            wrappers.push_back(w);
        }
    }
    // The first call uploads textures, so the GL context must already be current. The object is
    // never deleted, which keeps its destructor from running at process exit, when the context may
    // be gone.
    static Pages& get() {
        static Pages* pages = new Pages();
        return *pages;
    }
};

// Sprites in drawing order; with several pages each page's sprites come in
// one stretch, as a map view or a sprite list draws them.
std::vector<Sprite> make_sprites(int count, int pages) {
    // The generator starts from a fixed seed, so a given count and page number yield the same
    // sprites on every call. That is how the canvas and the batcher get identical scenes without
    // sharing a list.
    std::vector<Sprite> out;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a generator that wraps at 2^32 repeat after short periods, and the % 64
        // below would use just those. Dropping eight bits avoids this.
        return seed >> 8;
    };
    for (int i = 0; i < count; ++i) {
        Sprite s;
        // Splits the sprites into equal stretches: with 1,000 sprites on 4 pages, sprite 249 is on
        // page 0, sprite 250 on page 1 and sprite 999 on page 3. The product is taken in 64 bits
        // so that it cannot overflow.
        s.page = static_cast<int>(static_cast<int64_t>(i) * pages / count);
        s.area = static_cast<int>(next() % (kCellsPerRow * kCellsPerRow));
        // x stays within 0 to 927 and y within 0 to 607, so each 32-pixel sprite lies wholly on
        // the screen and none is clipped.
        s.x = static_cast<float>(next() % (kScreenW - kCell));
        s.y = static_cast<float>(next() % (kScreenH - kCell));
        out.push_back(s);
    }
    return out;
}

// ---------------------------------------------------------------- the yardstick

// Position, texture coordinates and a packed colour: 20 bytes a vertex.
struct BaseVertex {
    // flush() hard-codes the byte offsets of these fields: 0 for the position, 8 for the texture
    // coordinates, 16 for the colour. Reordering or adding fields means changing it as well.
    float x, y, u, v;
    uint32_t rgba;
};

// A frame is begin(), then quad() for every rectangle, then one flush(). quad() only appends to
// CPU-side vectors; flush() uploads them and draws. flush() leaves the vectors filled, so it is
// begin() that keeps one frame's quads out of the next.
class BaseBatcher {
public:
    BaseBatcher() {
        // Maps pixels to clip space with y pointing down: with s.x = 2 / 960, x = 0 becomes -1 and
        // x = 960 becomes 1, while y = 0 becomes 1, the top. Every vertex has depth 0, so later
        // quads cover earlier ones only under a depth test that passes equal values, such as the
        // GL_LEQUAL the context is set up with.
        const char* vs =
            "attribute vec2 p; attribute vec2 t; attribute vec4 c; uniform vec2 s;\n"
            "varying vec2 vt; varying vec4 vc;\n"
            "void main() { gl_Position = vec4(p.x * s.x - 1.0, 1.0 - p.y * s.y, 0.0, 1.0); vt = t; vc = c; }\n";
        const char* fsRgba =
            "precision mediump float; varying vec2 vt; varying vec4 vc; uniform sampler2D tex;\n"
            "void main() { gl_FragColor = texture2D(tex, vt) * vc; }\n";
        // A GL_ALPHA texture samples as black with an alpha. The colour therefore comes from the
        // vertex alone and the texture scales just its alpha; the other shader would draw black
        // glyphs.
        const char* fsAlpha =
            "precision mediump float; varying vec2 vt; varying vec4 vc; uniform sampler2D tex;\n"
            "void main() { gl_FragColor = vec4(vc.rgb, vc.a * texture2D(tex, vt).a); }\n";
        rgbaProgram = link(vs, fsRgba);
        alphaProgram = link(vs, fsAlpha);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &ibo);
        // The indices never change, so they are uploaded once, for 10,000 quads, the largest scene
        // here. The highest index is 39,999; 16-bit indices would run out after 16,384 quads. A
        // single batch must not exceed the 10,000 quads stored.
        std::vector<uint16_t> indices(10000 * 6);
        for (int q = 0; q < 10000; ++q) {
            const uint16_t v = static_cast<uint16_t>(q * 4);
            // Corners come in the order top left, top right, bottom left, bottom right, as quad()
            // pushes them. Quad 2 gives 8, 9, 10 and 9, 10, 11. The two triangles wind in opposite
            // directions, so face culling has to stay off.
            const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 2),
                                      uint16_t(v + 3)};
            for (int k = 0; k < 6; ++k)
                indices[q * 6 + k] = quad[k];
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    void begin() {
        vertices.clear();
        batches.clear();
    }
    void quad(unsigned texture, float x, float y, float w, float h, float u0, float v0, float u1, float v1,
              uint32_t rgba) {
        // A new batch opens only when the texture differs from the last batch's, and drawing order
        // is kept: textures A, A, B, A make three batches. firstQuad is read before the four
        // vertices are pushed, so it is this quad's own number.
        if (batches.empty() || batches.back().texture != texture)
            batches.push_back(Batch{texture, static_cast<int>(vertices.size() / 4), 0});
        vertices.push_back({x, y, u0, v0, rgba});
        vertices.push_back({x + w, y, u1, v0, rgba});
        vertices.push_back({x, y + h, u0, v1, rgba});
        vertices.push_back({x + w, y + h, u1, v1, rgba});
        ++batches.back().quads;
    }
    // One upload and one indexed draw per texture stretch.
    int flush(bool alpha) {
        const Program& program = alpha ? alphaProgram : rgbaProgram;
        glUseProgram(program.id);
        // Scale factors for the vertex shader, two clip units spread over the screen's width and
        // height.
        glUniform2f(program.s, 2.0f / kScreenW, 2.0f / kScreenH);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // Allocates the buffer's storage anew with the whole frame's vertices, so the size may
        // differ from frame to frame.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(BaseVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        const GLint p = program.p, t = program.t, c = program.c;
        glEnableVertexAttribArray(p);
        glEnableVertexAttribArray(t);
        glEnableVertexAttribArray(c);
        int draws = 0;
        for (const Batch& b : batches) {
            // GLES2 has no indexed draw with a base vertex, so the attribute pointers move to the
            // batch's first vertex and the indices start from 0 each time. A batch that begins at
            // quad 250 starts at byte 250 * 4 * 20 = 20,000.
            const uintptr_t base = static_cast<uintptr_t>(b.firstQuad) * 4 * sizeof(BaseVertex);
            glVertexAttribPointer(p, 2, GL_FLOAT, GL_FALSE, sizeof(BaseVertex), reinterpret_cast<void*>(base));
            glVertexAttribPointer(t, 2, GL_FLOAT, GL_FALSE, sizeof(BaseVertex), reinterpret_cast<void*>(base + 8));
            glVertexAttribPointer(c, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BaseVertex),
                                  reinterpret_cast<void*>(base + 16));
            glBindTexture(GL_TEXTURE_2D, b.texture);
            glDrawElements(GL_TRIANGLES, b.quads * 6, GL_UNSIGNED_SHORT, nullptr);
            ++draws;
        }
        // The canvas draws in this same context. The attributes and index buffer used here are
        // released, and the canvas's own reset functions are called, so that its later drawing
        // does not start from the batcher's state.
        glDisableVertexAttribArray(p);
        glDisableVertexAttribArray(t);
        glDisableVertexAttribArray(c);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        CGLVertexBuffer::unuseQuadsIndice();
        CGLGraphics::resetGLState();
        return draws;
    }
    size_t quadCount() const { return vertices.size() / 4; }

private:
    struct Batch {
        unsigned texture;
        int firstQuad;
        int quads;
    };
    // A program with its uniform and attribute places, looked up once.
    struct Program {
        // -1 is what GL returns for a name it does not find, so the default means "no location".
        unsigned id = 0;
        GLint s = -1, p = -1, t = -1, c = -1;
    };
    // The one-letter names looked up here must match those in the shader sources.
    static Program link(const char* vs, const char* fs) {
        auto stage = [](GLenum type, const char* src) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            return s;
        };
        GLuint program = glCreateProgram();
        glAttachShader(program, stage(GL_VERTEX_SHADER, vs));
        glAttachShader(program, stage(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(program);
        // glUniform1i acts on the program in use, so it has to be selected first. The sampler
        // value stays with the program, so texture unit 0 need not be set again per frame.
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tex"), 0);
        return Program{program, glGetUniformLocation(program, "s"), glGetAttribLocation(program, "p"),
                       glGetAttribLocation(program, "t"), glGetAttribLocation(program, "c")};
    }

    Program rgbaProgram, alphaProgram;
    unsigned vbo = 0, ibo = 0;
    std::vector<BaseVertex> vertices;
    std::vector<Batch> batches;
};

// The constructor creates programs and buffers, so the first call needs a current context; callers
// run make_context() beforehand. All yardsticks share this one batcher, and it is never deleted.
BaseBatcher& base_batcher() {
    static BaseBatcher* batcher = new BaseBatcher();
    return *batcher;
}

// ---------------------------------------------------------------- ours

// Counts the canvas's draw calls and forwards them to GL.
class CountingBackend : public CGLBackend {
public:
    // Counts one draw call however many quads it covers, then lets the base class do the drawing.
    void drawQuads(int firstQuad, int quadCount) override {
        ++draws;
        CGLBackend::drawQuads(firstQuad, quadCount);
    }
    void drawArrays(int mode, int firstVertex, int vertexCount) override {
        ++draws;
        CGLBackend::drawArrays(mode, firstVertex, vertexCount);
    }
    // Callers zero this just before apply() and read it right after, so it holds the calls of one
    // frame.
    int draws = 0;
};

// One canvas serves all the benchmarks and is created on first use. The screen size, view scale
// and shared graphic are static members, and they are set before the constructor runs.
CGLGraphics& canvas() {
    static CGLGraphics* c = [] {
        CGLGraphics::screenWidth = kScreenW;
        CGLGraphics::screenHeight = kScreenH;
        CGLGraphics::setViewScale(1.0f);
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        return new CGLGraphics(100);
    }();
    return *c;
}

// Only records; nothing reaches GL's draw calls until apply(). The clear drops the previous
// frame's quads first.
void record_sprites(CGLGraphics& c, const std::vector<Sprite>& sprites) {
    Pages& pages = Pages::get();
    c.clear();
    for (const Sprite& s : sprites)
        c.drawTexture(pages.wrappers[static_cast<size_t>(s.page)], s.area, 0, s.x, s.y);
}

void record_sprites_base(BaseBatcher& b, const std::vector<Sprite>& sprites) {
    Pages& pages = Pages::get();
    b.begin();
    // The cast comes before the division, as 32 / 256 in integers would be 0. A cell is 0.125 of
    // the page, so area 10 starts at u = 0.25, v = 0.125. The white colour passed below leaves the
    // texels unchanged.
    const float cell = static_cast<float>(kCell) / kPageSize;
    for (const Sprite& s : sprites) {
        const float u = (s.area % kCellsPerRow) * cell, v = (s.area / kCellsPerRow) * cell;
        b.quad(pages.textures[static_cast<size_t>(s.page)]->getTextureId(), s.x, s.y, kCell, kCell, u, v, u + cell,
               v + cell, 0xFFFFFFFFu);
    }
}

void sprites_ours(benchmark::State& state, int count, int pageCount) {
    // Skipping has to happen before the timed loop is entered, and before canvas() or Pages::get()
    // need a context.
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const std::vector<Sprite> sprites = make_sprites(count, pageCount);
    CGLGraphics& c = canvas();
    CountingBackend counter;
    // The counter lives on this function's stack, so the earlier backend is put back after the
    // loop; otherwise the canvas would keep a pointer to a dead object.
    CGLBackend* previous = CGLBackend::install(&counter);
    int draws = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        record_sprites(c, sprites);
        counter.draws = 0;
        c.apply();
        draws = counter.draws;
        // GL may return before the pixels are drawn. Waiting here charges each frame's work to its
        // own iteration, and the yardstick waits in the same way.
        glFinish();
    }
    CGLBackend::install(previous);
    c.clear();
    state.counters["draws"] = draws;
}

void sprites_base(benchmark::State& state, int count, int pageCount) {
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const std::vector<Sprite> sprites = make_sprites(count, pageCount);
    BaseBatcher& b = base_batcher();
    int draws = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        record_sprites_base(b, sprites);
        // The sprite pages carry colour, so the batcher uses its RGBA program.
        draws = b.flush(false);
        glFinish();
    }
    state.counters["draws"] = draws;
}

void BM_Sprites1kOnePage_Ours(benchmark::State& s) { sprites_ours(s, 1000, 1); }
void BM_Sprites1kOnePage_Base(benchmark::State& s) { sprites_base(s, 1000, 1); }
void BM_Sprites10kOnePage_Ours(benchmark::State& s) { sprites_ours(s, 10000, 1); }
void BM_Sprites10kOnePage_Base(benchmark::State& s) { sprites_base(s, 10000, 1); }
void BM_Sprites1kFourPages_Ours(benchmark::State& s) { sprites_ours(s, 1000, 4); }
void BM_Sprites1kFourPages_Base(benchmark::State& s) { sprites_base(s, 1000, 4); }
void BM_Sprites10kFourPages_Ours(benchmark::State& s) { sprites_ours(s, 10000, 4); }
void BM_Sprites10kFourPages_Base(benchmark::State& s) { sprites_base(s, 10000, 4); }

// ---------------------------------------------------------------- glyphs

std::vector<_wstring*>& glyph_lines() {
    static std::vector<_wstring*>* lines = [] {
        auto* out = new std::vector<_wstring*>();
        for (int l = 0; l < kGlyphs / kGlyphLine; ++l) {
            _wstring* s = string_create0(kGlyphLine);
            for (int i = 0; i < kGlyphLine; ++i)
                s->units[i] = static_cast<uint16_t>('!' + (l * 7 + i) % 90);
            out->push_back(s);
        }
        return out;
    }();
    return *lines;
}

// The yardstick's glyph page: the same cells our page has, drawn from its
// own alpha texture with its own table.
struct BaseFont {
    unsigned texture = 0;
    float rect[128][4];
    int advance[128];
    BaseFont() {
        // Reads the cells from the canvas's 20-size font page once. A character without an area,
        // or a missing font page, gets zero size and zero advance, so its quad covers no pixels.
        CGLGraphics& c = canvas();
        c.setFont(20);
        CGLFontTexture* font = c.getFontTexture();
        // Every texel is 255, so the quads come out as solid boxes and the sampled alpha is the
        // same wherever the coordinates fall.
        std::vector<uint8_t> alpha(512 * 512, 255);
        for (int u = 0; u < 128; ++u) {
            const int area = font ? font->areaOf(static_cast<uint16_t>(u)) : -1;
            CGLTextureWrapper* w = font ? font->getWrapper() : nullptr;
            const int ax = area >= 0 ? w->getAreaX(area) : 0, ay = area >= 0 ? w->getAreaY(area) : 0;
            const int aw = area >= 0 ? w->getAreaWidth(area) : 0, ah = area >= 0 ? w->getAreaHeight(area) : 0;
            // The first two entries are already divided by 1,024, the last two stay in pixels
            // because they also give the quad's size on screen. BM_Glyphs2k_Base divides the size
            // by the same 1,024 when it makes the texture coordinates.
            rect[u][0] = ax / 1024.0f;
            rect[u][1] = ay / 1024.0f;
            rect[u][2] = aw;
            rect[u][3] = ah;
            advance[u] = aw;
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps. With only level 0 uploaded, the texture
        // would be incomplete and would not sample its own texels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 512, 512, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

void BM_Glyphs2k_Ours(benchmark::State& state) {
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    CGLGraphics& c = canvas();
    std::vector<_wstring*>& lines = glyph_lines();
    CountingBackend counter;
    CGLBackend* previous = CGLBackend::install(&counter);
    int draws = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        c.clear();
        c.setFont(20);
        for (size_t l = 0; l < lines.size(); ++l)
            c.drawString(lines[l], 4, static_cast<int>(l) * 16, 20);
        // Zeroed after the text is recorded, so the figure covers just what apply() issues.
        counter.draws = 0;
        c.apply();
        draws = counter.draws;
        glFinish();
    }
    CGLBackend::install(previous);
    c.clear();
    state.counters["draws"] = draws;
}

void BM_Glyphs2k_Base(benchmark::State& state) {
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    // Ours ran first and filled its page; the yardstick takes the same cells.
    static BaseFont* font = new BaseFont();
    BaseBatcher& b = base_batcher();
    std::vector<_wstring*>& lines = glyph_lines();
    int draws = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        b.begin();
        for (size_t l = 0; l < lines.size(); ++l) {
            // The pen starts at x = 4, where drawString puts the canvas's lines, and moves on by
            // each cell's width, so the boxes stand side by side.
            float pen = 4;
            const float y = static_cast<float>(l) * 16;
            for (int i = 0; i < lines[l]->length; ++i) {
                // Keeps the index inside the 128-entry tables; the characters 33 to 122 pass
                // through unchanged.
                const int u = lines[l]->units[i] & 127;
                const float* r = font->rect[u];
                b.quad(font->texture, pen, y, r[2], r[3], r[0], r[1], r[0] + r[2] / 1024.0f, r[1] + r[3] / 1024.0f,
                       0xFFFFFFFFu);
                pen += static_cast<float>(font->advance[u]);
            }
        }
        // True picks the program that takes only alpha from the texture.
        draws = b.flush(true);
        glFinish();
    }
    state.counters["draws"] = draws;
}

// ---------------------------------------------------------------- recording only

void BM_Record10kSprites_Ours(benchmark::State& state) {
    const std::vector<Sprite> sprites = make_sprites(10000, 1);
    // Nothing is drawn here, yet the context is still needed, because the first use of the canvas
    // and of the pages sets up GL objects.
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    CGLGraphics& c = canvas();
    for (auto _ : state) {
        record_sprites(c, sprites);
        benchmark::DoNotOptimize(c.getVertexCount());
    }
    c.clear();
    // The inverted rate is seconds divided by 1e-5 per iteration, which is nanoseconds per quad.
    // For example, 1,000 iterations in 0.05 s record 10 million quads, 5 ns each.
    state.counters["ns_per_quad"] = benchmark::Counter(
        10000 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Record10kSprites_Base(benchmark::State& state) {
    const std::vector<Sprite> sprites = make_sprites(10000, 1);
    if (!make_context()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    BaseBatcher& b = base_batcher();
    for (auto _ : state) {
        record_sprites_base(b, sprites);
        // Reading the count after each recording keeps the compiler from dropping work whose
        // result is otherwise unused.
        benchmark::DoNotOptimize(b.quadCount());
    }
    state.counters["ns_per_quad"] = benchmark::Counter(
        10000 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Sprites1kOnePage_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1kOnePage_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites10kOnePage_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites10kOnePage_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1kFourPages_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites1kFourPages_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites10kFourPages_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sprites10kFourPages_Base)->Unit(benchmark::kMicrosecond);
// Benchmarks run in the order they are registered. This one has to stay ahead of its yardstick,
// which copies the glyph cells from the canvas's font page.
BENCHMARK(BM_Glyphs2k_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Glyphs2k_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Record10kSprites_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Record10kSprites_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
