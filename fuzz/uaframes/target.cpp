// Fuzzes the connection stack's frame cutting on raw received bytes: the
// first byte picks the read sizes, the rest arrives in reads of those sizes.
// Every delivered segment must lie inside what was received, and the
// receive buffer may never hold more than one capped frame and one read.
#include <cstdint>
#include <cstdlib>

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

void sink(_UASegment* s, void*) {
    int n = -1;
    UASegment_getBuffer(s, &n);
    check(n >= 0 && static_cast<size_t>(n) <= g_total);
    check(s->in->length >= 2 && s->in->length <= kCap);
    object_free(reinterpret_cast<_object*>(UASegment_readString(s)));
    UASegment_readInt(s);
}

struct Setup {
    Setup() { CUAStack::setFrameLengthCap(kCap); }
} g_setup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t step = 1 + data[0] % 64;
    if (data[0] >= 192)
        step = size;  // everything in one read
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    g_total = n;
    CUAStack stack;
    stack.setSegmentSink(sink, nullptr);
    for (size_t at = 0; at < n; at += step) {
        size_t count = n - at < step ? n - at : step;
        CUAStack::HandleReceivedData(body + at, static_cast<int>(count), &stack);
        check(stack.receiveBuffered() >= 0 && stack.receiveBuffered() <= kCap + static_cast<int>(step));
    }
    stack.dispatchPosted();
    return 0;
}
