// The central name check: one plain component or nothing.
#include "lib/safename.h"

#include "lib/string.h"

namespace {

// Characters no name may hold, whatever its form: C0 and C1 controls, DEL,
// the separators, and the line and paragraph separators (which end a line
// in some readers of logs and lists).
bool refused_char(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == 0x2028 || c == 0x2029;
}

// One strictly decoded UTF-8 character at text[i]: its code point and its
// length, or length 0 for anything a lenient decoder might turn into
// another character (overlong forms such as C0 AF for "/", stray
// continuation bytes, surrogates, values past U+10FFFF, a cut sequence).
int decode_strict(const unsigned char* text, int length, int i, uint32_t* c) {
    unsigned b = text[i];
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    int n;
    uint32_t v;
    unsigned low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        v = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        v = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > length)
        return 0;
    for (int k = 1; k < n; ++k) {
        unsigned cont = text[i + k];
        if (cont < (k == 1 ? low : 0x80u) || cont > (k == 1 ? high : 0xBFu))
            return 0;
        v = (v << 6) | (cont & 0x3F);
    }
    *c = v;
    return n;
}

// The rules on ASCII: not empty, no leading dot, no "..".
bool dots_ok(const unsigned char* first, int length, int i) {
    if (first[i] != '.')
        return true;
    return i != 0 && !(i + 1 < length && first[i + 1] == '.');
}

}  // namespace

int safename_is_plain(const char* utf8) {
    if (!utf8)
        return 0;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    int n = 0;
    while (text[n])
        ++n;
    if (n == 0)
        return 0;
    for (int i = 0; i < n;) {
        uint32_t c = 0;
        int step = decode_strict(text, n, i, &c);
        if (step == 0 || refused_char(c) || !dots_ok(text, n, i))
            return 0;
        i += step;
    }
    return 1;
}

int safename_is_plain_w(_wstring* name) {
    if (!name || !name->units || name->length <= 0 || name->units[0] == '.')
        return 0;
    const uint16_t* u = name->units;
    int n = name->length;
    for (int i = 0; i < n; ++i) {
        uint32_t c = u[i];
        if (refused_char(c))
            return 0;
        if (c == '.' && i + 1 < n && u[i + 1] == '.')
            return 0;
        // A surrogate must be one half of a pair; a lone one has no
        // character to stand for in a file name.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                return 0;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return 0;
        }
    }
    return 1;
}
