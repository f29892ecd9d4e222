// A canvas backend that records the GL calls the replay would make, as short
// lines of text, instead of calling GL. Installed for the life of the object.
//
//   kavro_test::GlRecorder gl;
//   gl.name(page, "A");
//   canvas.apply();
//   EXPECT_EQ(gl.draws(), (std::vector<std::string>{"quads 3 tex A"}));
#pragma once

#include <map>
#include <string>
#include <vector>

#include "render/GLBackend.h"

namespace kavro_test {

class GlRecorder : public CGLBackend {
public:
    GlRecorder();
    ~GlRecorder() override;
    GlRecorder(const GlRecorder&) = delete;
    GlRecorder& operator=(const GlRecorder&) = delete;

    // Labels a texture page in the record (unnamed pages print as "?").
    void name(const CGLTexture* texture, const std::string& label);
    void reset() { calls.clear(); }

    // Every call in order, e.g. "blend 0", "scissor 0 0 10 10",
    // "program font", "projection 2 10 0 0", "bind A", "buffer",
    // "attributes 8 tex", "quads 2", "quads 2 from 3" (the first counted
    // from the attribute base), "lines 6", "triangles 12 from 6",
    // "depthMask 0", "blendFunc 0 771", "sampler 4 0", "viewport 0 0 64 64".
    const std::vector<std::string>& all() const { return calls; }
    // Only the draw calls, each with the texture bound and the blend factors
    // and depth mask in force: "quads 3 tex A", "triangles 4 tex -",
    // "quads 1 tex P blend 770 1 depth 0".
    std::vector<std::string> draws() const { return drawCalls; }
    // The calls starting with a word.
    std::vector<std::string> only(const std::string& word) const;

    void setScissorTest(bool on) override;
    void scissor(int x, int y, int w, int h) override;
    void viewport(int x, int y, int w, int h) override;
    void setBlend(bool on) override;
    void blendFunc(int src, int dst) override;
    void depthMask(bool on) override;
    void bindTexture(CGLTexture* texture) override;
    void useProgram(CGLProgram* program) override;
    void loadProjection(CGLProgram* program, const CGLProjection& view) override;
    void setSampler(CGLProgram* program, int slot, int unit) override;
    void useVertexBuffer(CGLVertexBuffer* buffer) override;
    void vertexAttributes(CGLProgram* program, int firstVertex, bool textured) override;
    void drawQuads(int firstQuad, int quadCount) override;
    void drawArrays(int mode, int firstVertex, int vertexCount) override;

private:
    std::string label(const CGLTexture* texture) const;
    void drawn(const std::string& what);

    CGLBackend* previous;
    std::vector<std::string> calls;
    std::vector<std::string> drawCalls;
    std::map<const CGLTexture*, std::string> names;
    const CGLTexture* bound = nullptr;
    int src = 770, dst = 771;
    bool depthOn = true;
    bool plain = false;
};

}  // namespace kavro_test
