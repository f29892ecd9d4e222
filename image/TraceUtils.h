// TraceUtils and the print helpers: the debug trace does nothing; the print
// helpers write one log line each.
#pragma once

struct _wstring;

class TraceUtils {
public:
    static void Trace(_wstring* text);
    static void Trace(const char* format, ...);
};

void print_string(_wstring* text);
// "print_char label(text)" at information priority under "AndroidC_utils".
void print_char(const char* label, const char* text);
void print_int(const char* label, int value);
void print_int_hex(const char* label, int value);
// "print_char label(value)" under "print_bytes"; the bytes are not read.
void print_bytes(const char* label, const void* bytes, int value);
