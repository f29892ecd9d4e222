// The string family (0x0200-0x021C): conversion to and from bytes,
// concatenation, searching, slicing, comparison, growth in place and a few
// formatters over the runtime's UTF-16 strings.
#include "image/StringUtils.h"
#include "framework/global.h"
#include "vm/syscall.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// An optional string argument: false for a handle of another kind.
bool may_string(_uivm* vm, int32_t handle, _wstring** out) {
    // Starts as null so that a null handle can pass as "no string". Callers must test the result
    // first and the pointer second: true with a null pointer means the argument was left out.
    _object* o = nullptr;
    bool ok = sc_may(vm, handle, TAG_WSTRING, &o);
    *out = reinterpret_cast<_wstring*>(o);
    return ok;
}

// Compares with the shared name string when the global state has one, and with the literal
// otherwise, so encoding names are recognised even while GLOBAL is null.
bool names(_wstring* name, _wstring* shared, const char* text) {
    return shared ? string_equals(name, shared) : string_equals_with_char(name, text);
}

// Never fails: a null handle, an object that isn't a string and an unknown name all select UTF-8.
// The object is followed directly, without sc_string, to make that fallback possible.
int encoding_named(_uivm* vm, int32_t handle) {
    _object* o = uivm_followPointer(vm, handle);
    if (!o || o->tag != TAG_WSTRING)
        return STRING_UTF8;
    auto* name = reinterpret_cast<_wstring*>(o);
    if (names(name, GLOBAL ? GLOBAL->utf16beName : nullptr, "UTF-16BE"))
        return STRING_UTF16BE;
    if (names(name, GLOBAL ? GLOBAL->utf16leName : nullptr, "UTF-16LE"))
        return STRING_UTF16LE;
    return STRING_UTF8;
}

// Two strings give a new one. With one of them null the other is returned itself, not a copy, so a
// later in-place append (0x0217) to the result changes the argument too.
int concat(_uivm* vm, int32_t* a) {
    _wstring *x = nullptr, *y = nullptr;
    if (!may_string(vm, a[0], &x) || !may_string(vm, a[1], &y))
        return 0;
    if (x && y)
        return sc_return(vm, string_concat(x, y));
    // The string already belongs to someone else, hence the borrowed form; sc_return is for the
    // newly made string above.
    return sc_return_borrowed(vm, as_object(x ? x : y));
}

// a[1] is the start and a[2] a length, while string_sub_string wants an end that is not included:
// start 2 and length 3 on "abcdef" make the end 5 and give "cde".
int substring(_uivm* vm, int32_t* a) {
    _wstring* s = sc_string(vm, a[0]);
    // Added in 64 bits because start 5 with length 2147483647 would overflow an int; here it is
    // simply greater than the length and answers 0.
    int64_t end = int64_t{a[1]} + a[2];
    if (!s || end > s->length)
        return 0;
    return sc_return(vm, string_sub_string(s, a[1], static_cast<int>(end)));
}

// An argument of another kind answers 0, a null one answers -1 like a search without a match. a[2]
// is the position the search starts from.
int find(_uivm* vm, int32_t* a) {
    _wstring *s = nullptr, *needle = nullptr;
    if (!may_string(vm, a[0], &s) || !may_string(vm, a[1], &needle))
        return 0;
    if (!s || !needle)
        return -1;
    return string_find(s, a[2], needle);
}

// Builds head, inserted text and tail into a new string and leaves the source as it was: "XY" at 2
// in "abcd" joins "ab", "XY" and "cd" into "abXYcd". A position of 9 has neither head nor tail, so
// the result is "XY" alone.
int insert(_uivm* vm, int32_t* a) {
    _wstring* s = sc_string(vm, a[0]);
    if (!s)
        return 0;
    _wstring* inserted = sc_string(vm, a[2]);
    if (!inserted)
        return 0;
    int at = a[1];
    // Slices outside the string are null and leave their part out.
    _wstring* head = string_sub_string(s, 0, at);
    _wstring* tail = at >= 0 && at <= s->length ? string_sub_string(s, at, s->length) : nullptr;
    _wstring* out = head ? string_create1(head) : string_create0(0);
    string_append(out, inserted);
    string_append(out, tail);
    // The slices were separate strings made only to be copied into the result, so they are
    // released here; the result itself goes to the script.
    object_free(as_object(head));
    object_free(as_object(tail));
    return sc_return(vm, out);
}

// Without a single string in the vector the result stays null, and null is what goes to sc_return.
int join(_uivm* vm, int32_t handle) {
    auto* v = sc_need_as<_vector>(vm, handle, TAG_VECTOR);
    if (!v)
        return 0;
    _wstring* out = nullptr;
    // Only strings contribute; anything else in the vector is passed over.
    for (int i = 0; i < v->size; ++i) {
        _object* e = v->items[i];
        if (!e || e->tag != TAG_WSTRING)
            continue;
        auto* s = reinterpret_cast<_wstring*>(e);
        // The first string is copied rather than used directly, otherwise the appends that follow
        // would change the vector's own element.
        if (!out)
            out = string_create1(s);
        else
            string_append(out, s);
    }
    return sc_return(vm, out);
}

// Null arguments answer -1, objects of another kind 0.
int count_occurrences(_uivm* vm, int32_t* a) {
    _object* so = uivm_followPointer(vm, a[0]);
    _object* po = uivm_followPointer(vm, a[1]);
    if (!so || !po)
        return -1;
    if (so->tag != TAG_WSTRING || po->tag != TAG_WSTRING)
        return 0;
    auto* s = reinterpret_cast<_wstring*>(so);
    auto* pattern = reinterpret_cast<_wstring*>(po);
    // An empty pattern would match at every position without moving on.
    if (pattern->length == 0)
        return 0;
    int count = 0;
    int at = 0;
    // Matches don't overlap, because the search goes on behind the whole match: "aa" in "aaaa" is
    // found at 0 and 2, which counts 2 and not 3.
    for (int i; (i = string_find(s, at, pattern)) != -1;) {
        ++count;
        at = i + pattern->length;
    }
    return count;
}

// Changes the string object itself, so the script sees the change through every handle to it. The
// result is 0 whether or not anything changed.
int in_place(_uivm* vm, int number, int32_t* a) {
    _wstring* s = nullptr;
    if (!may_string(vm, a[0], &s) || !s)
        return 0;
    if (number == 0x0217) {
        _wstring* tail = nullptr;
        if (may_string(vm, a[1], &tail) && tail)
            string_append(s, tail);
    } else if (a[1] >= 0 && a[1] < s->length) {
        // Only shortening: the units kept are copied whole.
        string_set_length(s, a[1]);
    }
    return 0;
}

int two_strings(_uivm* vm, int number, int32_t* a) {
    // The second argument is looked at only when the first is a string, so one null test on y
    // covers both.
    _wstring* x = sc_string(vm, a[0]);
    _wstring* y = x ? sc_string(vm, a[1]) : nullptr;
    if (!y)
        return 0;
    switch (number) {
    case 0x0206: return string_equals(x, y) ? 1 : 0;
    case 0x0213: return string_starts_with(x, y) ? 1 : 0;
    case 0x0215: return string_ends_with(x, y) ? 1 : 0;
    default: return 0;
    }
}

}  // namespace

int syscall_string(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0200: {
        _wstring* s = sc_string(vm, a[0]);
        return s ? sc_return(vm, string_to_bytes(s, STRING_UTF8)) : 0;
    }
    case 0x0201: return concat(vm, a);
    case 0x0202: {
        _wstring* s = nullptr;
        return may_string(vm, a[0], &s) && s ? s->length : 0;
    }
    case 0x0203: return substring(vm, a);
    case 0x0204: return find(vm, a);
    case 0x0205: {
        _wstring* s = sc_string(vm, a[0]);
        _wstring* out = s ? string_create1(s) : nullptr;
        string_append_int(out, a[1]);
        return sc_return(vm, out);
    }
    case 0x0206:
    case 0x0213:
    case 0x0215: return two_strings(vm, number, a);
    // The index is checked before the unit is read. The answer is one UTF-16 unit, so a character
    // outside the basic plane takes two calls.
    case 0x0207: {
        _wstring* s = sc_string(vm, a[0]);
        if (!s || !assertArrayBound(s->length, a[1], vm))
            return 0;
        return s->units[a[1]];
    }
    case 0x0208: {
        _wstring* s = sc_string(vm, a[0]);
        return s ? sc_return(vm, string_trim(s)) : 0;
    }
    case 0x0209: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR);
        if (!bytes)
            return 0;
        return sc_return(vm, string_create3(bytes->data, 0, bytes->length, encoding_named(vm, a[1])));
    }
    // Replaces single characters: only the first one of each of the two strings counts, so "ab" to
    // "xy" turns a into x and leaves b.
    case 0x0210: {
        _wstring* s = sc_string(vm, a[0]);
        _wstring* from = s ? sc_string(vm, a[1]) : nullptr;
        _wstring* to = from ? sc_string(vm, a[2]) : nullptr;
        if (!to)
            return 0;
        return sc_return(vm, string_replace(s, string_char_at(from, 0), string_char_at(to, 0)));
    }
    // Appends to a copy, unlike 0x0217, and uses only the low 16 bits of a[1].
    case 0x0211: {
        _wstring* s = sc_string(vm, a[0]);
        if (!s)
            return 0;
        _wstring* out = string_create1(s);
        string_append_wchar1(out, a[1] & 0xFFFF);
        return sc_return(vm, out);
    }
    case 0x0212: return insert(vm, a);
    case 0x0214: return join(vm, a[0]);
    case 0x0216: return sc_return(vm, string_create0(0));
    case 0x0217:
    case 0x0218: return in_place(vm, number, a);
    // Hands back the object under a borrowed handle, whatever its kind; there is no string check
    // here.
    case 0x0219: return sc_return_borrowed(vm, uivm_followPointer(vm, a[0]));
    case 0x021A: {
        _wstring* s = sc_string(vm, a[0]);
        return s && string_parse_int_ok(s) ? 1 : 0;
    }
    case 0x021B: return sc_return(vm, StringUtils::FormatIntToTime(a[0]));
    case 0x021C: return count_occurrences(vm, a);
    default: return 0;
    }
}
