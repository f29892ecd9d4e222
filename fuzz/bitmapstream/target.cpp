// Fuzzes the bitmap's stream form: a read either gives nothing or a valid
// bitmap whose saved form is the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "lib/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    CGLBitmapData* bitmap = CGLBitmapData::load(in);
    const int used = static_cast<int>(size) - InputStream_Available(in);
    InputStream_Close(in);
    if (bitmap) {
        if (!bitmap->isValid())
            std::abort();
        _OutputStream* out = OutputStream_Create();
        bitmap->save(out);
        _bytearr* again = OutputStream_ToByteArray(out);
        if (again->length != used || std::memcmp(again->data, data, static_cast<size_t>(used)) != 0)
            std::abort();
        object_free(&again->head);
        OutputStream_Close(out);
        delete bitmap;
    }
    object_free(&bytes->head);
    return 0;
}
