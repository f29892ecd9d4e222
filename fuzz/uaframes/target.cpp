// Fuzzes the connection stack's frame cutting on raw received bytes: the
// first byte picks the read sizes, the rest arrives in reads of those sizes.
// Every delivered segment must lie inside what was received, the receive
// buffer may never hold more than one capped frame and one read, and the
// same bytes in one read must give exactly the same segments.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "lib/streams.h"

namespace {

constexpr int64_t kCap = 4096;

void check(bool ok) {
    if (!ok)
        std::abort();
}

size_t g_total;

using Seen = std::vector<std::vector<uint8_t>>;

void sink(_UASegment* s, void* user) {
    int n = -1;
    uint8_t* p = UASegment_getBuffer(s, &n);
    check(n >= 0 && static_cast<size_t>(n) <= g_total);
    check(s->in->length >= 2 && s->in->length <= kCap);
    std::vector<uint8_t> record{static_cast<uint8_t>(s->type >> 8), static_cast<uint8_t>(s->type)};
    record.insert(record.end(), p, p + n);
    static_cast<Seen*>(user)->push_back(record);
    object_free(reinterpret_cast<_object*>(UASegment_readString(s)));
    UASegment_readInt(s);
    object_free(reinterpret_cast<_object*>(s));
}

Seen run(const uint8_t* body, size_t n, size_t step) {
    Seen seen;
    CUAStack stack;
    stack.setSegmentSink(sink, &seen);
    for (size_t at = 0; at < n; at += step) {
        size_t count = n - at < step ? n - at : step;
        CUAStack::HandleReceivedData(body + at, static_cast<int>(count), &stack);
        check(stack.receiveBuffered() >= 0 && stack.receiveBuffered() <= kCap + static_cast<int>(step));
    }
    stack.dispatchPosted();
    return seen;
}

struct Setup {
    Setup() { CUAStack::setFrameLengthCap(kCap); }
} g_setup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t step = 1 + data[0] % 64;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    g_total = n;
    Seen stepped = run(body, n, step);
    Seen whole = run(body, n, n);
    check(stepped == whole);
    return 0;
}
