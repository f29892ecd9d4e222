// The central name check: one plain component or nothing.
#include "lib/safename.h"

#include "lib/string.h"

namespace {

template <typename Unit>
int check(const Unit* units, int length) {
    if (length <= 0 || units[0] == '.')
        return 0;
    for (int i = 0; i < length; ++i) {
        unsigned u = static_cast<unsigned>(units[i]);
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\')
            return 0;
        if (u == '.' && i + 1 < length && units[i + 1] == '.')
            return 0;
    }
    return 1;
}

}  // namespace

int safename_is_plain(const char* utf8) {
    if (!utf8)
        return 0;
    int n = 0;
    while (utf8[n])
        ++n;
    return check(reinterpret_cast<const unsigned char*>(utf8), n);
}

int safename_is_plain_w(_wstring* name) {
    if (!name || !name->units)
        return 0;
    return check(name->units, name->length);
}
