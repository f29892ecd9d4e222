// Fuzzes the palette-image reader: any file it accepts must convert every
// frame (plain and turned) without reading outside its tables, and answer
// sizes and merge information for any frame number.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "codec/pngimage.h"
#include "codec/rukimage.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _rukimage* image = rukimage_create3(bytes);
    object_free(&bytes->head);
    if (!image)
        return 0;
    check(rukimage_get_frame_count(image) > 0);
    const int length = rukimage_get_frame_length(image);
    // A bounded number of conversions keeps each input quick.
    for (int k = 0; k < length && k < 64; ++k) {
        for (int transform : {0, 5}) {
            _rgbimage* pic = rukimage_create_rgbimage(image, k, transform);
            if (pic) {
                check(pic->width >= 0 && pic->height >= 0);
                object_free(&pic->head);
            }
        }
        rukimage_get_width(image, k);
        rukimage_get_height(image, k + length);
    }
    int count = 0;
    rukimage_get_merge_frame_info(image, &count);
    _objectarr* pictures = rukimage_get_merge_image(image);
    if (pictures) {
        for (int i = 0; i < pictures->length; ++i)
            check(pictures->data[i] != nullptr);
        object_free(&pictures->head);
    }
    object_free(&image->head);
    return 0;
}
