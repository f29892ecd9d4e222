// Fuzzes the LZW expander. Whatever it makes of the input must be a whole
// array; and every input, compressed and expanded again, must come back
// byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/lzw.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

_bytearr* bytes_of(const uint8_t* data, size_t size) {
    _bytearr* a = bytearr_create(static_cast<int>(size));
    check(a != nullptr);
    if (size)
        std::memcpy(a->data, data, size);
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    _bytearr* in = bytes_of(data, size);
    if (_bytearr* out = lzw_expand(in)) {
        check(out->length >= 0);
        object_free(&out->head);
    }
    if (size > 0) {
        _bytearr* packed = lzw_compress(in);
        check(packed != nullptr);
        _bytearr* back = lzw_expand(packed);
        check(back && back->length == static_cast<int>(size) && std::memcmp(back->data, data, size) == 0);
        object_free(&back->head);
        object_free(&packed->head);
    }
    object_free(&in->head);
    return 0;
}
