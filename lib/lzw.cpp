// 12-bit LZW with a fixed 5021-slot dictionary probed by double hashing; the
// dictionary stops growing at code 4094 and is never reset.
#include "lib/lzw.h"

#include "lib/log.h"
#include "lib/reason.h"
#include "lib/streams.h"

namespace {

void put_code(_lzw* z, _OutputStream* out, int code) {
    // The 12 bits go just below the bits already waiting, most significant
    // first; whole bytes leave from the top.
    uint32_t buffer = static_cast<uint32_t>(z->outputBitBuffer);
    buffer |= static_cast<uint32_t>(code) << (20 - z->outputBitCount);
    z->outputBitCount += LZW_BITS;
    while (z->outputBitCount >= 8) {
        OutputStream_Write_Byte(out, static_cast<int>(buffer >> 24));
        buffer <<= 8;
        z->outputBitCount -= 8;
    }
    z->outputBitBuffer = static_cast<int32_t>(buffer);
}

// The slot of the string (prefix, c): its own slot when present, else the
// free slot where it would go. The table never fills (at most 3839 of 5021
// slots are used), so the probe ends.
int find_slot(const _lzw* z, int prefix, int c) {
    int index = (c << 4) ^ prefix;
    int offset = index == 0 ? 1 : LZW_TABLE_SIZE - index;
    for (;;) {
        int code = z->codes->data[index];
        if (code == -1)
            return index;
        if (z->prefixes->data[index] == prefix && z->appends->data[index] == c)
            return index;
        index -= offset;
        if (index < 0)
            index += LZW_TABLE_SIZE;
    }
}

// Reads the next 12-bit code; -1 when the input ends first.
int get_code(_lzw* z, const _bytearr* in, int* pos) {
    uint32_t buffer = static_cast<uint32_t>(z->inputBitBuffer);
    while (z->inputBitCount <= 24) {
        if (*pos >= in->length)
            break;
        buffer |= static_cast<uint32_t>(static_cast<uint8_t>(in->data[(*pos)++])) << (24 - z->inputBitCount);
        z->inputBitCount += 8;
    }
    if (z->inputBitCount < LZW_BITS)
        return -1;
    int code = static_cast<int>(buffer >> 20);
    buffer <<= LZW_BITS;
    z->inputBitCount -= LZW_BITS;
    z->inputBitBuffer = static_cast<int32_t>(buffer);
    return code;
}

// Writes the string of code into the decode buffer backwards, ending just
// before end; returns the index of its first byte there, or -1 when the
// chain is not a string the dictionary holds (each prefix is an earlier
// code, so chains are finite and shorter than the buffer).
int decode_string(_lzw* z, int code, int nextCode, int end) {
    int i = end;
    while (code > 255) {
        if (code >= nextCode || i <= 1)
            return -1;
        z->decodeBuffer->data[--i] = static_cast<int8_t>(z->appends->data[code]);
        code = z->prefixes->data[code];
    }
    z->decodeBuffer->data[--i] = static_cast<int8_t>(code);
    return i;
}

}  // namespace

_lzw* lzw_create() {
    auto* z = static_cast<_lzw*>(Memory_Malloc(sizeof(_lzw)));
    if (!z)
        return nullptr;
    z->codes = shortarr_create(LZW_TABLE_SIZE);
    z->prefixes = shortarr_create(LZW_TABLE_SIZE);
    z->appends = shortarr_create(LZW_TABLE_SIZE);
    z->decodeBuffer = bytearr_create(4000);
    if (!z->codes || !z->prefixes || !z->appends || !z->decodeBuffer) {
        lzw_free(z);
        return nullptr;
    }
    return z;
}

void lzw_free(_lzw* z) {
    if (!z)
        return;
    if (z->codes)
        object_free(&z->codes->head);
    if (z->prefixes)
        object_free(&z->prefixes->head);
    if (z->appends)
        object_free(&z->appends->head);
    if (z->decodeBuffer)
        object_free(&z->decodeBuffer->head);
    Memory_Free(z);
}

_bytearr* lzw_compress(_bytearr* input) {
    // The first byte starts the first string, so there must be one.
    if (!input || input->length < 1)
        return nullptr;
    _lzw* z = lzw_create();
    if (!z)
        return nullptr;
    _OutputStream* out = OutputStream_Create2(2000);
    if (!out) {
        lzw_free(z);
        return nullptr;
    }
    for (int i = 0; i < LZW_TABLE_SIZE; ++i)
        z->codes->data[i] = -1;
    int nextCode = 256;
    int current = static_cast<uint8_t>(input->data[0]);
    for (int i = 1; i < input->length; ++i) {
        int c = static_cast<uint8_t>(input->data[i]);
        int slot = find_slot(z, current, c);
        if (z->codes->data[slot] != -1) {
            current = z->codes->data[slot];
            continue;
        }
        if (nextCode <= LZW_MAX_CODE) {
            z->codes->data[slot] = static_cast<int16_t>(nextCode++);
            z->prefixes->data[slot] = static_cast<int16_t>(current);
            z->appends->data[slot] = static_cast<int16_t>(c);
        }
        put_code(z, out, current);
        current = c;
    }
    put_code(z, out, current);
    put_code(z, out, LZW_END_CODE);
    // The final 0 pushes out the last waiting bits; what remains is dropped.
    put_code(z, out, 0);
    _bytearr* result = OutputStream_ToByteArray(out);
    OutputStream_Close(out);
    lzw_free(z);
    return result;
}

_bytearr* lzw_expand(_bytearr* input, Refusal* why) {
    if (!input)
        return nullptr;
    RefusalScope scope(why);
    _lzw* z = lzw_create();
    if (!z)
        return nullptr;
    _OutputStream* out = OutputStream_Create2(input->length * 2 + 16);
    if (!out) {
        lzw_free(z);
        return nullptr;
    }
    // The expander indexes its dictionary by code (entries 256-4094).
    int pos = 0;
    int nextCode = 256;
    const char* bad = nullptr;
    int old = get_code(z, input, &pos);
    if (old < 0) {
        bad = "data ends before the end code";
    } else if (old > 255 && old != LZW_END_CODE) {
        bad = "first code is not a byte";
    } else if (old <= 255) {
        int character = old;
        OutputStream_Write_Byte(out, old);
        for (;;) {
            int code = get_code(z, input, &pos);
            if (code < 0) {
                bad = "data ends before the end code";
                break;
            }
            if (code == LZW_END_CODE)
                break;
            int start;
            if (code >= nextCode) {
                // The string just being defined: the previous one plus its
                // own first byte.
                if (code != nextCode) {
                    bad = "code beyond the dictionary";
                    break;
                }
                int end = z->decodeBuffer->length - 1;
                z->decodeBuffer->data[end] = static_cast<int8_t>(character);
                start = decode_string(z, old, nextCode, end);
            } else {
                start = decode_string(z, code, nextCode, z->decodeBuffer->length);
            }
            if (start < 0) {
                bad = "code names no string of the dictionary";
                break;
            }
            character = static_cast<uint8_t>(z->decodeBuffer->data[start]);
            OutputStream_Write_ByteArray(out, z->decodeBuffer, start, z->decodeBuffer->length - start);
            if (nextCode <= LZW_MAX_CODE) {
                z->prefixes->data[nextCode] = static_cast<int16_t>(old);
                z->appends->data[nextCode] = static_cast<int16_t>(character);
                ++nextCode;
            }
            old = code;
        }
    }
    _bytearr* result = bad || OutputStream_Lost(out) ? nullptr : OutputStream_ToByteArray(out);
    if (!bad && !result)
        refuse("lzw_expand", kOutOfMemory);
    if (bad) {
        KAVRO_LOGE("lzw_expand: malformed data");
        refuse_quietly(bad);
    }
    OutputStream_Close(out);
    lzw_free(z);
    return result;
}
