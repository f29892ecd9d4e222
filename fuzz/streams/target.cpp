// Fuzzes the big-endian reader on arbitrary bytes: every number reader, both
// string forms, bulk reads and skips over arbitrary windows. The position must
// stay inside the window and the window inside the array; each string read
// must survive a write and re-read unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/streams.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void check_bounds(const _InputStream* s) {
    check(s->start >= 0 && s->length >= 0);
    check(static_cast<int64_t>(s->start) + s->length <= s->source->length);
    check(s->position >= s->start && s->position <= s->start + s->length);
}

bool same_units(const _wstring* a, const _wstring* b) {
    return a->length == b->length &&
           (a->length == 0 || std::memcmp(a->units, b->units, static_cast<size_t>(a->length) * 2) == 0);
}

// Writes a string in one form and reads it back.
void round_trip(_wstring* s, bool utf16) {
    if (!utf16 && string_utf8_size(s->units, s->length) > kUtfMaxBytes)
        return;  // the writer cuts such strings; covered by the unit tests
    _OutputStream* w = OutputStream_Create();
    check(w != nullptr);
    if (utf16)
        OutputStream_Write_UTF16(w, s);
    else
        OutputStream_Write_UTF(w, s);
    _bytearr* a = OutputStream_ToByteArray(w);
    OutputStream_Close(w);
    _InputStream* r = InputStream_Create_FromByteArray(a);
    object_free(&a->head);
    _wstring* back = utf16 ? InputStream_Read_UTF16(r) : InputStream_Read_UTF(r);
    check(back != nullptr && same_units(s, back));
    check(InputStream_Available(r) == 0);
    object_free(&back->head);
    InputStream_Close(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    // Layout: op count, two window adjustments, the ops, then the stream bytes.
    size_t opCount = data[0] % 32;
    if (opCount > size - 3)
        opCount = size - 3;
    int8_t offsetShift = static_cast<int8_t>(data[1]);
    int8_t lengthShift = static_cast<int8_t>(data[2]);
    const uint8_t* ops = data + 3;
    const uint8_t* body = ops + opCount;
    int bodySize = static_cast<int>(size - 3 - opCount);

    _bytearr* a = bytearr_create(bodySize);
    if (!a)
        return 0;
    if (bodySize > 0)
        std::memcpy(a->data, body, static_cast<size_t>(bodySize));
    int offset = offsetShift < 0 ? offsetShift : offsetShift % 8;
    _InputStream* s = InputStream_Create_FromByteArray2(a, offset, bodySize - offset + lengthShift);
    object_free(&a->head);
    check(s != nullptr);
    check_bounds(s);

    _bytearr* target = bytearr_create(16);
    for (size_t i = 0; i < opCount; ++i) {
        uint8_t op = ops[i];
        int before = InputStream_Available(s);
        int arg = static_cast<int8_t>(op) >> 4;  // -8 .. 7
        switch (op % 12) {
        case 0: InputStream_Read_Byte(s); break;
        case 1: InputStream_Read_UnsignedByte(s); break;
        case 2: InputStream_Read_Boolean(s); break;
        case 3: {
            int v = InputStream_Read_Short(s);
            check(before >= 2 ? InputStream_Available(s) == before - 2 : v == -1 && InputStream_Available(s) == before);
            break;
        }
        case 4: InputStream_Read_UnsignedShort(s); break;
        case 5: {
            int v = InputStream_Read_Int(s);
            check(before >= 4 ? InputStream_Available(s) == before - 4 : v == -1 && InputStream_Available(s) == before);
            break;
        }
        case 6:
        case 7: {
            bool utf16 = op % 12 == 7;
            _wstring* w = utf16 ? InputStream_Read_UTF16(s) : InputStream_Read_UTF(s);
            if (w) {
                round_trip(w, utf16);
                object_free(&w->head);
            }
            break;
        }
        case 8: {
            int n = InputStream_Read_Fully(s, target, arg + 4, arg * 3);
            check(n >= 0 && n <= before && InputStream_Available(s) == before - n);
            break;
        }
        case 9: {
            int n = InputStream_Skip(s, arg * 5);
            check(n >= 0 && n <= before && InputStream_Available(s) == before - n);
            break;
        }
        case 10: check(InputStream_Get_RemainData(s) == before); break;
        default: InputStream_Reset(s); break;
        }
        check_bounds(s);
    }
    // Drain what is left in the two string forms, then in numbers.
    for (int k = 0; k < 64; ++k) {
        _wstring* w = (k & 1) ? InputStream_Read_UTF16(s) : InputStream_Read_UTF(s);
        check_bounds(s);
        if (!w)
            break;
        object_free(&w->head);
    }
    while (InputStream_Available(s) >= 4)
        InputStream_Read_Int(s);
    check(InputStream_Read_Int(s) == -1);
    check_bounds(s);
    object_free(&target->head);
    InputStream_Close(s);
    return 0;
}
