// The four shader programs every canvas run is drawn with, and the projection
// from logical drawing units to the surface. Built on every new GL surface;
// the canvas replay selects a program per run and loads its projection.
#pragma once

#include <cstdint>

// What the projection depends on: the surface size in pixels and the replay's
// current scale and translation (logical units).
struct CGLProjection {
    int screenWidth;
    int screenHeight;
    float scale;
    float transX;
    float transY;
    float transZ;
};

class CGLProgram {
public:
    // Parameter slots; kinds for defineParameter.
    enum Slot {
        SLOT_MVP_MATRIX = 0,
        SLOT_POSITION = 1,
        SLOT_COLOR = 2,
        SLOT_TEX_COORD = 3,
        SLOT_TEXTURE = 4,
        SLOT_ALPHA_TEXTURE = 5,
        SLOT_COUNT = 10,
    };
    enum ParameterKind { PARAM_ATTRIBUTE = 0, PARAM_UNIFORM = 1 };

    CGLProgram() = default;
    ~CGLProgram();
    CGLProgram(const CGLProgram&) = delete;
    CGLProgram& operator=(const CGLProgram&) = delete;

    // Builds the four programs and defines their slots (GL thread).
    static void initDefaultPrograms();

    // Compiles both stages from one source each and links them. Compile and
    // link results are not queried here; the locations of a failed program
    // are whatever GL answers.
    void init(const char* vertexSource, const char* fragmentSource);
    // Kind 0 stores the attribute location of name in the slot, kind 1 the
    // uniform location; another kind or a slot outside 0..9 does nothing.
    void defineParameter(int slot, const char* name, int kind);
    // The stored location; -1 for a slot outside 0..9.
    int getParameterID(int slot) const;
    void begin();
    static void end();

    // Loads the projection into the program's slot 0 (the program must be in
    // use). A point recorded at (x, -Y, z) lands at pixel
    // ((x + tx) s, (Y + ty) s) from the top-left corner, depth -0.00001 s (z + tz).
    static void setDefaultMatrix(CGLProgram* program, const CGLProjection& view);
    // The same matrix, column order, without GL.
    static void computeDefaultMatrix(const CGLProjection& view, float out[16]);

    static const float defaultMatrix[16];

    unsigned vertexShader = 0;
    unsigned fragmentShader = 0;
    unsigned programId = 0;
    int params[SLOT_COUNT] = {};

    static CGLProgram _noTextureProgram;
    static CGLProgram _singleTextureProgram;
    static CGLProgram _fontTextureProgram;
    static CGLProgram _alphaTextureProgram;
    static CGLProgram* noTextureProgram;
    static CGLProgram* singleTextureProgram;
    static CGLProgram* fontTextureProgram;
    static CGLProgram* alphaTextureProgram;
};
