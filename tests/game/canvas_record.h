// What a frame canvas recorded, read back from its batches as one line per
// primitive, for tests that check drawing sequences against the rules
// rather than against the drawing code:
//   "fill 10 20 30 1 ff00ff00"        a filled rectangle (x y w h colour)
//   "line 0 0 9 0 ffffffff"           a line (x1 y1 x2 y2 colour)
//   "frame A3 t2 10 20 8 6"           frame 3 of the set named A, transform
//                                     0-3, at x y with size w h
//   "text 12 30 ff000000"             a run of glyph quads from x y
// Frames are named from the image sets the test registers; an unknown
// texture prints as "?".
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "image/imageset.h"
#include "render/GLAtomicPaint.h"
#include "render/GLGraphics.h"
#include "render/GLPaint.h"

namespace canvas_record {

struct Names {
    std::map<const CGLTextureWrapper*, std::string> sets;
    void add(_imageset* set, const std::string& name) {
        if (set && set->texture)
            sets[set->texture] = name;
        if (set && set->grayTexture)
            sets[set->grayTexture] = name + "grey";
    }
};

inline int colour_of(const _VERTEX& v) {
    auto c = [](float f) { return static_cast<unsigned>(std::lround(f * 255.0f)) & 0xFFu; };
    return static_cast<int>(c(v.color.a) << 24 | c(v.color.r) << 16 | c(v.color.g) << 8 | c(v.color.b));
}

inline std::string hex(int c) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(c));
    return b;
}

inline int r(float f) { return static_cast<int>(std::lround(f)); }

// The frame and transform behind a textured quad of one of the named sets.
inline bool find_frame(const Names& names, const _VERTEX* q, std::string& out) {
    for (const auto& [wrapper, name] : names.sets) {
        for (int area = 0; area < wrapper->getAreaCount(); ++area) {
            _VERTEX ref[4] = {};
            wrapper->getAreaParam(area, 0, ref);
            // Straight quads list bottom-left, bottom-right, top-left, top-right.
            const float u0 = ref[2].u, v0 = ref[2].v, u1 = ref[1].u, v1 = ref[1].v;
            float umin = 1e9f, umax = -1e9f, vmin = 1e9f, vmax = -1e9f;
            for (int i = 0; i < 4; ++i) {
                umin = std::fmin(umin, q[i].u);
                umax = std::fmax(umax, q[i].u);
                vmin = std::fmin(vmin, q[i].v);
                vmax = std::fmax(vmax, q[i].v);
            }
            auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
            if (!near(umin, std::fmin(u0, u1)) || !near(umax, std::fmax(u0, u1)) || !near(vmin, std::fmin(v0, v1)) ||
                !near(vmax, std::fmax(v0, v1)))
                continue;
            const bool left = near(q[2].u, u0), top = near(q[2].v, v0);
            const int t = left && top ? 0 : (!left && top ? 2 : (left ? 1 : 3));
            out = name + std::to_string(area) + " t" + std::to_string(t);
            return true;
        }
    }
    return false;
}

// Every primitive the canvas holds, in recording order.
inline std::vector<std::string> primitives(CGLGraphics* canvas, const Names& names = {}) {
    std::vector<std::string> out;
    const _VERTEX* all = canvas->getVertexBuffer()->head();
    for (int p = 0; p < canvas->getPaintCount(); ++p) {
        CGLPaint* paint = canvas->getPaint(p);
        for (int i = 0; i < paint->getAtomicCount(); ++i) {
            CGLAtomicPaint* run = paint->getRun(i);
            const _VERTEX* v = all + run->getFirstVertex();
            switch (run->getKind()) {
            case CGLAtomicPaint::KIND_TRIANGLES:
                // Rectangles are two triangles: top-left, bottom-left, top-right, ...
                for (int k = 0; k + 6 <= run->getCount() * 3; k += 6) {
                    const _VERTEX* t = v + k;
                    out.push_back("fill " + std::to_string(r(t[0].x)) + " " + std::to_string(r(-t[0].y)) + " " +
                                  std::to_string(r(t[5].x - t[0].x)) + " " + std::to_string(r(t[0].y - t[5].y)) +
                                  " " + hex(colour_of(t[0])));
                }
                break;
            case CGLAtomicPaint::KIND_LINE_STRIP:
                for (int k = 0; k + 2 <= run->getCount(); k += 2)
                    out.push_back("line " + std::to_string(static_cast<int>(std::floor(v[k].x))) + " " +
                                  std::to_string(r(-v[k].y)) + " " +
                                  std::to_string(static_cast<int>(std::floor(v[k + 1].x))) + " " +
                                  std::to_string(r(-v[k + 1].y)) + " " + hex(colour_of(v[k])));
                break;
            default: {
                bool inText = false;
                for (int k = 0; k < run->getCount(); ++k) {
                    const _VERTEX* q = v + 4 * k;
                    std::string frame;
                    if (find_frame(names, q, frame)) {
                        inText = false;
                        const float x = std::fmin(q[0].x, q[3].x), y = std::fmin(-q[0].y, -q[3].y);
                        out.push_back("frame " + frame + " " + std::to_string(r(x)) + " " + std::to_string(r(y)) +
                                      " " + std::to_string(r(std::fabs(q[3].x - q[0].x))) + " " +
                                      std::to_string(r(std::fabs(q[3].y - q[0].y))));
                    } else if (!inText) {
                        inText = true;
                        out.push_back("text " + std::to_string(r(std::fmin(q[0].x, q[3].x))) + " " +
                                      std::to_string(r(std::fmin(-q[0].y, -q[3].y))) + " " + hex(colour_of(q[0])));
                    }
                }
                break;
            }
            }
        }
    }
    return out;
}

// Only the lines starting with a word.
inline std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, word.size(), word) == 0)
            out.push_back(l);
    return out;
}

}  // namespace canvas_record
