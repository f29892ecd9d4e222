// A bounded big-endian reader over an _InputStream for the map readers: each
// read happens only when the stream still holds all its bytes; the first
// shortfall marks the cursor failed and every later read answers 0 or null.
#pragma once

#include <cstdint>

#include "lib/streams.h"

namespace mapfile {

class Cursor {
public:
    explicit Cursor(_InputStream* s) : s_(s), ok_(s != nullptr) {}
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    int left() { return ok_ ? InputStream_Available(s_) : 0; }
    bool has(int64_t n) {
        if (ok_ && n >= 0 && n <= InputStream_Available(s_))
            return true;
        ok_ = false;
        return false;
    }
    int s8() { return has(1) ? InputStream_Read_Byte(s_) : 0; }
    int u8() { return has(1) ? InputStream_Read_UnsignedByte(s_) : 0; }
    int s16() { return has(2) ? InputStream_Read_Short(s_) : 0; }
    int u16() { return has(2) ? InputStream_Read_UnsignedShort(s_) : 0; }
    int32_t s32() { return has(4) ? InputStream_Read_Int(s_) : 0; }
    void skip(int n) {
        if (has(n))
            InputStream_Skip(s_, n);
    }
    // A new array of the next n bytes, or null (the cursor then fails).
    _bytearr* block(int64_t n) {
        if (!has(n))
            return nullptr;
        _bytearr* a = bytearr_create(static_cast<int>(n));
        if (!a) {
            ok_ = false;
            return nullptr;
        }
        if (n > 0)
            InputStream_Read_Fully(s_, a, 0, static_cast<int>(n));
        return a;
    }
    _wstring* utf() {
        _wstring* s = ok_ ? InputStream_Read_UTF(s_) : nullptr;
        ok_ = s != nullptr;
        return s;
    }

private:
    _InputStream* s_;
    bool ok_;
};

}  // namespace mapfile
