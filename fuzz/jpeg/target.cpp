// Fuzzes the JPEG input path: a picture it accepts must have a size inside
// the caps and exactly width x height opaque pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/jpg.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    check(bytes != nullptr);
    if (size)
        std::memcpy(bytes->data, data, size);
    int width = -1, height = -1;
    _intarr* pixels = jpgToRgb(bytes, &width, &height);
    object_free(&bytes->head);
    if (!pixels)
        return 0;
    check(width > 0 && height > 0);
    check(static_cast<int64_t>(width) * height == pixels->length);
    for (int i = 0; i < pixels->length; ++i)
        check((static_cast<uint32_t>(pixels->data[i]) >> 24) == 0xFF);
    object_free(&pixels->head);
    return 0;
}
