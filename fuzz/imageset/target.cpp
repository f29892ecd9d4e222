// Fuzzes image sets made from outside bytes: creation (PNG, JPEG, palette
// and merge images), binding into a pool with and without borders and
// repeats, sizes of every frame and the frames beyond, and destruction. The
// first byte picks the grid, border and repeat; the rest is the picture.
// Without the grid bit, bit 3 reads a side-file set instead: two bytes of
// side-file length, the side file, then the picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpci/gl/GLTextureManager.h"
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
    _imageset* set = nullptr;
    if ((knobs & 0x88) == 0x08) {
        if (size < 3)
            return 0;
        const size_t sideLength = std::min<size_t>(size - 3, static_cast<size_t>(data[1] << 8 | data[2]));
        _bytearr* side = bytearr_create(static_cast<int>(sideLength));
        _bytearr* picture = bytearr_create(static_cast<int>(size - 3 - sideLength));
        std::memcpy(side->data, data + 3, sideLength);
        std::memcpy(picture->data, data + 3 + sideLength, size - 3 - sideLength);
        set = imageset_create_side_file(picture, side);
        object_free(&side->head);
        object_free(&picture->head);
        for (int e = -1; set && e <= imageset_get_block_count(set); ++e) {
            imageset_get_minimap_color(set, e);
            imageset_always_on_top(set, e);
            imageset_has_children(set, e);
        }
    } else {
        _bytearr* bytes = bytearr_create(static_cast<int>(size - 1));
        std::memcpy(bytes->data, data + 1, size - 1);
        set = (knobs & 0x80) ? imageset_create8(bytes, 1 + (knobs & 3), 1 + ((knobs >> 2) & 3))
                             : imageset_create3(bytes);
        object_free(&bytes->head);
    }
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
