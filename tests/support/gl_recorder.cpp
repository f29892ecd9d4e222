// The recording canvas backend.
#include "tests/support/gl_recorder.h"

#include <sstream>

#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"

namespace kavro_test {

namespace {

// Recognises the default programs by address; any program besides those four is reported as
// "other".
std::string program_name(const CGLProgram* p) {
    if (p == CGLProgram::noTextureProgram)
        return "plain";
    if (p == CGLProgram::singleTextureProgram)
        return "single";
    if (p == CGLProgram::fontTextureProgram)
        return "font";
    if (p == CGLProgram::alphaTextureProgram)
        return "alpha";
    return "other";
}

// Stream formatting keeps the expected lines short: 1.0f gives "1" and 0.5f gives "0.5", where
// std::to_string would pad with zeros.
std::string num(float f) {
    std::ostringstream out;
    out << f;
    return out.str();
}

}  // namespace

// Keeps what install() hands back so that the destructor can reinstall it. Nested recorders must
// therefore end in reverse order of creation.
GlRecorder::GlRecorder() { previous = CGLBackend::install(this); }

GlRecorder::~GlRecorder() { CGLBackend::install(previous); }

// Names are looked up by address when a call is recorded, so a texture has to be named before the
// calls that should show its name.
void GlRecorder::name(const CGLTexture* texture, const std::string& text) { names[texture] = text; }

// "-" stands for no texture and "?" for one that was never named.
std::string GlRecorder::label(const CGLTexture* texture) const {
    if (!texture)
        return "-";
    auto it = names.find(texture);
    return it == names.end() ? "?" : it->second;
}

// Matches the whole first word, in recorded order: "blend" picks "blend 1" but not "blendFunc 770
// 771".
std::vector<std::string> GlRecorder::only(const std::string& word) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, word.size(), word) == 0 && (c.size() == word.size() || c[word.size()] == ' '))
            out.push_back(c);
    return out;
}

// Records a draw twice: bare in calls, and in drawCalls with the state it was drawn under. Blend
// factors appear only when they differ from 770 771, and depth only when writes are off, as in
// "quads 2 tex a blend 1 771 depth 0". The plain program shows "-" even while a texture is bound.
// Switching blending on or off appears only in calls.
void GlRecorder::drawn(const std::string& what) {
    calls.push_back(what);
    std::string line = what + " tex " + (plain ? std::string("-") : label(bound));
    if (src != 770 || dst != 771)
        line += " blend " + std::to_string(src) + " " + std::to_string(dst);
    if (!depthOn)
        line += " depth 0";
    drawCalls.push_back(line);
}

void GlRecorder::setScissorTest(bool on) { calls.push_back(on ? "scissorTest 1" : "scissorTest 0"); }

void GlRecorder::scissor(int x, int y, int w, int h) {
    calls.push_back("scissor " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                    std::to_string(h));
}

void GlRecorder::viewport(int x, int y, int w, int h) {
    calls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                    std::to_string(h));
}

void GlRecorder::setBlend(bool on) { calls.push_back(on ? "blend 1" : "blend 0"); }

// The factors are kept as well as logged, because drawn() adds them to later draw lines.
void GlRecorder::blendFunc(int s, int d) {
    src = s;
    dst = d;
    calls.push_back("blendFunc " + std::to_string(s) + " " + std::to_string(d));
}

void GlRecorder::depthMask(bool on) {
    depthOn = on;
    calls.push_back(on ? "depthMask 1" : "depthMask 0");
}

void GlRecorder::bindTexture(CGLTexture* texture) {
    bound = texture;
    calls.push_back("bind " + label(texture));
}

void GlRecorder::useProgram(CGLProgram* program) {
    // Remembered for drawn(), which hides the bound texture while the plain program is in use.
    plain = program == CGLProgram::noTextureProgram;
    calls.push_back("program " + program_name(program));
}

void GlRecorder::loadProjection(CGLProgram* program, const CGLProjection& v) {
    calls.push_back("projection " + program_name(program) + " " + num(v.scale) + " " + num(v.transX) + " " +
                    num(v.transY) + " " + num(v.transZ));
}

void GlRecorder::setSampler(CGLProgram*, int slot, int unit) {
    calls.push_back("sampler " + std::to_string(slot) + " " + std::to_string(unit));
}

void GlRecorder::useVertexBuffer(CGLVertexBuffer* buffer) {
    // As an upload would, this leaves the buffer clean.
    if (buffer)
        buffer->dirty = 0;
    calls.push_back("buffer");
}

void GlRecorder::vertexAttributes(CGLProgram*, int firstVertex, bool textured) {
    calls.push_back("attributes " + std::to_string(firstVertex) + (textured ? " tex" : ""));
}

namespace {

// A start of zero is left out, so drawQuads(0, 2) records "quads 2" and drawQuads(4, 2) records
// "quads 2 from 4".
std::string from(int first) { return first ? " from " + std::to_string(first) : std::string(); }

}  // namespace

void GlRecorder::drawQuads(int firstQuad, int quadCount) {
    drawn("quads " + std::to_string(quadCount) + from(firstQuad));
}

void GlRecorder::drawArrays(int mode, int firstVertex, int vertexCount) {
    // Every mode other than MODE_LINE_STRIP is written as "triangles".
    drawn(std::string(mode == MODE_LINE_STRIP ? "lines " : "triangles ") + std::to_string(vertexCount) +
          from(firstVertex));
}

}  // namespace kavro_test
