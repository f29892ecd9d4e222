// Fuzzes the downloaded-bundle reader: every file it hands out has a name
// and bytes, and together they never hold more bytes than the bundle.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kavro/resource/clientdata.h"
#include "lib/object.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Seen {
    int64_t bytes = 0;
};

void each(void* context, _wstring* name, int /*version*/, _bytearr* bytes) {
    check(name != nullptr && bytes != nullptr && bytes->length >= 0);
    static_cast<Seen*>(context)->bytes += bytes->length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    Seen seen;
    int read = bundle_read(bytes, each, &seen);
    check(read >= -1 && read <= 0xFFFF);
    check(seen.bytes <= static_cast<int64_t>(size));
    object_free(&bytes->head);
    return 0;
}
