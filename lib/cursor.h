// Bounded big-endian cursors for every reader of outside bytes: each read
// happens only when all its bytes remain; the first shortfall marks the
// cursor failed and every later read answers 0 or null, so a reader is a list
// of reads and one check per rule, with ok() looked at where it matters.
// ByteCursor walks memory; StreamCursor walks an _InputStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/streams.h"

// Big-endian loads from memory the caller has checked.
inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t load_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : p_(data), end_(data ? data + size : data), ok_(data || !size) {}
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    size_t left() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
    const uint8_t* at() const { return p_; }
    bool has(size_t n) {
        if (ok_ && n <= static_cast<size_t>(end_ - p_))
            return true;
        ok_ = false;
        return false;
    }
    uint8_t u8() { return has(1) ? *p_++ : 0; }
    int8_t s8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { return has(2) ? advance(load_be16(p_), 2) : 0; }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() { return has(4) ? advance(load_be32(p_), 4) : 0; }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    // The next n bytes in place, or null.
    const uint8_t* take(size_t n) {
        if (!has(n))
            return nullptr;
        const uint8_t* q = p_;
        p_ += n;
        return q;
    }
    void skip(size_t n) { take(n); }
    // Copies the next n bytes to out; false (and nothing copied) when fewer
    // remain.
    bool copy(void* out, size_t n) {
        const uint8_t* q = take(n);
        if (q && n)
            std::memcpy(out, q, n);
        return q != nullptr;
    }

private:
    template <typename T>
    T advance(T v, size_t n) {
        p_ += n;
        return v;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_;
};

class StreamCursor {
public:
    explicit StreamCursor(_InputStream* s) : s_(s), ok_(s != nullptr) {}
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
    void skip(int64_t n) {
        if (has(n))
            InputStream_Skip(s_, static_cast<int>(n));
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
    // A string in the stream's length-prefixed UTF form, or null.
    _wstring* utf() {
        _wstring* s = ok_ ? InputStream_Read_UTF(s_) : nullptr;
        ok_ = s != nullptr;
        return s;
    }

private:
    _InputStream* s_;
    bool ok_;
};
