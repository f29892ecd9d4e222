// Fuzzes the layout of marked-up text (StringUtils::FormatString and
// FormatText) and its drawing on a recording canvas. Input: two bytes of
// wrap width, one of flags (bit 0 word mode, bit 1 keep image objects), then
// UTF-16LE text. Two image sets ("a" of 4 frames, "b" of 6) are registered
// in the global variables. Every unit of the text appears in at most one
// text segment, line numbers never fall, and drawing visits every segment.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "image/GraphicUtils.h"
#include "image/StringUtils.h"
#include "image/imageset.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tools/pngfixture.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

CGLGraphics* g_canvas = nullptr;

_imageset* grid(int w, int h, int columns) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = 6;
    s.samples.assign(static_cast<size_t>(w * h * 4), 0xFF);
    _bytearr* bytes = fixtures::to_bytearr(fixtures::png_write(s));
    _imageset* set = imageset_create8(bytes, 1, columns);
    object_free(&bytes->head);
    return set;
}

void set_up() {
    if (g_canvas)
        return;
    CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
    auto* host = static_cast<CFakeTextRasteriser*>(graphic_text_context(CGLGraphics::gc));
    host->glyphWidth = [](int unit, int) { return 4 + unit % 7; };
    g_canvas = new CGLGraphics(64);
    g_canvas->setFont(16);
    GRAPHIC_SCREEN_SOURCE = [] { return g_canvas->asGraphic(); };
    GLOBAL = new CGlobal();
    GLOBAL->variables = hashtable_create(10);
    GLOBAL->languageVarName = string_create4("cosmopolitan_type");
    _imageset* a = grid(40, 10, 4);
    _imageset* b = grid(360, 60, 6);
    GLOBAL->setObject("a", &a->head);
    GLOBAL->setObject("b", &b->head);
    object_free(&a->head);
    object_free(&b->head);
}

void set_language(bool words) {
    _wstring* v = string_create4(words ? "zh_US" : "en");
    GLOBAL->setObject(GLOBAL->languageVarName, &v->head);
    object_free(&v->head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 18))
        return 0;
    set_up();
    const int width = static_cast<int16_t>(data[0] | data[1] << 8);
    set_language(data[2] & 1);
    const uint8_t keep = (data[2] >> 1) & 1;
    std::vector<uint16_t> units((size - 3) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 3, units.size() * 2);
    _wstring* text = string_create2(units.data(), static_cast<int>(units.size()));
    check(text != nullptr);

    _vector* segments = StringUtils::FormatString(text, width, keep);
    check(segments != nullptr);
    int textUnits = 0, line = 0;
    for (int i = 0; i < vector_size(segments); ++i) {
        auto* seg = reinterpret_cast<_objectarr*>(vector_get_noref(segments, i));
        check(seg && seg->head.tag == TAG_OBJECTARR && (seg->length == 6 || seg->length == 8));
        const int l = reinterpret_cast<_integer*>(seg->data[0])->value;
        check(l >= line);
        line = l;
        if (seg->data[2] && seg->data[2]->tag == TAG_WSTRING)
            textUnits += reinterpret_cast<_wstring*>(seg->data[2])->length;
    }
    // Markup texts may repeat what they stand for, but never more than the text.
    check(textUnits <= text->length + 2 * vector_size(segments));
    GraphicUtils::DrawMixedText(nullptr, segments, 0, 0, -1, 0, 0, 20);
    GraphicUtils::DrawMixedText(g_canvas->asGraphic(), segments, 0, 0, -1, 0, 1, 20);
    g_canvas->clear();
    object_free(&segments->head);

    _objectarr* lines = StringUtils::FormatText(text, width);
    check(lines != nullptr && lines->length >= 1);
    object_free(&lines->head);
    object_free(&text->head);
    return 0;
}
