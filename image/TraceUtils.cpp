// Trace hooks and print helpers.
#include "image/TraceUtils.h"

#include "lib/log.h"

#include <cstdio>

// Discards trace text and print_string, while the other print helpers end in a tagged log line.
// The integer helpers format into a local 20-byte buffer, ample for 32-bit values, and pass it to
// print_char, which logs null arguments as empty text.
void TraceUtils::Trace(_wstring*) {}
void TraceUtils::Trace(const char*, ...) {}

void print_string(_wstring*) {}

void print_char(const char* label, const char* text) {
    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagTrace, "print_char %s(%s)", label ? label : "", text ? text : "");
}

void print_int(const char* label, int value) {
    char text[20];
    std::snprintf(text, sizeof text, "%d", value);
    print_char(label, text);
}

void print_int_hex(const char* label, int value) {
    char text[20];
    std::snprintf(text, sizeof text, "0x%x\r\n", static_cast<unsigned>(value));
    print_char(label, text);
}

void print_bytes(const char* label, const void*, int value) {
    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagTraceBytes, "print_char %s(%d)", label ? label : "", value);
}
