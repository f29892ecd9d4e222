// Fuzzes the stand-alone PNG chunk reader: chunks are read until one is
// refused; each read chunk's data lies inside what was consumed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/pngtrunk.h"
#include "lib/object.h"
#include "lib/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    int before = InputStream_Available(in);
    while (_pngtrunk* c = pngtrunk_read(in)) {
        const int consumed = before - InputStream_Available(in);
        if (pngtrunk_get_data_length(c) + 12 != consumed)
            std::abort();
        before = InputStream_Available(in);
        pngtrunk_free(c);
    }
    InputStream_Close(in);
    object_free(&bytes->head);
    return 0;
}
