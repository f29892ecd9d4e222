// Shared pieces of the animation-set drawing tests: a palette image set of
// three frames made by our own writer and bound into a pool, a canvas to
// record into, a set built from a writer description over that image, and the box
// and colours of what the canvas recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

namespace animateset_test {

using fixtures::Bytes;

inline void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

// Palette: 0 clear, 1 red, 2 green, 3 blue, 4 yellow, 5 white.
// Frame 0: 40 x 30, red left half, green right half, yellow top 4 rows.
// Frame 1: 8 x 6 blue. Frame 2: 12 x 12 white with a red left column.
inline Bytes palette_image() {
    fixtures::RukPlainDesc s;
    s.form = 'U';
    s.variant = 'K';
    s.palettes = {{0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFFFFFFu}};
    auto frame = [](int w, int h, int (*index)(int, int)) {
        fixtures::RukFrameDesc f;
        f.width = w;
        f.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.data.push_back(static_cast<uint8_t>(index(x, y)));
        return f;
    };
    s.frames = {frame(40, 30, [](int x, int y) { return y < 4 ? 4 : x < 20 ? 1 : 2; }),
                frame(8, 6, [](int, int) { return 3; }),
                frame(12, 12, [](int x, int) { return x == 0 ? 1 : 5; })};
    return fixtures::ruk_write_plain(s);
}

inline _imageset* bound_imageset() {
    _bytearr* bytes = fixtures::to_bytearr(palette_image());
    _imageset* set = imageset_create3(bytes);
    release(bytes);
    if (!set)
        return nullptr;
    _wstring* pool = string_create4("misc");
    _wstring* name = string_create4("anim_test.ruk");
    imageset_bindTexture(set, pool, name, 0, 1);
    release(pool);
    release(name);
    return set;
}

// A set over the bound image in slot 0 (slot 1 is left empty).
inline _RukAnimateSet* make_set(const fixtures::CtnDesc& desc, _imageset* image, int slots = 1) {
    _objectarr* images = objectarr_create(slots);
    if (image)
        objectarr_set(images, 0, &image->head);
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(desc));
    _RukAnimateSet* set = RukAnimateSet_create1(images, bytes);
    release(bytes);
    release(images);
    return set;
}

struct Box {
    float left, top, right, bottom;
};

// The logical-unit box of the vertices recorded from vertex `from` on.
inline Box recorded_box(CGLGraphics* canvas, int from = 0) {
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    const _VERTEX* v = canvas->getVertexBuffer()->head();
    for (int i = from; i < canvas->getVertexCount(); ++i) {
        b.left = std::min(b.left, v[i].x);
        b.right = std::max(b.right, v[i].x);
        b.top = std::min(b.top, -v[i].y);
        b.bottom = std::max(b.bottom, -v[i].y);
    }
    return b;
}

inline int recorded_alpha(CGLGraphics* canvas, int vertex) {
    return static_cast<int>(std::lround(canvas->getVertexBuffer()->head()[vertex].color.a * 255.0f));
}

}  // namespace animateset_test
