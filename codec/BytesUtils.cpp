// gzip inflation and big-endian reads.
#include "codec/BytesUtils.h"

#include "lib/cursor.h"
#include "lib/gzip.h"
#include "lib/memory.h"

_bytearr* BytesUtils::gzipInflate(_bytearr* bytes) {
    _gzip* reader = create_gzipforbytes(bytes);
    if (!reader)
        return nullptr;
    _bytearr* out = gzip_inflate(reader);
    // Runs whether or not inflation succeeded, so a failed one still releases the reader and
    // returns its null.
    gzip_free_with_zipbytes(reader);
    return out;
}

int BytesUtils::getShort(_bytearr* bytes, int index) {
    // Subtracting from the length avoids overflow for a huge index, and a one-byte array gives a
    // limit of -1 that refuses every index.
    if (!bytes || index < 0 || index > bytes->length - 2)
        return 0;
    return static_cast<int16_t>(load_be16(reinterpret_cast<const uint8_t*>(bytes->data) + index));
}

int BytesUtils::getInt(_bytearr* bytes, int index) {
    if (!bytes || index < 0 || index > bytes->length - 4)
        return 0;
    return static_cast<int32_t>(load_be32(reinterpret_cast<const uint8_t*>(bytes->data) + index));
}

char* BytesUtils::Unicode2UTF8(int unit) {
    char* out = static_cast<char*>(Memory_Malloc(4));
    if (!out)
        return nullptr;
    // Only the low 16 bits count: 0x10041 is encoded as 0x41.
    unsigned u = static_cast<unsigned>(unit) & 0xFFFF;
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
    } else if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | u >> 6);
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
        // Splits the unit into 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
        out[0] = static_cast<char>(0xE0 | u >> 12);
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}
