// Fuzzes image sets made from outside bytes: creation (PNG, JPEG, palette
// and merge images), binding into a pool with and without borders and
// repeats, sizes of every frame and the frames beyond, and destruction. The
// first byte picks the grid, border and repeat; the rest is the picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpci/GLTextureManager.h"
#include "image/imageset.h"
#include "lib/string.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint8_t knobs = data[0];
    _bytearr* bytes = bytearr_create(static_cast<int>(size - 1));
    std::memcpy(bytes->data, data + 1, size - 1);
    _imageset* set = (knobs & 0x80) ? imageset_create8(bytes, 1 + (knobs & 3), 1 + ((knobs >> 2) & 3))
                                    : imageset_create3(bytes);
    object_free(&bytes->head);
    if (!set)
        return 0;
    const int before = imageset_get_frame_count(set);
    check(before >= 0);
    _wstring* pool = string_create4("misc");
    _wstring* name = string_create4((knobs & 0x10) ? "fuzz_gray.png" : "fuzz.png");
    imageset_bindTexture(set, pool, name, (knobs >> 5) & 1, 1 + ((knobs >> 6) & 1));
    const int count = imageset_get_frame_count(set);
    for (int f = -1; f <= count && f < 4096; ++f) {
        const int w = imageset_get_width(set, f);
        const int h = imageset_get_height(set, f);
        check(w >= 0 && h >= 0);
        if (f < 0 || f == count)
            check(w == 0 && h == 0);
        imageset_is_simple_color(set, f);
    }
    object_free(&set->head);
    object_free(&pool->head);
    object_free(&name->head);
    // Pools live for the process; each input leaves none behind.
    CGLTextureManager::destroy();
    return 0;
}
