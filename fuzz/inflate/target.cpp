// Differential fuzzing of the gzip and DEFLATE decoder against zlib: the
// first byte picks the form (a gzip member as given, a raw stream, or a raw
// stream wrapped into a member with the trailer zlib's decoding implies).
// Whatever zlib decodes we must decode identically; whatever we decode zlib
// must accept.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/gzip.h"
#include "tools/gzipwriter.h"

namespace {

using fixtures::Bytes;

_bytearr* ours_gzip(const Bytes& in) {
    _bytearr* a = bytearr_create(static_cast<int>(in.size()));
    if (!in.empty())
        std::memcpy(a->data, in.data(), in.size());
    _gzip* g = create_gzipforbytes(a);
    object_free(&a->head);
    _bytearr* r = gzip_inflate(g);
    gzip_free_with_zipbytes(g);
    return r;
}

_bytearr* ours_raw(const Bytes& in, int size) {
    _bytearr* a = bytearr_create(static_cast<int>(in.size()));
    if (!in.empty())
        std::memcpy(a->data, in.data(), in.size());
    _gzip* g = create_gzipforbytes(a);
    object_free(&a->head);
    _bytearr* r = gzip_inflate_noheader(g, size);
    gzip_free_with_zipbytes(g);
    return r;
}

void check_same(bool zlibOk, const Bytes& expected, _bytearr* ours) {
    if (zlibOk) {
        if (!ours)
            std::abort();  // zlib accepted, we refused
        if (static_cast<size_t>(ours->length) != expected.size() ||
            (ours->length && std::memcmp(ours->data, expected.data(), expected.size()) != 0))
            std::abort();  // different bytes
    } else if (ours) {
        std::abort();  // we accepted what zlib refuses
    }
    if (ours)
        object_free(&ours->head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Bytes in(data + 1, data + size);
    Bytes expected;
    switch (data[0] % 3) {
    case 0: {
        bool ok = fixtures::zlib_inflate(in, true, &expected);
        check_same(ok, expected, ours_gzip(in));
        break;
    }
    case 1: {
        bool ok = fixtures::zlib_inflate(in, false, &expected);
        check_same(ok, expected, ours_raw(in, static_cast<int>(expected.size())));
        break;
    }
    default: {
        fixtures::zlib_inflate(in, false, &expected);
        Bytes member = fixtures::gzip_wrap(in, expected);
        Bytes again;
        // (Bytes after the raw stream's end land before the trailer, so the
        // member may still be refused.)
        bool zlibMember = fixtures::zlib_inflate(member, true, &again);
        check_same(zlibMember, again, ours_gzip(member));
        break;
    }
    }
    return 0;
}
