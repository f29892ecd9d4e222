// Shared pieces of the image-set, graphic-utility and markup tests: picture
// bytes made by our own writers, a screen canvas with stand-in glyph metrics
// installed as the game's screen, a light process object with only its
// variable table, and the bounding box of what a canvas recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

namespace imageset_test {

using fixtures::Bytes;

inline void release(void* o) { object_free(static_cast<_object*>(o)); }

// An RGBA PNG whose pixel (x, y) is colour(x, y) as 0xAARRGGBB.
inline Bytes png_of(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = 6;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            s.samples.push_back(static_cast<uint8_t>(c >> 16));
            s.samples.push_back(static_cast<uint8_t>(c >> 8));
            s.samples.push_back(static_cast<uint8_t>(c));
            s.samples.push_back(static_cast<uint8_t>(c >> 24));
        }
    return fixtures::png_write(s);
}

// A palette frame of w x h indices, every index the same or from a function.
inline fixtures::RukFrameDesc palette_frame(int w, int h, const std::function<int(int, int)>& index) {
    fixtures::RukFrameDesc f;
    f.width = w;
    f.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.data.push_back(static_cast<uint8_t>(index(x, y)));
    return f;
}

inline _imageset* set_from(const Bytes& bytes) {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _imageset* set = imageset_create3(a);
    release(a);
    return set;
}

inline _imageset* grid_from(const Bytes& bytes, int rows, int columns) {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _imageset* set = imageset_create8(a, rows, columns);
    release(a);
    return set;
}

inline void bind(_imageset* set, const char* pool, const char* name, uint8_t border = 0, int repeat = 1) {
    _wstring* p = string_create4(pool);
    _wstring* n = string_create4(name);
    imageset_bindTexture(set, p, n, border, repeat);
    release(p);
    release(n);
}

inline bool registered(const char* pool, _wstring* name) {
    _wstring* p = string_create4(pool);
    const bool r = CGLTextureManager::isRegistered(p, name);
    release(p);
    return r;
}

inline std::string text_of(_wstring* s) {
    std::string out;
    for (int i = 0; s && i < s->length; ++i)
        out += static_cast<char>(s->units[i] < 128 ? s->units[i] : '?');
    return out;
}

// The screen canvas with stand-in glyphs (every unit `glyph` wide unless a
// test says otherwise), installed as the game's screen, and a process object
// holding only its variable table and language name.
class ScreenEnv {
public:
    explicit ScreenEnv(int glyph = 10, int fontSize = 16) {
        CGLTextureManager::fontScale = 1.0f;
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        host = static_cast<CFakeTextRasteriser*>(graphic_text_context(CGLGraphics::gc));
        host->glyphWidth = [glyph](int, int) { return glyph; };
        canvas = new CGLGraphics(64);
        canvas->setFont(fontSize);
        current = canvas;
        GRAPHIC_SCREEN_SOURCE = [] { return current ? current->asGraphic() : nullptr; };
        GLOBAL = new CGlobal();
        GLOBAL->variables = hashtable_create(10);
        GLOBAL->languageVarName = string_create4("cosmopolitan_type");
    }
    ~ScreenEnv() {
        delete GLOBAL;
        GLOBAL = nullptr;
        GRAPHIC_SCREEN_SOURCE = nullptr;
        current = nullptr;
        object_free(canvas->asObject());
        release(CGLGraphics::gc);
        CGLGraphics::gc = nullptr;
        CGLTextureManager::destroy();
    }
    ScreenEnv(const ScreenEnv&) = delete;
    ScreenEnv& operator=(const ScreenEnv&) = delete;

    void setGlobal(const char* name, _object* value) { GLOBAL->setObject(name, value); }
    void setLanguage(const char* language) {
        _wstring* v = string_create4(language);
        GLOBAL->setObject(GLOBAL->languageVarName, &v->head);
        release(v);
    }
    _graphic* graphic() { return canvas->asGraphic(); }

    CGLGraphics* canvas;
    CFakeTextRasteriser* host;
    static inline CGLGraphics* current = nullptr;
};

// The box {left, top, right, bottom} in logical units of the vertices the
// canvas recorded from vertex `from` on.
struct Box {
    float left, top, right, bottom;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}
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

}  // namespace imageset_test
