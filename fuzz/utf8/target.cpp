// Fuzzes decoding bytes into strings in every encoding (string_create3 and
// string_create4) and the conversions back. Decoding never yields more units
// than the range allows; UTF-16 round-trips byte for byte, and encoding a
// decoded UTF-8 text then decoding it again gives the same units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/string.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool same_units(const _wstring* a, const _wstring* b) {
    return a->length == b->length &&
           (a->length == 0 || std::memcmp(a->units, b->units, static_cast<size_t>(a->length) * 2) == 0);
}

// A few queries over a decoded text, for memory errors only.
void exercise(_wstring* s) {
    _wstring* t = string_trim(s);
    if (t) {
        string_find(s, 0, t);
        object_free(&t->head);
    }
    string_parse_int(s);
    string_parse_hex(s);
    string_parse_int_ok(s);
    string_hash(s);
    string_find_char2(s, s->length, 'a');
    _wstring* half = string_sub_string(s, s->length / 2, s->length);
    if (half) {
        check(string_ends_with(s, half) == 1);
        object_free(&half->head);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    // The first byte picks where decoding starts inside the rest.
    const uint8_t* bytes = data + 1;
    int n = static_cast<int>(size - 1);
    int start = n > 0 ? data[0] % (n + 1) : 0;
    int count = n - start;

    for (int encoding : {STRING_UTF16BE, STRING_UTF16LE, STRING_UTF8}) {
        _wstring* s = string_create3(bytes, start, count, encoding);
        check(s != nullptr);
        check(s->units[s->length] == 0);
        _bytearr* back = string_to_bytes(s, encoding);
        check(back != nullptr && back->data[back->length] == 0);
        if (encoding == STRING_UTF8) {
            check(s->length <= count);
            _wstring* again = string_create3(back->data, 0, back->length, STRING_UTF8);
            check(again != nullptr && same_units(s, again));
            object_free(&again->head);
            char* text = string_to_char(s);
            check(text != nullptr && std::memcmp(text, back->data, static_cast<size_t>(back->length)) == 0);
            Memory_Free(text);
        } else {
            check(s->length == count / 2);
            check(back->length == 2 * s->length &&
                  std::memcmp(back->data, bytes + start, static_cast<size_t>(back->length)) == 0);
        }
        object_free(&back->head);
        exercise(s);
        object_free(&s->head);
    }

    // The C-text constructor decodes up to the first zero byte.
    std::vector<char> text(bytes, bytes + n);
    text.push_back('\0');
    size_t len = std::strlen(text.data());
    _wstring* a = string_create4(text.data());
    _wstring* b = string_create3(text.data(), 0, static_cast<int>(len), STRING_UTF8);
    check(a && b && same_units(a, b));
    object_free(&a->head);
    object_free(&b->head);
    return 0;
}
