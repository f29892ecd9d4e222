// _wstring: UTF-16 text for the whole engine. Sections: allocation and
// construction, UTF-8 decoding and encoding, concatenation and the append
// family, queries, derived strings, conversions, the formatter.
#include "lib/string.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "lib/log.h"

namespace {

// ---------------------------------------------------------------------------
// Allocation

// A record with an uninitialised unit buffer of `capacity` units (zero-filled
// by the allocator, so a capacity above the length leaves a terminator).
_wstring* string_alloc(int length, int capacity) {
    if (length < 0 || capacity < length || capacity > kStringMaxUnits + 1)
        return nullptr;
    string_register_kind();
    auto* s = reinterpret_cast<_wstring*>(object_create(TAG_WSTRING, sizeof(_wstring)));
    if (!s)
        return nullptr;
    s->units = static_cast<uint16_t*>(Memory_Malloc(capacity * 2));
    if (!s->units) {
        Memory_Free(s);
        return nullptr;
    }
    s->length = length;
    s->width = -1;
    return s;
}

// Constructor form: one zero unit after the text.
_wstring* string_new(int length) {
    if (length > kStringMaxUnits) {
        KAVRO_LOGE("string: %d units is too long", length);
        return nullptr;
    }
    return string_alloc(length, length + 1);
}

// Sum of two cached widths; unknown when either is, or when the sum no
// longer fits the 16-bit field (a wrapped sum would read as a wrong width).
int16_t width_sum(int16_t a, int16_t b) {
    if (a < 0 || b < 0)
        return -1;
    int sum = a + b;
    return sum > INT16_MAX ? -1 : static_cast<int16_t>(sum);
}

void destroy_string(_object* o) { string_free(reinterpret_cast<_wstring*>(o)); }

// ---------------------------------------------------------------------------
// UTF-8 decoding
//
// The engine's lenient decoding, defined for every byte sequence:
//   0xxxxxxx                    one unit of its value;
//   110xxxxx + 1 byte           ((lead & 0x1F) << 6) | (next & 0x3F);
//   1110xxxx + 2 bytes          ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
//   anything else               skipped alone (stray continuation bytes, and
//                               lead bytes of four-byte and longer forms).
// Continuation bytes are not checked for their 10xxxxxx form (overlong forms
// and encoded surrogates decode as written). A form cut short by the end of
// the range takes its missing bytes as 0 and ends the decoding; nothing past
// the range is ever read. The result never has more units than the range has
// bytes.

// Visits the units of bytes [p, end); returns the unit count.
template <typename Emit>
int decode_utf8(const uint8_t* p, const uint8_t* end, Emit emit) {
    int n = 0;
    while (p < end) {
        uint8_t lead = *p;
        if (lead < 0x80) {
            // Runs of ASCII go eight bytes at a time.
            while (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull)
                    break;
                for (int k = 0; k < 8; ++k)
                    emit(n + k, p[k]);
                n += 8;
                p += 8;
            }
            if (p < end && *p < 0x80) {
                emit(n++, *p);
                ++p;
            }
            continue;
        }
        if ((lead & 0xF0) == 0xE0 && end - p >= 3) {
            // A whole three-byte form (the common CJK case) in one step.
            emit(n++, static_cast<uint16_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
            p += 3;
            continue;
        }
        if ((lead & 0xE0) == 0xC0 && end - p >= 2) {
            emit(n++, static_cast<uint16_t>((lead & 0x1F) << 6 | (p[1] & 0x3F)));
            p += 2;
            continue;
        }
        int more;
        uint32_t unit;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            unit = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            unit = lead & 0x0F;
        } else {
            ++p;
            continue;
        }
        ++p;
        bool cut = false;
        for (int i = 0; i < more; ++i) {
            uint32_t next = 0;
            if (p < end)
                next = *p++ & 0x3F;
            else
                cut = true;
            unit = (unit << 6) | next;
        }
        emit(n++, static_cast<uint16_t>(unit));
        if (cut)
            break;
    }
    return n;
}

_wstring* decode_utf8_string(const uint8_t* p, int count) {
    const uint8_t* end = p + count;
    // One pass into room for the most units the bytes can make (one per
    // byte), then the buffer is cut to the decoded length, so a CJK text
    // keeps no spare room.
    if (count < kStringMaxUnits) {
        _wstring* s = string_alloc(0, count + 1);
        if (!s)
            return nullptr;
        uint16_t* out = s->units;
        int n = decode_utf8(p, end, [out](int i, uint16_t u) { out[i] = u; });
        out[n] = 0;
        s->length = n;
        if (n < count) {
            if (auto* cut = static_cast<uint16_t*>(Memory_Realloc(s->units, (n + 1) * 2)))
                s->units = cut;
        }
        return s;
    }
    // Count first when the worst case would not fit a string.
    int n = decode_utf8(p, end, [](int, uint16_t) {});
    _wstring* s = string_new(n);
    if (!s)
        return nullptr;
    uint16_t* out = s->units;
    decode_utf8(p, end, [out](int i, uint16_t u) { out[i] = u; });
    return s;
}

_wstring* decode_utf16(const uint8_t* p, int count, bool bigEndian) {
    int n = count / 2;  // an odd last byte is ignored
    _wstring* s = string_new(n);
    if (!s)
        return nullptr;
    int hi = bigEndian ? 0 : 1;
    for (int i = 0; i < n; ++i)
        s->units[i] = static_cast<uint16_t>(p[2 * i + hi] << 8 | p[2 * i + 1 - hi]);
    return s;
}

// A decoded UTF-8 C text (a null text decodes as empty).
_wstring* from_utf8(const char* utf8) {
    if (!utf8)
        utf8 = "";
    size_t n = std::strlen(utf8);
    if (n > static_cast<size_t>(kStringMaxUnits)) {
        KAVRO_LOGE("string: text of %zu bytes is too long", n);
        return nullptr;
    }
    return decode_utf8_string(reinterpret_cast<const uint8_t*>(utf8), static_cast<int>(n));
}

// Decimal and hexadecimal digits of a value, into a small buffer.
int decimal_digits(int value, char* out) {
    char tmp[12];
    int n = 0;
    int64_t v = value;
    bool negative = v < 0;
    if (negative)
        v = -v;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    int k = 0;
    if (negative)
        out[k++] = '-';
    while (n > 0)
        out[k++] = tmp[--n];
    return k;
}

int hex_digits(uint32_t v, char* out, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = digits[v & 15];
        v >>= 4;
    } while (v != 0);
    int k = 0;
    while (n > 0)
        out[k++] = tmp[--n];
    return k;
}

_wstring* from_ascii(const char* text, int n) {
    _wstring* s = string_new(n);
    if (!s)
        return nullptr;
    for (int i = 0; i < n; ++i)
        s->units[i] = static_cast<uint8_t>(text[i]);
    return s;
}

// Replaces s's units by `head` units of its own followed by `count` units
// from `tail`, in a buffer of exactly the new length. On failure the string
// stays as it was.
bool replace_units(_wstring* s, const uint16_t* tail, int count) {
    if (count <= 0)
        return true;
    int64_t total = static_cast<int64_t>(s->length) + count;
    if (total > kStringMaxUnits) {
        KAVRO_LOGE("string: append beyond %d units refused", kStringMaxUnits);
        return false;
    }
    auto* units = static_cast<uint16_t*>(Memory_Malloc(static_cast<int>(total) * 2));
    if (!units)
        return false;
    if (s->length > 0)
        std::memcpy(units, s->units, static_cast<size_t>(s->length) * 2);
    // tail may be s's own buffer: it is read before that buffer goes.
    std::memcpy(units + s->length, tail, static_cast<size_t>(count) * 2);
    Memory_Free(s->units);
    s->units = units;
    s->length = static_cast<int32_t>(total);
    return true;
}

bool is_blank(uint16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r'; }

bool region_equals(const _wstring* text, int at, const _wstring* part) {
    return part->length == 0 ||
           std::memcmp(text->units + at, part->units, static_cast<size_t>(part->length) * 2) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

_wstring* string_create2(const uint16_t* units, int count) {
    if (count < 0)
        return nullptr;
    _wstring* s = string_new(count);
    if (s && units && count > 0)
        std::memcpy(s->units, units, static_cast<size_t>(count) * 2);
    return s;
}

_wstring* string_create0(int count) { return string_create2(nullptr, count); }

_wstring* string_create1(_wstring* s) {
    if (!s)
        return nullptr;
    _wstring* copy = string_create2(s->units, s->length);
    if (copy)
        copy->width = s->width;
    return copy;
}

_wstring* string_create3(const void* bytes, int start, int count, int encoding) {
    if (encoding != STRING_UTF16BE && encoding != STRING_UTF16LE && encoding != STRING_UTF8)
        return nullptr;
    if (start < 0 || count < 0 || (!bytes && count > 0)) {
        KAVRO_LOGE("string: bad byte range %d+%d", start, count);
        return nullptr;
    }
    const uint8_t* p = bytes ? static_cast<const uint8_t*>(bytes) + start : nullptr;
    if (encoding == STRING_UTF8)
        return count > 0 ? decode_utf8_string(p, count) : string_new(0);
    return decode_utf16(p, count, encoding == STRING_UTF16BE);
}

_wstring* string_create4(const char* utf8) { return from_utf8(utf8); }

_wstring* string_create5(int unit) {
    _wstring* s = string_new(1);
    if (s)
        s->units[0] = static_cast<uint16_t>(unit);
    return s;
}

_wstring* string_of_int(int value) {
    char text[12];
    return from_ascii(text, decimal_digits(value, text));
}

_wstring* string_of_hex(int value) {
    char text[8];
    return from_ascii(text, hex_digits(static_cast<uint32_t>(value), text, true));
}

void string_free(_wstring* s) {
    if (!s)
        return;
    Memory_Free(s->units);
    Memory_Free(s);
}

// ---------------------------------------------------------------------------
// Concatenation and the append family

_wstring* string_concat(_wstring* first, _wstring* second) {
    if (!first)
        return string_create1(second);
    if (!second)
        return string_create1(first);
    int64_t total = static_cast<int64_t>(first->length) + second->length;
    if (total > kStringMaxUnits) {
        KAVRO_LOGE("string: joining beyond %d units refused", kStringMaxUnits);
        return nullptr;
    }
    // Exactly the joined length: concatenation leaves no terminator.
    _wstring* s = string_alloc(static_cast<int>(total), static_cast<int>(total));
    if (!s)
        return nullptr;
    if (first->length > 0)
        std::memcpy(s->units, first->units, static_cast<size_t>(first->length) * 2);
    if (second->length > 0)
        std::memcpy(s->units + first->length, second->units, static_cast<size_t>(second->length) * 2);
    s->width = width_sum(first->width, second->width);
    return s;
}

namespace {
_wstring* concat_owned(_wstring* first, _wstring* second) {
    _wstring* s = string_concat(first, second);
    if (second)
        object_free(&second->head);
    return s;
}
}  // namespace

_wstring* string_concat1(_wstring* s, const char* utf8) { return concat_owned(s, from_utf8(utf8)); }

_wstring* string_concat2(const char* first, const char* second) {
    _wstring* a = from_utf8(first);
    _wstring* s = concat_owned(a, from_utf8(second));
    if (a)
        object_free(&a->head);
    return s;
}

_wstring* string_concat3(const char* utf8, int value) {
    _wstring* a = from_utf8(utf8);
    _wstring* s = concat_owned(a, string_of_int(value));
    if (a)
        object_free(&a->head);
    return s;
}

_wstring* string_concat4(_wstring* s, int value) { return concat_owned(s, string_of_int(value)); }

_wstring* string_concat5(_wstring* s, int value) { return concat_owned(s, string_of_hex(value)); }

void string_append(_wstring* s, _wstring* other) {
    if (!s || !other)
        return;
    int16_t width = width_sum(s->width, other->width);
    if (replace_units(s, other->units, other->length))
        s->width = width;
}

void string_append_char(_wstring* s, const char* utf8) {
    if (!s || !utf8)
        return;
    _wstring* tail = from_utf8(utf8);
    string_append(s, tail);
    if (tail)
        object_free(&tail->head);
}

void string_append_int(_wstring* s, int value) {
    if (!s)
        return;
    char text[12];
    uint16_t units[12];
    int n = decimal_digits(value, text);
    for (int i = 0; i < n; ++i)
        units[i] = static_cast<uint8_t>(text[i]);
    if (replace_units(s, units, n))
        s->width = -1;
}

void string_append_hex(_wstring* s, int value) {
    if (!s)
        return;
    char text[8];
    uint16_t units[8];
    int n = hex_digits(static_cast<uint32_t>(value), text, true);
    for (int i = 0; i < n; ++i)
        units[i] = static_cast<uint8_t>(text[i]);
    if (replace_units(s, units, n))
        s->width = -1;
}

void string_append_wchar1(_wstring* s, int unit) {
    if (!s)
        return;
    uint16_t u = static_cast<uint16_t>(unit);
    if (replace_units(s, &u, 1))
        s->width = -1;
}

void string_append_wchar(_wstring* s, const uint16_t* units, int count) {
    if (!s || !units || count <= 0)
        return;
    if (replace_units(s, units, count))
        s->width = -1;
}

void string_set_length(_wstring* s, int count) {
    if (!s || count < 0 || count == s->length || count > kStringMaxUnits)
        return;
    auto* units = static_cast<uint16_t*>(Memory_Malloc(count * 2));  // zero-filled
    if (!units)
        return;
    int keep = count < s->length ? count : s->length;
    if (keep > 0)
        std::memcpy(units, s->units, static_cast<size_t>(keep) * 2);
    Memory_Free(s->units);
    s->units = units;
    s->length = count;
}

void string_remove_tail(_wstring* s) {
    if (!s || s->length <= 0)
        return;
    // The buffer keeps its size; only the length shrinks.
    --s->length;
    s->width = -1;
}

// ---------------------------------------------------------------------------
// Queries

int string_equals(_wstring* a, _wstring* b) {
    if (!a || !b)
        return a == b ? 1 : 0;
    if (a->length != b->length)
        return 0;
    return a->length == 0 || std::memcmp(a->units, b->units, static_cast<size_t>(a->length) * 2) == 0;
}

int string_equals_with_char(_wstring* s, const char* utf8) {
    _wstring* t = utf8 ? from_utf8(utf8) : nullptr;
    int r = string_equals(s, t);
    if (t)
        object_free(&t->head);
    return r;
}

uint32_t string_hash(_wstring* s) {
    if (!s)
        return 0;
    uint32_t h = 0;
    for (int i = 0; i < s->length; ++i)
        h |= (i & 1) ? s->units[i] : static_cast<uint32_t>(s->units[i]) << 16;
    return h;
}

int string_compare(_wstring* a, _wstring* b) {
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    int n = a->length < b->length ? a->length : b->length;
    for (int i = 0; i < n; ++i)
        if (a->units[i] != b->units[i])
            return a->units[i] < b->units[i] ? -1 : 1;
    return a->length == b->length ? 0 : (a->length < b->length ? -1 : 1);
}

int string_char_at(_wstring* s, int index) {
    if (!s || index < 0 || index >= s->length)
        return 0;
    return s->units[index];
}

int string_find(_wstring* text, int start, _wstring* needle) {
    if (!text || !needle)
        return -1;
    if (needle->length == 0)
        return start;
    if (start < 0)
        start = 0;
    int last = text->length - needle->length;
    uint16_t first = needle->units[0];
    for (int i = start; i <= last; ++i)
        if (text->units[i] == first && region_equals(text, i, needle))
            return i;
    return -1;
}

int string_find_string(_wstring* text, int start, const char* needle) {
    if (!needle)
        return -1;
    _wstring* n = from_utf8(needle);
    int r = string_find(text, start, n);
    if (n)
        object_free(&n->head);
    return r;
}

int string_find_char(_wstring* text, int start, int unit) {
    if (!text || !text->units)
        return -1;
    if (start < 0)
        start = 0;
    for (int i = start; i < text->length; ++i)
        if (text->units[i] == static_cast<uint16_t>(unit))
            return i;
    return -1;
}

int string_find_char2(_wstring* text, int index, int unit) {
    if (!text || !text->units || index < 0)
        return -1;
    if (index >= text->length)
        index = text->length - 1;
    for (int i = index; i >= 0; --i)
        if (text->units[i] == static_cast<uint16_t>(unit))
            return i;
    return -1;
}

int string_starts_with(_wstring* text, _wstring* prefix) {
    if (!text || !prefix || prefix->length > text->length)
        return 0;
    return region_equals(text, 0, prefix) ? 1 : 0;
}

int string_ends_with(_wstring* text, _wstring* suffix) {
    if (!text || !suffix || suffix->length > text->length)
        return 0;
    return region_equals(text, text->length - suffix->length, suffix) ? 1 : 0;
}

int string_starts_with_char(_wstring* text, const char* prefix) {
    if (!text || !prefix)
        return 0;
    _wstring* p = from_utf8(prefix);
    int r = string_starts_with(text, p);
    if (p)
        object_free(&p->head);
    return r;
}

int string_ends_with_char(_wstring* text, const char* suffix) {
    if (!text || !suffix)
        return 0;
    _wstring* p = from_utf8(suffix);
    int r = string_ends_with(text, p);
    if (p)
        object_free(&p->head);
    return r;
}

int string_parse_int_ok(_wstring* s) {
    if (!s)
        return 0;
    int i = 0;
    if (s->length > 0 && (s->units[0] == '+' || s->units[0] == '-'))
        i = 1;
    for (; i < s->length; ++i)
        if (s->units[i] < '0' || s->units[i] > '9')
            return 0;
    return 1;
}

int string_parse_int(_wstring* s) {
    if (!s)
        return 0;
    int i = 0;
    bool negative = false;
    if (s->length > 0 && s->units[0] == '-') {
        negative = true;
        i = 1;
    }
    uint32_t v = 0;  // unsigned: an overflowing text wraps instead of being undefined
    for (; i < s->length && s->units[i] >= '0' && s->units[i] <= '9'; ++i)
        v = v * 10 + (s->units[i] - '0');
    return static_cast<int>(negative ? 0u - v : v);
}

int string_parse_hex(_wstring* s) {
    if (!s)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < s->length; ++i) {
        uint16_t u = s->units[i];
        uint32_t d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            break;
        v = v << 4 | d;
    }
    return static_cast<int>(v);
}

// ---------------------------------------------------------------------------
// Derived strings

_wstring* string_sub_string(_wstring* s, int start, int end) {
    if (!s || start < 0 || end > s->length || end - start <= 0)
        return nullptr;
    return string_create2(s->units + start, end - start);
}

_wstring* string_trim(_wstring* s) {
    if (!s)
        return nullptr;
    int start = 0;
    int end = s->length;
    while (start < end && is_blank(s->units[start]))
        ++start;
    while (end > start && is_blank(s->units[end - 1]))
        --end;
    return string_sub_string(s, start, end);
}

_wstring* string_replace(_wstring* s, int unit, int replacement) {
    _wstring* copy = s ? string_create2(s->units, s->length) : nullptr;
    if (!copy)
        return nullptr;
    for (int i = 0; i < copy->length; ++i)
        if (copy->units[i] == static_cast<uint16_t>(unit))
            copy->units[i] = static_cast<uint16_t>(replacement);
    return copy;
}

_wstring* string_replace_str(_wstring* s, _wstring* from, _wstring* to) {
    if (!s)
        return nullptr;
    if (!from || from->length == 0)
        return string_create2(s->units, s->length);
    _wstring* out = string_create0(0);
    int at = 0;
    while (out) {
        int hit = string_find(s, at, from);
        int stop = hit < 0 ? s->length : hit;
        string_append_wchar(out, s->units + at, stop - at);
        if (hit < 0)
            break;
        if (to)
            string_append(out, to);
        at = hit + from->length;
    }
    if (out)
        out->width = -1;
    return out;
}

_wstring* string_to_lower(_wstring* s) {
    // Its one caller lowers whole URLs before splitting host and path;
    // lowering would change the paths requested from case-sensitive servers,
    // so the letters stay as they are and only the width is dropped.
    return s ? string_create2(s->units, s->length) : nullptr;
}

_wstring* string_to_upper(_wstring* s) {
    _wstring* copy = s ? string_create2(s->units, s->length) : nullptr;
    if (copy)
        for (int i = 0; i < copy->length; ++i)
            if (copy->units[i] >= 'a' && copy->units[i] <= 'z')
                copy->units[i] = static_cast<uint16_t>(copy->units[i] - 'a' + 'A');
    return copy;
}

// ---------------------------------------------------------------------------
// Conversions

int64_t string_utf8_size(const uint16_t* units, int count) {
    int64_t n = 0;
    for (int i = 0; i < count; ++i)
        n += 1 + (units[i] >= 0x80) + (units[i] >= 0x800);
    return n;
}

uint8_t* string_utf8_write(const uint16_t* units, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        // Runs of ASCII go four units at a time.
        while (count - i >= 4) {
            uint64_t word;
            std::memcpy(&word, units + i, 8);
            if (word & 0xFF80FF80FF80FF80ull)
                break;
            out[0] = static_cast<uint8_t>(units[i]);
            out[1] = static_cast<uint8_t>(units[i + 1]);
            out[2] = static_cast<uint8_t>(units[i + 2]);
            out[3] = static_cast<uint8_t>(units[i + 3]);
            out += 4;
            i += 4;
        }
        if (i >= count)
            break;
        uint16_t u = units[i];
        if (u < 0x80) {
            *out++ = static_cast<uint8_t>(u);
        } else if (i + 1 < count) {
            // Two- and three-byte forms without a branch between them: the
            // third byte is always stored, and a two-byte form's stray third
            // byte is overwritten by the next unit, which always follows here.
            // Surrogates too: each half on its own, in the three-byte form.
            uint32_t three = u >= 0x800;
            out[0] = static_cast<uint8_t>(three ? 0xE0 | u >> 12 : 0xC0 | u >> 6);
            out[1] = static_cast<uint8_t>(0x80 | ((three ? u >> 6 : u) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            out += 2 + three;
        } else if (u < 0x800) {
            *out++ = static_cast<uint8_t>(0xC0 | u >> 6);
            *out++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
        } else {
            *out++ = static_cast<uint8_t>(0xE0 | u >> 12);
            *out++ = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

_bytearr* string_to_bytes(_wstring* s, int encoding) {
    if (encoding != STRING_UTF16BE && encoding != STRING_UTF16LE && encoding != STRING_UTF8)
        return nullptr;
    int count = s ? s->length : 0;
    int64_t worst = int64_t{count} * 3;
    if (encoding == STRING_UTF8 && count > 0 && worst + 1 <= kArrayMaxBytes) {
        // One pass into room for three bytes a unit, then the block is cut
        // to what was written (the zero byte after it included).
        auto* a = reinterpret_cast<_bytearr*>(
            object_create(TAG_BYTEARR, static_cast<int>(sizeof(_bytearr) + worst + 1)));
        if (!a)
            return nullptr;
        auto* out = reinterpret_cast<uint8_t*>(a->data);
        int64_t written = string_utf8_write(s->units, count, out) - out;
        a->length = static_cast<int32_t>(written);
        if (written < worst) {
            if (auto* cut = static_cast<_bytearr*>(Memory_Realloc(a, static_cast<int>(sizeof(_bytearr) + written + 1))))
                a = cut;
        }
        a->data[written] = 0;
        return a;
    }
    int64_t size = encoding == STRING_UTF8 ? string_utf8_size(s ? s->units : nullptr, count) : int64_t{count} * 2;
    if (size + 1 > kArrayMaxBytes) {
        KAVRO_LOGE("string: %lld encoded bytes is too many", static_cast<long long>(size));
        return nullptr;
    }
    // One zero byte beyond the counted ones, so the bytes can serve as a
    // zero-terminated path or text.
    auto* a = reinterpret_cast<_bytearr*>(
        object_create(TAG_BYTEARR, static_cast<int>(sizeof(_bytearr) + size + 1)));
    if (!a)
        return nullptr;
    a->length = static_cast<int32_t>(size);
    auto* out = reinterpret_cast<uint8_t*>(a->data);
    if (encoding == STRING_UTF8) {
        string_utf8_write(s ? s->units : nullptr, count, out);
    } else {
        int hi = encoding == STRING_UTF16BE ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            out[2 * i + hi] = static_cast<uint8_t>(s->units[i] >> 8);
            out[2 * i + 1 - hi] = static_cast<uint8_t>(s->units[i]);
        }
    }
    return a;
}

char* string_to_char(_wstring* s) {
    int count = s ? s->length : 0;
    const uint16_t* units = s ? s->units : nullptr;
    int64_t size = string_utf8_size(units, count);
    if (size + 1 > INT32_MAX - 16)
        return nullptr;
    auto* text = static_cast<char*>(Memory_Malloc(static_cast<int>(size + 1)));
    if (text)
        string_utf8_write(units, count, reinterpret_cast<uint8_t*>(text));  // terminator: zero-filled
    return text;
}

// ---------------------------------------------------------------------------
// The formatter

namespace {
void append_utf8_range(_wstring* out, const char* from, const char* to) {
    if (to <= from)
        return;
    _wstring* part = decode_utf8_string(reinterpret_cast<const uint8_t*>(from), static_cast<int>(to - from));
    string_append(out, part);
    if (part)
        object_free(&part->head);
}
}  // namespace

_wstring* string_format(const char* format, ...) {
    _wstring* out = string_create0(0);
    if (!out || !format)
        return out;
    va_list args;
    va_start(args, format);
    char digits[24];
    const char* run = format;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        append_utf8_range(out, run, p);
        char c = p[1];
        if (c == '\0') {
            run = p + 1;
            break;
        }
        ++p;
        run = p + 1;
        switch (c) {
        case '%': string_append_wchar1(out, '%'); break;
        case 'c': string_append_wchar1(out, va_arg(args, int)); break;
        case 'd': string_append_int(out, va_arg(args, int)); break;
        case 'x':
        case 'X': {
            int n = hex_digits(static_cast<uint32_t>(va_arg(args, int)), digits, c == 'X');
            digits[n] = '\0';
            string_append_char(out, digits);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            string_append_char(out, text ? text : "null");
            break;
        }
        case 'w': {
            _wstring* w = va_arg(args, _wstring*);
            if (w)
                string_append(out, w);
            else
                string_append_char(out, "null");
            break;
        }
        case 'p':
        case 'P': {
            auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*)));
            int n = 0;
            if (v >> 32) {
                // The low word keeps its leading zeros after a high word.
                n = hex_digits(static_cast<uint32_t>(v >> 32), digits, c == 'P');
                char low[8];
                int m = hex_digits(static_cast<uint32_t>(v), low, c == 'P');
                for (int k = m; k < 8; ++k)
                    digits[n++] = '0';
                std::memcpy(digits + n, low, static_cast<size_t>(m));
                n += m;
            } else {
                n = hex_digits(static_cast<uint32_t>(v), digits, c == 'P');
            }
            digits[n] = '\0';
            string_append_char(out, digits);
            break;
        }
        default:  // an unknown conversion is kept as written
            string_append_wchar1(out, '%');
            string_append_wchar1(out, c);
            break;
        }
    }
    append_utf8_range(out, run, run + std::strlen(run));
    va_end(args);
    out->width = -1;
    return out;
}

void string_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_WSTRING, destroy_string);
        return true;
    }();
    (void)done;
}
