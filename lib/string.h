// _wstring: the engine's text type (UTF-16 code units), its constructors,
// the in-place append family, queries, derived strings and conversions
// between code units and bytes in the three numbered encodings.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring {
    _object head;
    int32_t length;   // in UTF-16 code units
    int16_t width;    // cached display width in pixels, -1 when unknown
    uint16_t* units;  // separate allocator buffer
};

// Encodings are chosen by number everywhere in the engine.
enum StringEncoding {
    STRING_UTF16BE = 1,
    STRING_UTF16LE = 2,
    STRING_UTF8 = 3,
};

// The longest string the constructors make: its unit buffer (plus the
// terminator) must stay within what the allocator's signed size can express.
constexpr int32_t kStringMaxUnits = 0x3FFFFFF0;

// Every function returning a _wstring returns a new reference (or null).

// Construction.
_wstring* string_create2(const uint16_t* units, int count);
_wstring* string_create0(int count);
_wstring* string_create1(_wstring* s);
// Decodes bytes [start, start + count) in the given encoding. Null for an
// unknown encoding, a negative start or count, or null bytes with count > 0.
// UTF-8 decoding never reads outside the range: see decode_utf8 in string.cpp.
_wstring* string_create3(const void* bytes, int start, int count, int encoding);
// A null text gives an empty string.
_wstring* string_create4(const char* utf8);
_wstring* string_create5(int unit);
_wstring* string_of_int(int value);
_wstring* string_of_hex(int value);

// New strings from two parts.
_wstring* string_concat(_wstring* first, _wstring* second);
_wstring* string_concat1(_wstring* s, const char* utf8);
_wstring* string_concat2(const char* first, const char* second);
_wstring* string_concat3(const char* utf8, int value);
_wstring* string_concat4(_wstring* s, int value);
_wstring* string_concat5(_wstring* s, int value);

// In place: the first argument changes.
void string_append(_wstring* s, _wstring* other);
void string_append_char(_wstring* s, const char* utf8);
void string_append_int(_wstring* s, int value);
void string_append_hex(_wstring* s, int value);
void string_append_wchar1(_wstring* s, int unit);
void string_append_wchar(_wstring* s, const uint16_t* units, int count);
void string_set_length(_wstring* s, int count);
void string_remove_tail(_wstring* s);

// Queries. Out-of-range indexes read nothing: string_char_at gives 0, and
// string_find and string_find_char search from 0 for a negative start.
int string_equals(_wstring* a, _wstring* b);
int string_equals_with_char(_wstring* s, const char* utf8);
uint32_t string_hash(_wstring* s);
int string_compare(_wstring* a, _wstring* b);
int string_char_at(_wstring* s, int index);
int string_find(_wstring* text, int start, _wstring* needle);
int string_find_string(_wstring* text, int start, const char* needle);
int string_find_char(_wstring* text, int start, int unit);
int string_find_char2(_wstring* text, int index, int unit);
int string_starts_with(_wstring* text, _wstring* prefix);
int string_starts_with_char(_wstring* text, const char* prefix);
int string_ends_with(_wstring* text, _wstring* suffix);
int string_ends_with_char(_wstring* text, const char* suffix);
int string_parse_int_ok(_wstring* s);
int string_parse_int(_wstring* s);
int string_parse_hex(_wstring* s);

// Derived strings.
_wstring* string_sub_string(_wstring* s, int start, int end);
_wstring* string_trim(_wstring* s);
_wstring* string_replace(_wstring* s, int unit, int replacement);
_wstring* string_replace_str(_wstring* s, _wstring* from, _wstring* to);
_wstring* string_to_lower(_wstring* s);
_wstring* string_to_upper(_wstring* s);
// A printf-like builder: %% a percent sign, %c a unit (int), %d a signed
// decimal int, %x and %X hexadecimal digits of an int taken as unsigned, %s a
// UTF-8 text, %w a _wstring, %p and %P an address in lower- and upper-case
// hexadecimal. A null text or string gives "null".
_wstring* string_format(const char* format, ...);

// Conversions.
// A new _bytearr of the encoded text, with one zero byte after its counted
// bytes; an empty array for a null string; null for an unknown encoding.
_bytearr* string_to_bytes(_wstring* s, int encoding);
// A zero-terminated UTF-8 copy from the runtime allocator (Memory_Free it).
char* string_to_char(_wstring* s);

// The destructor object_free runs at count 0: the unit buffer, then the record.
void string_free(_wstring* s);

// Bytes the UTF-8 form of units takes (1, 2 or 3 per unit), and the writer
// of that form; the stream writers share them.
int64_t string_utf8_size(const uint16_t* units, int count);
uint8_t* string_utf8_write(const uint16_t* units, int count, uint8_t* out);

// Registers how TAG_WSTRING records are freed (also done on first create).
void string_register_kind();
