// Fuzzes the segment reader on arbitrary payloads: a list of field reads in
// the order the first bytes give, over the rest as a received segment. The
// reads must stay inside the payload, every array must fit in what was
// there, and the cipher view must lie inside the payload too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kavro/ua/uasegment.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void drop(void* o) { object_free(static_cast<_object*>(o)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t opCount = data[0] % 24;
    if (opCount > size - 1)
        opCount = size - 1;
    const uint8_t* ops = data + 1;
    const uint8_t* body = ops + opCount;
    int bodySize = static_cast<int>(size - 1 - opCount);
    _UASegment* s = UASegment_create_received(body, bodySize);
    if (!s) {
        check(bodySize < 2);
        return 0;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s->in->source->data);
    for (size_t i = 0; i < opCount; ++i) {
        void* got = nullptr;
        switch (ops[i] % 16) {
        case 0: UASegment_readBoolean(s); break;
        case 1: UASegment_readByte(s); break;
        case 2: UASegment_readUnsignedByte(s); break;
        case 3: check(UASegment_readShort(s) <= 0xFFFF); break;
        case 4: UASegment_readInt(s); break;
        case 5: got = UASegment_readBytes(s); break;
        case 6: got = UASegment_readBytes2(s, ops[i] >> 4); break;
        case 7: got = UASegment_readBooleans(s); break;
        case 8: got = UASegment_readShorts(s); break;
        case 9: got = UASegment_readInts(s); break;
        case 10: got = UASegment_readString(s); break;
        case 11: got = UASegment_readStrings(s); break;
        case 12: UASegment_reset(s); break;
        default: {
            int n = -1;
            uint8_t* view = UASegment_getBuffer(s, &n);
            check(view != nullptr && n >= 0);
            check(view >= base && view + n <= base + bodySize);
            break;
        }
        }
        if (got) {
            // Arrays carry no more elements than the bytes they came from.
            // (A string list's count is only capped: unreadable elements are null.)
            int length = reinterpret_cast<_bytearr*>(got)->length;
            check(length >= 0 && length <= ((ops[i] % 16) == 11 ? 0xFFFF : bodySize));
            drop(got);
        }
        check(s->readPosition >= 2 || (ops[i] % 16) == 12);
        check(s->in->position >= s->in->start && s->in->position <= s->in->start + s->in->length);
    }
    drop(s);
    return 0;
}
