// The shader programs of the canvas and their projection.
#include "render/GLProgram.h"

#include <GLES2/gl2.h>

// The four programs are static objects reached through pointers, and initDefaultPrograms fills in
// their GL ids. For each one, init compiles and links two stages, then defineParameter looks up
// locations in the linked program and keeps them in numbered slots. A draw needs begin before
// setDefaultMatrix, because the matrix goes to the program in use. computeDefaultMatrix does the
// projection arithmetic alone and touches no GL state.
CGLProgram CGLProgram::_noTextureProgram;
CGLProgram CGLProgram::_singleTextureProgram;
CGLProgram CGLProgram::_fontTextureProgram;
CGLProgram CGLProgram::_alphaTextureProgram;
CGLProgram* CGLProgram::noTextureProgram = &CGLProgram::_noTextureProgram;
CGLProgram* CGLProgram::singleTextureProgram = &CGLProgram::_singleTextureProgram;
CGLProgram* CGLProgram::fontTextureProgram = &CGLProgram::_fontTextureProgram;
CGLProgram* CGLProgram::alphaTextureProgram = &CGLProgram::_alphaTextureProgram;

// Column order; element 12 is the x translation. The tiny negative depth
// scale puts a larger z nearer to the viewer while keeping every depth the
// canvas uses inside the clip volume.
const float CGLProgram::defaultMatrix[16] = {
    2, 0, 0, 0,
    0, 2, 0, 0,
    0, 0, -0.00001f, 0,
    -1, 1, 0, 1,
};

namespace {

// The precision qualifiers exist only in the GL_ES branch. lowp is enough for colours in 0..1.
const char* const kUntexturedVertex =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "#ifdef GL_ES\n"
    "varying lowp vec4 v_fragmentColor;\n"
    "#else\n"
    "varying vec4 v_fragmentColor;\n"
    "#endif\n"
    "void main() {\n"
    "    gl_Position = u_MVPMatrix * a_position;\n"
    "    v_fragmentColor = a_color;\n"
    "}\n";

// Texture coordinates use mediump because lowp steps are too coarse to address texels in a large
// page.
const char* const kTexturedVertex =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "#ifdef GL_ES\n"
    "varying lowp vec4 v_fragmentColor;\n"
    "varying mediump vec2 v_texCoord;\n"
    "#else\n"
    "varying vec4 v_fragmentColor;\n"
    "varying vec2 v_texCoord;\n"
    "#endif\n"
    "void main() {\n"
    "    gl_Position = u_MVPMatrix * a_position;\n"
    "    v_fragmentColor = a_color;\n"
    "    v_texCoord = a_texCoord;\n"
    "}\n";

// Literal concatenation puts this head in front of each textured fragment body. The varyings must
// keep the names and types used in kTexturedVertex or linking fails, and each directive needs its
// own \n to end its line.
#define KAVRO_FRAGMENT_HEAD                      \
    "#ifdef GL_ES\n"                             \
    "precision lowp float;\n"                    \
    "varying lowp vec4 v_fragmentColor;\n"       \
    "varying mediump vec2 v_texCoord;\n"         \
    "#else\n"                                    \
    "varying vec4 v_fragmentColor;\n"            \
    "varying vec2 v_texCoord;\n"                 \
    "#endif\n"

// GL ES gives fragment shaders no default float precision, hence the precision line.
const char* const kUntexturedFragment =
    "#ifdef GL_ES\n"
    "precision lowp float;\n"
    "varying lowp vec4 v_fragmentColor;\n"
    "#else\n"
    "varying vec4 v_fragmentColor;\n"
    "#endif\n"
    "void main() {\n"
    "    gl_FragColor = v_fragmentColor;\n"
    "}\n";

// The texel is multiplied by the vertex colour, so opaque white leaves it unchanged and an alpha
// of 0.5 halves its alpha.
const char* const kSingleTextureFragment =
    KAVRO_FRAGMENT_HEAD
    "uniform sampler2D u_texture;\n"
    "void main() {\n"
    "    gl_FragColor = v_fragmentColor * texture2D(u_texture, v_texCoord);\n"
    "}\n";

// Glyph pages hold coverage only: the vertex colour gives red, green and
// blue, the texel gives alpha (the colour's own alpha is not used).
const char* const kFontTextureFragment =
    KAVRO_FRAGMENT_HEAD
    "uniform sampler2D u_texture;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(v_fragmentColor.rgb, texture2D(u_texture, v_texCoord).a);\n"
    "}\n";

// Compressed pages with a separate alpha image: colour from unit 0, alpha
// from the red channel of the image on unit 1.
const char* const kAlphaTextureFragment =
    KAVRO_FRAGMENT_HEAD
    "uniform sampler2D u_texture;\n"
    "uniform sampler2D a_texture;\n"
    "void main() {\n"
    "    gl_FragColor = v_fragmentColor * vec4(texture2D(u_texture, v_texCoord).rgb,\n"
    "                                          texture2D(a_texture, v_texCoord).r);\n"
    "}\n";

#undef KAVRO_FRAGMENT_HEAD

// Call this after init, since locations can only be queried from a linked program. The names must
// match the shader sources exactly.
void define_common_slots(CGLProgram* program, bool textured) {
    program->defineParameter(CGLProgram::SLOT_MVP_MATRIX, "u_MVPMatrix", CGLProgram::PARAM_UNIFORM);
    program->defineParameter(CGLProgram::SLOT_POSITION, "a_position", CGLProgram::PARAM_ATTRIBUTE);
    program->defineParameter(CGLProgram::SLOT_COLOR, "a_color", CGLProgram::PARAM_ATTRIBUTE);
    if (textured)
        program->defineParameter(CGLProgram::SLOT_TEX_COORD, "a_texCoord", CGLProgram::PARAM_ATTRIBUTE);
}

// The null length array tells GL that the source ends at its zero byte.
unsigned compile_stage(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

}  // namespace

CGLProgram::~CGLProgram() {
    // A program that was never built has id 0 and makes no GL calls here.
    if (!programId)
        return;
    // GL only marks an attached shader for deletion, so both are detached first.
    glDetachShader(programId, vertexShader);
    glDetachShader(programId, fragmentShader);
    glDeleteProgram(programId);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
}

void CGLProgram::initDefaultPrograms() {
    // The ids of the previous surface's programs belong to a context that is
    // gone, so they are overwritten, not deleted.
    noTextureProgram->init(kUntexturedVertex, kUntexturedFragment);
    // The untextured vertex stage has no a_texCoord, so its slot 3 is left undefined.
    define_common_slots(noTextureProgram, false);

    singleTextureProgram->init(kTexturedVertex, kSingleTextureFragment);
    define_common_slots(singleTextureProgram, true);

    fontTextureProgram->init(kTexturedVertex, kFontTextureFragment);
    define_common_slots(fontTextureProgram, true);

    alphaTextureProgram->init(kTexturedVertex, kAlphaTextureFragment);
    define_common_slots(alphaTextureProgram, true);
    // Only this program samples two units, so its samplers need locations to be pointed at
    // different units. The single sampler of the other textured programs keeps its initial value
    // 0, which is unit 0.
    alphaTextureProgram->defineParameter(SLOT_TEXTURE, "u_texture", PARAM_UNIFORM);
    alphaTextureProgram->defineParameter(SLOT_ALPHA_TEXTURE, "a_texture", PARAM_UNIFORM);
}

void CGLProgram::init(const char* vertexSource, const char* fragmentSource) {
    vertexShader = compile_stage(GL_VERTEX_SHADER, vertexSource);
    fragmentShader = compile_stage(GL_FRAGMENT_SHADER, fragmentSource);
    programId = glCreateProgram();
    glAttachShader(programId, vertexShader);
    glAttachShader(programId, fragmentShader);
    glLinkProgram(programId);
}

void CGLProgram::defineParameter(int slot, const char* name, int kind) {
    if (slot < 0 || slot >= SLOT_COUNT)
        return;
    // GL answers -1 for a name that is not active in the program, and that value is stored as it
    // is.
    if (kind == PARAM_ATTRIBUTE)
        params[slot] = glGetAttribLocation(programId, name);
    else if (kind == PARAM_UNIFORM)
        params[slot] = glGetUniformLocation(programId, name);
}

int CGLProgram::getParameterID(int slot) const {
    if (slot < 0 || slot >= SLOT_COUNT)
        return -1;
    // A slot that was never defined reads 0, the initial value of params, not -1.
    return params[slot];
}

void CGLProgram::begin() { glUseProgram(programId); }

// Static because program 0 unbinds whichever program is current.
void CGLProgram::end() { glUseProgram(0); }

void CGLProgram::computeDefaultMatrix(const CGLProjection& view, float m[16]) {
    for (int i = 0; i < 16; ++i)
        m[i] = defaultMatrix[i];
    // A surface without a size keeps the unit-size entries of the default.
    if (view.screenWidth > 0)
        m[0] = static_cast<float>(2.0 / view.screenWidth);
    if (view.screenHeight > 0)
        m[5] = static_cast<float>(2.0 / view.screenHeight);
    float s = view.scale;
    // Scaling must come before the translation step, which reads the scaled entries; that is how
    // the translation stays in logical units.
    if (s != 1.0f) {
        m[0] *= s;
        m[5] *= s;
        m[10] *= s;
    }
    if (view.transX != 0.0f || view.transY != 0.0f || view.transZ != 0.0f) {
        m[12] = view.transX * m[0] + m[12];
        // Subtracted because recorded y values are negated: a positive transY moves the picture
        // down while clip space y points up.
        m[13] = m[13] - view.transY * m[5];
        m[14] = view.transZ * m[10] + m[14];
    }
}

void CGLProgram::setDefaultMatrix(CGLProgram* program, const CGLProjection& view) {
    if (!program)
        return;
    float m[16];
    computeDefaultMatrix(view, m);
    // GL ES 2 requires GL_FALSE for the transpose argument, so the array must already be in column
    // order.
    glUniformMatrix4fv(program->params[SLOT_MVP_MATRIX], 1, GL_FALSE, m);
}
